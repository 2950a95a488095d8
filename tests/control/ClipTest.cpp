#include "audio/WavFormat.h"
#include "control/evidence/Seal.h"
#include "support/ClipFixture.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

class Clip : public testing::Test, public TClipFixture {
protected:
    TDecodedAudio Decode(const QString& Path) {
        std::optional<TDecodedAudio> Audio = DecodeAudioFile(QFile::encodeName(Path).toStdString());
        EXPECT_TRUE(Audio) << Path.toStdString();
        return Audio.value_or(TDecodedAudio{});
    }
    QJsonObject Manifest(const QString& Target) {
        QFile File(ClipManifestPath(Target));
        EXPECT_TRUE(File.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(File.readAll()).object();
    }
    // The largest difference between channel 0 of Audio from frame First on, Count frames, and
    // the tone from frame ToneFirst on.
    static int MaxToneError(const TDecodedAudio& Audio, int64_t First, int64_t Count,
                            int64_t ToneFirst) {
        int Worst = 0;
        for (int64_t I = 0; I < Count; ++I) {
            const int Got =
                int(std::lround(Audio.Samples[size_t((First + I) * Audio.Channels)] * 32768));
            Worst = std::max(Worst, std::abs(Got - ToneSample(ToneFirst + I, Audio.Rate)));
        }
        return Worst;
    }
};

// Two hour files of the same tone, 13:59:50 to 14:00:00 and 14:00:00 to 14:00:10: the clip of
// 13:59:58 to 14:00:04 is exactly six seconds and the tone runs on through the join at its
// clock phase, for files in each format the recorder writes, decoded through libsndfile.
TEST_F(Clip, JoinsTwoHourFilesWithoutABreak) {
    struct TCase {
        TAudioFormat Format;
        int Tolerance; // what the codec may change of a sample of a 12000 tone
    };
    for (const TCase& Case :
         {TCase{afWAV, 1}, TCase{afOGG, 1200}, TCase{afMP3, 1200}, TCase{afOPUS, 1200}}) {
        SCOPED_TRACE(FormatToStr(Case.Format).toStdString());
        const int Rate = 44100;
        TClipFixture Own; // a database and files of its own for each case
        Own.AddRecording(At("2026-03-05T13:59:50.000+01:00"), At("2026-03-05T14:00:00.000+01:00"),
                         Rate, 2, Case.Format);
        Own.AddRecording(At("2026-03-05T14:00:00.000+01:00"), At("2026-03-05T14:00:10.000+01:00"),
                         Rate, 2, Case.Format);
        const QDateTime From = At("2026-03-05T13:59:58.000+01:00");
        const TClipPlan Plan =
            PlanClip(Own.Data, Own.Dir.path(), From, At("2026-03-05T14:00:04.000+01:00"));
        ASSERT_EQ(Plan.Sources.size(), 2);
        EXPECT_EQ(Plan.Sources[0].ClipOffsetMs, 0);
        EXPECT_EQ(Plan.Sources[0].LengthMs, 2000);
        EXPECT_EQ(Plan.Sources[0].SourceOffsetMs, 8000);
        EXPECT_EQ(Plan.Sources[1].ClipOffsetMs, 2000);
        EXPECT_EQ(Plan.Sources[1].LengthMs, 4000);
        EXPECT_EQ(Plan.Sources[1].SourceOffsetMs, 0);
        EXPECT_TRUE(Plan.Gaps.isEmpty());

        const QString Target = Own.Dir.filePath(QStringLiteral("fragment.wav"));
        const TClipResult Made = MakeClip(Plan, Target, QStringLiteral("tester"));
        // Ogg Opus decodes at 48 kHz whatever rate went in: the clip takes the rate decoded.
        const int Decoded = Case.Format == afOPUS ? 48000 : Rate;
        EXPECT_EQ(Made.Frames, 6 * Decoded);
        const TDecodedAudio Audio = Decode(Target);
        EXPECT_EQ(Audio.Rate, Decoded);
        EXPECT_EQ(Audio.Channels, 2);
        ASSERT_EQ(Audio.Samples.size(), size_t(6 * Decoded * 2));
        const int64_t Join = 2 * Decoded;
        const int64_t Tone = FrameOf(From, Decoded);
        EXPECT_LE(MaxToneError(Audio, Join - Decoded / 10, Decoded / 5, Tone + Join - Decoded / 10),
                  Case.Tolerance);
        if (Case.Format == afWAV) {
            EXPECT_LE(MaxToneError(Audio, 0, 6 * Decoded, Tone), Case.Tolerance);
        }
    }
}

// A lost capture within the span is silence of exactly its length with its cause in the
// manifest; time no file holds and no gap explains (here the end of the span) is not-running.
TEST_F(Clip, GapsBecomeSilenceOfTheirLengthWithTheirCause) {
    const int Rate = 8000;
    AddRecording(At("2026-03-05T13:59:50.000+01:00"), At("2026-03-05T14:00:01.000+01:00"), Rate, 1);
    AddRecording(At("2026-03-05T14:00:02.500+01:00"), At("2026-03-05T14:00:10.000+01:00"), Rate, 1);
    Data.LogGap(At("2026-03-05T14:00:01.000+01:00"), At("2026-03-05T14:00:02.500+01:00"),
                "capture");
    const QDateTime From = At("2026-03-05T14:00:00.000+01:00");
    const TClipPlan Plan = PlanClip(Data, Dir.path(), From, At("2026-03-05T14:00:12.000+01:00"));
    const QString Target = Dir.filePath(QStringLiteral("fragment.wav"));
    MakeClip(Plan, Target, QStringLiteral("tester"));

    const TDecodedAudio Audio = Decode(Target);
    ASSERT_EQ(Audio.Samples.size(), size_t(12 * Rate));
    const auto Silent = [&](int64_t First, int64_t Last) {
        return std::all_of(Audio.Samples.begin() + First, Audio.Samples.begin() + Last,
                           [](float S) { return S == 0; });
    };
    const int64_t Tone = FrameOf(From, Rate);
    EXPECT_LE(MaxToneError(Audio, 0, Rate, Tone), 1);
    EXPECT_TRUE(Silent(Rate, Rate * 5 / 2));
    EXPECT_LE(MaxToneError(Audio, Rate * 5 / 2, Rate * 15 / 2, Tone + Rate * 5 / 2), 1);
    EXPECT_TRUE(Silent(10 * Rate, 12 * Rate));

    const QJsonArray Gaps = Manifest(Target)["gaps"].toArray();
    ASSERT_EQ(Gaps.size(), 2);
    EXPECT_EQ(Gaps[0]["from"].toString(), "2026-03-05T14:00:01.000+01:00");
    EXPECT_EQ(Gaps[0]["clip_offset_ms"].toInteger(), 1000);
    EXPECT_EQ(Gaps[0]["length_ms"].toInteger(), 1500);
    EXPECT_EQ(Gaps[0]["cause"].toString(), "capture");
    EXPECT_EQ(Gaps[0]["cause_text"].toString(), "geluidsserver weg");
    EXPECT_EQ(Gaps[1]["from"].toString(), "2026-03-05T14:00:10.000+01:00");
    EXPECT_EQ(Gaps[1]["to"].toString(), "2026-03-05T14:00:12.000+01:00");
    EXPECT_EQ(Gaps[1]["cause"].toString(), "not-running");
}

// Files of another rate or channel count are converted to those of the file that covers most
// of the span; the clip keeps its exact length and the converted part keeps the tone.
TEST_F(Clip, ConvertsOtherRatesAndChannels) {
    AddRecording(At("2026-03-05T13:59:50.000+01:00"), At("2026-03-05T14:00:00.000+01:00"), 44100,
                 2);
    AddRecording(At("2026-03-05T14:00:00.000+01:00"), At("2026-03-05T14:00:10.000+01:00"), 22050,
                 1);
    struct TCase {
        const char* From;
        int Rate;
        int Channels;
    };
    for (const TCase& Case : {TCase{"2026-03-05T13:59:57.000+01:00", 44100, 2},
                              TCase{"2026-03-05T13:59:59.000+01:00", 22050, 1}}) {
        SCOPED_TRACE(Case.From);
        const QDateTime From = At(Case.From);
        const TClipPlan Plan =
            PlanClip(Data, Dir.path(), From, At("2026-03-05T14:00:02.000+01:00"));
        EXPECT_EQ(Plan.Rate, Case.Rate);
        EXPECT_EQ(Plan.Channels, Case.Channels);
        const QString Target = Dir.filePath(QStringLiteral("fragment-%1.flac").arg(Case.Rate));
        MakeClip(Plan, Target, QStringLiteral("tester"));
        const TDecodedAudio Audio = Decode(Target);
        EXPECT_EQ(Audio.Rate, Case.Rate);
        EXPECT_EQ(Audio.Channels, Case.Channels);
        const int64_t Frames = From.secsTo(Plan.To) * Case.Rate;
        ASSERT_EQ(Audio.Samples.size(), size_t(Frames * Case.Channels));
        // The converted part away from its edges, where the converter settles.
        const bool FirstConverted = Case.Rate == 22050;
        const int64_t Part = FirstConverted ? 0 : Frames - 2 * Case.Rate;
        EXPECT_LE(MaxToneError(Audio, Part + Case.Rate / 10, Case.Rate * 8 / 10,
                               FrameOf(From, Case.Rate) + Part + Case.Rate / 10),
                  400);
    }
}

// Overlapping files (a clock step back): each instant comes from one file, none twice.
TEST_F(Clip, TakesEachInstantFromOneFile) {
    AddRecording(At("2026-03-05T13:59:50.000+01:00"), At("2026-03-05T14:00:02.000+01:00"), 8000, 1);
    AddRecording(At("2026-03-05T14:00:00.000+01:00"), At("2026-03-05T14:00:10.000+01:00"), 8000, 1);
    const TClipPlan Plan = PlanClip(Data, Dir.path(), At("2026-03-05T13:59:58.000+01:00"),
                                    At("2026-03-05T14:00:04.000+01:00"));
    ASSERT_EQ(Plan.Sources.size(), 2);
    EXPECT_EQ(Plan.Sources[0].LengthMs, 4000);
    EXPECT_EQ(Plan.Sources[1].ClipOffsetMs, 4000);
    EXPECT_EQ(Plan.Sources[1].SourceOffsetMs, 2000);
    EXPECT_EQ(Plan.Sources[1].LengthMs, 2000);
}

// The hour being recorded: its WAV file says "no samples" until the recording stops and its
// end is not written, yet the clip holds its audio up to now.
TEST_F(Clip, TakesTheAudioOfTheRecordingThatRuns) {
    const int Rate = 8000;
    const QDateTime Start = At("2026-03-05T14:00:00.000+01:00");
    const QString Path = Dir.filePath("loopt.wav");
    QFile File(Path);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    const TWavHeader Header = MakeWavHeader({1, Rate}, 0);
    File.write(reinterpret_cast<const char*>(Header.data()), qint64(Header.size()));
    std::vector<int16_t> Samples;
    for (int64_t I = 0; I < 10 * Rate; ++I)
        Samples.push_back(ToneSample(FrameOf(Start, Rate) + I, Rate));
    File.write(reinterpret_cast<const char*>(Samples.data()), qint64(Samples.size() * 2));
    File.close();
    TPreset Preset;
    TAudioTimes Times;
    Times.RecordingId = Data.LogRecording(Preset, Start, 1, "loopt.wav", Path);
    Times.Start = Start;
    Times.SampleRate = Rate;
    Data.SetAudioTimes(Times);

    const QDateTime From = Start.addSecs(4);
    const TClipPlan Plan = PlanClip(Data, Dir.path(), From, Start.addSecs(12), Start.addSecs(10));
    const QString Target = Dir.filePath("nu.wav");
    MakeClip(Plan, Target, "tester");
    const TDecodedAudio Audio = Decode(Target);
    ASSERT_EQ(Audio.Samples.size(), size_t(8 * Rate));
    EXPECT_LE(MaxToneError(Audio, 0, 6 * Rate, FrameOf(From, Rate)), 1);
    ASSERT_EQ(Plan.Gaps.size(), 1);
    EXPECT_EQ(Plan.Gaps[0].Gap.From, Start.addSecs(10));
    EXPECT_EQ(Plan.Gaps[0].Gap.Cause, TGapCause::NotRunning);
}

// Every refusal says why in Dutch and leaves nothing behind: no clip, no manifest, no
// temporary file; a file that was there stays as it was.
TEST_F(Clip, RefusalsLeaveNothingBehind) {
    const int32_t Id = AddRecording(At("2026-03-05T14:00:00.000+01:00"),
                                    At("2026-03-05T14:00:10.000+01:00"), 8000, 1);
    const QString Folder = Dir.filePath(QStringLiteral("uit"));
    ASSERT_TRUE(QDir().mkpath(Folder));
    QFile Existing(Folder + QStringLiteral("/bestaat.wav"));
    ASSERT_TRUE(Existing.open(QIODevice::WriteOnly));
    Existing.write("van iemand anders");
    Existing.close();
    const QString Missing = Dir.filePath(QStringLiteral("weg.wav"));
    struct TCase {
        const char* Name;
        const char* From;
        const char* To;
        QString Target;
        QString Error;
    };
    const TCase Cases[] = {
        {"no recording", "2026-03-05T15:00:00.000+01:00", "2026-03-05T15:00:05.000+01:00",
         Folder + "/a.wav", "geen opname"},
        {"reversed", "2026-03-05T14:00:05.000+01:00", "2026-03-05T14:00:01.000+01:00",
         Folder + "/a.wav", "leeg of omgekeerd"},
        {"empty", "2026-03-05T14:00:05.000+01:00", "2026-03-05T14:00:05.000+01:00",
         Folder + "/a.wav", "leeg of omgekeerd"},
        {"target exists", "2026-03-05T14:00:01.000+01:00", "2026-03-05T14:00:05.000+01:00",
         Folder + "/bestaat.wav", "bestaat al"},
        {"unknown extension", "2026-03-05T14:00:01.000+01:00", "2026-03-05T14:00:05.000+01:00",
         Folder + "/a.aiff", "Onbekend formaat"},
        {"missing folder", "2026-03-05T14:00:01.000+01:00", "2026-03-05T14:00:05.000+01:00",
         Folder + "/geen/a.wav", "bestaat niet"},
        {"unwritable folder", "2026-03-05T14:00:01.000+01:00", "2026-03-05T14:00:05.000+01:00",
         "/proc/a.wav", "niet schrijven"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        try {
            MakeClip(PlanClip(Data, Dir.path(), At(Case.From), At(Case.To)), Case.Target, "tester");
            ADD_FAILURE() << "no error";
        } catch (const EClipError& E) {
            EXPECT_TRUE(E.Text().contains(Case.Error)) << E.Text().toStdString();
        }
        EXPECT_EQ(Leftovers(Folder), QStringList{"bestaat.wav"});
    }
    ASSERT_TRUE(Existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(Existing.readAll(), "van iemand anders");

    // A recording's file that goes after the plan was made: the error names the file, never
    // where the server keeps it.
    const TClipPlan Plan = PlanClip(Data, Dir.path(), At("2026-03-05T14:00:01.000+01:00"),
                                    At("2026-03-05T14:00:05.000+01:00"));
    ASSERT_TRUE(QFile::rename(Data.RecordingFile(Id)->Path, Missing));
    try {
        MakeClip(Plan, Folder + "/a.wav", "tester");
        ADD_FAILURE() << "no error";
    } catch (const EClipError& E) {
        EXPECT_TRUE(E.Text().contains(Data.RecordingFile(Id)->FileName)) << E.Text().toStdString();
        EXPECT_FALSE(E.Text().contains(Dir.path())) << E.Text().toStdString();
    }
    EXPECT_EQ(Leftovers(Folder), QStringList{"bestaat.wav"});
}

// A recording whose file may not be read is silence in the clip, a gap of its own cause that
// names the file: a file that is gone, and a link to a file outside the recordings folder, which
// the clip must not read any more than the web page's audio does. When no recording of the span
// may be read, the clip is refused, naming no path. The manifest never names a path.
TEST_F(Clip, AFileThatMayNotBeReadIsAGap) {
    const QDateTime From = At("2026-03-05T13:59:58.000+01:00"),
                    To = At("2026-03-05T14:00:04.000+01:00");
    QTemporaryDir Outside;
    struct TCase {
        const char* Name;
        std::function<void(const QString& Path)> Spoil;
    };
    const TCase Cases[] = {
        {"gone", [](const QString& Path) { ASSERT_TRUE(QFile::remove(Path)); }},
        {"link outside",
         [&](const QString& Path) {
             // The same tone outside: read through the link, the clip would sound whole.
             const QString Copy = Outside.filePath(QFileInfo(Path).fileName());
             ASSERT_TRUE(QFile::rename(Path, Copy));
             ASSERT_TRUE(QFile::link(Copy, Path));
         }},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TClipFixture Own;
        Own.AddRecording(At("2026-03-05T13:59:50.000+01:00"), At("2026-03-05T14:00:00.000+01:00"),
                         8000, 1);
        const int32_t Spoilt = Own.AddRecording(At("2026-03-05T14:00:00.000+01:00"),
                                                At("2026-03-05T14:00:10.000+01:00"), 8000, 1);
        const QString FileName = Own.Data.RecordingFile(Spoilt)->FileName;
        Case.Spoil(Own.Data.RecordingFile(Spoilt)->Path);

        const TClipPlan Plan = PlanClip(Own.Data, Own.Dir.path(), From, To);
        ASSERT_EQ(Plan.Sources.size(), 1);
        ASSERT_EQ(Plan.Gaps.size(), 1);
        EXPECT_EQ(Plan.Gaps[0].Gap.From, At("2026-03-05T14:00:00.000+01:00"));
        EXPECT_EQ(Plan.Gaps[0].Gap.To, To);
        EXPECT_EQ(Plan.Gaps[0].Gap.Cause, TGapCause::FileUnavailable);
        EXPECT_EQ(Plan.Gaps[0].ClipOffsetMs, 2000);

        const QString Target = Own.Dir.filePath("fragment.wav");
        MakeClip(Plan, Target, "tester");
        const TDecodedAudio Audio = Decode(Target);
        ASSERT_EQ(Audio.Samples.size(), size_t(6 * 8000));
        EXPECT_LE(MaxToneError(Audio, 0, 2 * 8000, FrameOf(From, 8000)), 1);
        EXPECT_TRUE(std::all_of(Audio.Samples.begin() + 2 * 8000, Audio.Samples.end(),
                                [](float Sample) { return Sample == 0; }));
        QFile ManifestFile(ClipManifestPath(Target));
        ASSERT_TRUE(ManifestFile.open(QIODevice::ReadOnly));
        const QByteArray Text = ManifestFile.readAll();
        EXPECT_FALSE(Text.contains(Own.Dir.path().toUtf8())) << Text.toStdString();
        EXPECT_FALSE(Text.contains(Outside.path().toUtf8())) << Text.toStdString();
        const QJsonObject Gap = QJsonDocument::fromJson(Text)["gaps"][0].toObject();
        EXPECT_EQ(Gap["cause"].toString(), "file-unavailable");
        EXPECT_EQ(Gap["file"].toString(), FileName);

        // Under a recordings folder the settings no longer name, no recording may be read.
        const QString Elsewhere = Own.Dir.filePath("elders");
        ASSERT_TRUE(QDir().mkpath(Elsewhere));
        try {
            PlanClip(Own.Data, Elsewhere, From, To);
            ADD_FAILURE() << "no error";
        } catch (const EClipError& E) {
            EXPECT_TRUE(E.Text().contains("niet meer beschikbaar")) << E.Text().toStdString();
            EXPECT_FALSE(E.Text().contains(Own.Dir.path())) << E.Text().toStdString();
        }
    }
}

// A cancel midway removes what was written; progress runs up to the end otherwise.
TEST_F(Clip, CancelRemovesThePartialFile) {
    AddRecording(At("2026-03-05T14:00:00.000+01:00"), At("2026-03-05T14:01:00.000+01:00"), 44100,
                 2);
    const TClipPlan Plan = PlanClip(Data, Dir.path(), At("2026-03-05T14:00:00.000+01:00"),
                                    At("2026-03-05T14:01:00.000+01:00"));
    const QString Folder = Dir.filePath(QStringLiteral("uit"));
    ASSERT_TRUE(QDir().mkpath(Folder));
    for (const QString& Name : {QStringLiteral("a.wav"), QStringLiteral("a.mp3")}) {
        std::atomic<bool> Cancel{false};
        double Seen = 0;
        bool PartialSeen = false;
        const auto Progress = [&](double Fraction) {
            Seen = Fraction;
            if (Fraction > 0.3) {
                PartialSeen = !Leftovers(Folder).isEmpty();
                Cancel = true;
            }
        };
        EXPECT_THROW(MakeClip(Plan, Folder + u'/' + Name, "tester", Progress, &Cancel),
                     EClipCancelled);
        EXPECT_TRUE(PartialSeen);
        EXPECT_LT(Seen, 0.5);
        EXPECT_EQ(Leftovers(Folder), QStringList());
    }
    double Last = 0;
    MakeClip(Plan, Folder + "/heel.wav", "tester", [&](double F) { Last = F; });
    EXPECT_DOUBLE_EQ(Last, 1.0);
}

// The manifest names every source with its seal (or null) and clock, and the clip's SHA-256 is
// that of the file as written; each format decodes to the clip's length.
TEST_F(Clip, ManifestNamesSourcesSealsAndTheClipsHash) {
    const int32_t First = AddRecording(At("2026-03-05T13:59:50.000+01:00"),
                                       At("2026-03-05T14:00:00.000+01:00"), 44100, 2);
    AddRecording(At("2026-03-05T14:00:00.000+01:00"), At("2026-03-05T14:00:10.000+01:00"), 44100,
                 2);
    Data.AddSeal(
        {First, QString(64, u'a'), 123, At("2026-03-05T14:00:01.000+01:00"), QString(64, u'b')});
    const QDateTime From = At("2026-03-05T13:59:58.000+01:00"),
                    To = At("2026-03-05T14:00:04.000+01:00");
    const TClipPlan Plan = PlanClip(Data, Dir.path(), From, To);
    for (const char* Name :
         {"fragment.wav", "fragment.flac", "fragment.mp3", "fragment.ogg", "fragment.opus"}) {
        SCOPED_TRACE(Name);
        const QString Target = Dir.filePath(QString::fromLatin1(Name));
        const TClipResult Made = MakeClip(Plan, Target, QStringLiteral("rechter"));
        const QJsonObject M = Manifest(Target);
        EXPECT_EQ(M["clip"]["sha256"].toString(), DigestOfFile(Target).Sha256);
        EXPECT_EQ(Made.Sha256, DigestOfFile(Target).Sha256);
        EXPECT_EQ(M["clip"]["frames"].toInteger(), 6 * 44100);
        EXPECT_EQ(M["made_by"].toString(), "rechter");
        EXPECT_EQ(M["requested"]["from"].toString(), "2026-03-05T13:59:58.000+01:00");
        EXPECT_EQ(M["version"].toString(), VANTOR_VERSION);
        const QJsonArray Sources = M["sources"].toArray();
        ASSERT_EQ(Sources.size(), 2);
        EXPECT_EQ(Sources[0]["recording_id"].toInt(), First);
        EXPECT_EQ(Sources[0]["seal"]["sha256"].toString(), QString(64, u'a'));
        EXPECT_EQ(Sources[0]["seal"]["chain"].toString(), QString(64, u'b'));
        EXPECT_TRUE(Sources[1]["seal"].isNull());
        EXPECT_EQ(Sources[1]["clip_offset_ms"].toInteger(), 2000);
        EXPECT_EQ(Sources[0]["source_offset_ms"].toInteger(), 8000);
        EXPECT_EQ(Sources[0]["clock"]["synced"].toBool(), true);
        EXPECT_EQ(Sources[0]["clock"]["max_error_us"].toInteger(), 1500);
        const TDecodedAudio Audio = Decode(Target);
        EXPECT_NEAR(Audio.Seconds(), 6.0, 0.08);
    }
    // The same plan gives the same manifest, key for key.
    const QByteArray Text = ClipManifest(Plan, "x.wav", "a", From, "00");
    EXPECT_EQ(Text, ClipManifest(Plan, "x.wav", "a", From, "00"));
    EXPECT_LT(Text.indexOf("\"clip\""), Text.indexOf("\"gaps\""));
}

} // namespace

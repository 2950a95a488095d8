#pragma once

#include "control/evidence/Clip.h"
#include "data/uData.h"
#include "soundlib/Encoder.h"
#include "support/AudioCheck.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <vector>

// Recordings of a tone whose phase follows the wall clock: every file holds, at the frame of a
// given moment, the sample the tone has at that moment, counted from the reference ToneEpoch. A
// clip that keeps every sound at its clock time therefore holds the same unbroken tone. The
// database and the files live in a temporary folder. Tests run with TZ=Europe/Amsterdam.
class TClipFixture {
public:
    static constexpr double ToneHz = 440;

    static QDateTime At(const char* Text) { return ExactTimeFromText(QString::fromLatin1(Text)); }
    // The tone's sample at frame Index (frames since ToneEpoch at Rate).
    static int16_t ToneSample(int64_t Index, int Rate) {
        const double Cycles = std::fmod(ToneHz * double(Index) / Rate, 1.0);
        return int16_t(std::lround(12000 * std::sin(2 * std::numbers::pi * Cycles)));
    }
    static int64_t FrameOf(const QDateTime& Moment, int Rate) {
        return ToneEpoch().msecsTo(Moment) * Rate / 1000;
    }
    static QDateTime ToneEpoch() { return At("2026-03-05T13:59:00.000+01:00"); }

    TClipFixture() : Data(Dir.filePath(QStringLiteral("Vantor2026.sqlite"))) {}

    // A recording from Start to End at Rate with Channels in Format, logged with its times;
    // its id.
    int32_t AddRecording(const QDateTime& Start, const QDateTime& End, int Rate, int Channels,
                         TAudioFormat Format = afWAV) {
        const QString Name = QStringLiteral("opname%1.%2").arg(++FCount).arg(FormatToExt(Format));
        const QString Path = Dir.filePath(Name);
        const int64_t First = FrameOf(Start, Rate), Frames = FrameOf(End, Rate) - First;
        std::vector<int16_t> Samples;
        for (int64_t I = 0; I < Frames; ++I)
            Samples.insert(Samples.end(), size_t(Channels), ToneSample(First + I, Rate));
        WriteSound(Path, Format, Rate, Channels, Samples);
        TPreset Preset;
        Preset.Format = Format;
        const int32_t Id = Data.LogRecording(Preset, Start, FCount, Name, Path);
        TAudioTimes Times;
        Times.RecordingId = Id;
        Times.Start = Start;
        Times.End = End;
        Times.Frames = Frames;
        Times.SampleRate = Rate;
        Times.ClockSynced = true;
        Times.ClockMaxErrorMicroseconds = 1500;
        Times.DriftPpm = 2.5;
        Data.SetAudioTimes(Times);
        return Id;
    }

    // Every name in the folder besides the database, hidden ones included.
    QStringList Leftovers(const QString& Folder) const {
        QStringList Names = QDir(Folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                   QDir::NoDotAndDotDot);
        Names.removeIf([](const QString& N) { return N.startsWith("Vantor2026.sqlite"); });
        return Names;
    }

    QTemporaryDir Dir;
    TLogData Data;

private:
    static void WriteSound(const QString& Path, TAudioFormat Format, int Rate, int Channels,
                           const std::vector<int16_t>& Samples) {
        const size_t Frames = Samples.size() / size_t(Channels);
        if (Format == afWAV) {
            SF_INFO Info{};
            Info.samplerate = Rate;
            Info.channels = Channels;
            Info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
            SNDFILE* File = sf_open(QFile::encodeName(Path).constData(), SFM_WRITE, &Info);
            ASSERT_TRUE(File);
            EXPECT_EQ(sf_writef_short(File, Samples.data(), sf_count_t(Frames)),
                      sf_count_t(Frames));
            sf_close(File);
            return;
        }
        int Error = 0, FileErrno = 0;
        const soundlib::TCaptureFormat Capture{uint32_t(Rate), uint32_t(Channels)};
        const std::string Name = QFile::encodeName(Path).toStdString();
        auto Encoder =
            Format == afOGG   ? soundlib::CreateOggEncoder(160, Capture, Name, Error, FileErrno)
            : Format == afMP3 ? soundlib::CreateMp3Encoder(128, Capture, Name, Error, FileErrno)
                              : soundlib::CreateOpusEncoder(64, Capture, Name, Error, FileErrno);
        ASSERT_TRUE(Encoder);
        Encoder->Write(Samples.data(), Frames);
        EXPECT_EQ(Encoder->Finish(), 0);
    }

    int FCount = 0;
};

// Measures a one-hour clip across two hour files against the command-line tools doing the same
// trim and join: a 44.1 kHz stereo WAV clip (the last 30 minutes of the 13:00 file and the first
// 30 of the 14:00 file) against sox, and the same clip as 128 kbit/s MP3 against ffmpeg with
// libmp3lame. Prints each time and our time as a ratio of the reference's (below 1: faster);
// for WAV also without the SHA-256 of the clip for its manifest, which sox does not make.
// Usage: clip_bench [MINUTES] (default 60: the clip's length; each file holds half of it
// after or before 10 minutes that stay out).

#include "control/evidence/Clip.h"
#include "control/evidence/Seal.h"
#include "data/uData.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int Rate = 44100;
constexpr int Channels = 2;
constexpr int64_t ExtraSeconds = 600;

// Seconds of a 440 Hz tone with a little noise, so that the encoders have work to do.
bool WriteWav(const QString& Path, int64_t Seconds) {
    SF_INFO Info{};
    Info.samplerate = Rate;
    Info.channels = Channels;
    Info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* File = sf_open(QFile::encodeName(Path).constData(), SFM_WRITE, &Info);
    if (!File)
        return false;
    std::vector<int16_t> Block(size_t(Rate) * Channels);
    uint32_t Noise = 1;
    bool Ok = true;
    for (int64_t S = 0; S < Seconds && Ok; ++S) {
        for (int I = 0; I < Rate; ++I) {
            Noise = Noise * 1664525u + 1013904223u;
            const double Tone = 8000 * std::sin(2 * M_PI * 440 * double(I) / Rate);
            Block[size_t(I) * 2] = int16_t(Tone + int(Noise >> 24) - 128);
            Block[size_t(I) * 2 + 1] = int16_t(Tone - int(Noise >> 24) + 128);
        }
        Ok = sf_writef_short(File, Block.data(), Rate) == Rate;
    }
    return sf_close(File) == 0 && Ok;
}

double Seconds(const std::function<bool()>& Work, bool& Ok) {
    const auto Start = std::chrono::steady_clock::now();
    Ok = Work() && Ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

bool Run(const QString& Program, const QStringList& Arguments) {
    QProcess P;
    P.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    P.start(Program, Arguments);
    return P.waitForFinished(-1) && P.exitStatus() == QProcess::NormalExit && P.exitCode() == 0;
}

} // namespace

int main(int Argc, char** Argv) {
    QCoreApplication App(Argc, Argv);
    const int64_t Half = (Argc > 1 ? std::atoll(Argv[1]) : 60) * 60 / 2;
    QTemporaryDir Dir;
    const QString A = Dir.filePath("a.wav"), B = Dir.filePath("b.wav");
    const int64_t FileSeconds = Half + ExtraSeconds;
    if (!WriteWav(A, FileSeconds) || !WriteWav(B, FileSeconds)) {
        std::printf("clip: the source files could not be written\n");
        return 1;
    }
    const QDateTime Hour =
        QDateTime::fromString("2026-03-05T14:00:00.000+01:00", Qt::ISODateWithMs);
    TLogData Data(Dir.filePath("Vantor2026.sqlite"));
    for (const auto& [Path, Start] :
         {std::pair{A, Hour.addSecs(-FileSeconds)}, std::pair{B, Hour}}) {
        TPreset P;
        const int32_t Id = Data.LogRecording(P, Start, 1, QFileInfo(Path).fileName(), Path);
        TAudioTimes Times;
        Times.RecordingId = Id;
        Times.Start = Start;
        Times.End = Start.addSecs(FileSeconds);
        Times.Frames = FileSeconds * Rate;
        Times.SampleRate = Rate;
        Data.SetAudioTimes(Times);
    }
    const QDateTime From = Hour.addSecs(-Half), To = Hour.addSecs(Half);
    const QString Trim = QString::number(ExtraSeconds), Length = QString::number(2 * Half);
    QFile List(Dir.filePath("list.txt"));
    List.open(QIODevice::WriteOnly);
    List.write(QStringLiteral("file '%1'\nfile '%2'\n").arg(A, B).toUtf8());
    List.close();

    bool Ok = true;
    const auto Ours = [&](const QString& Target) {
        return [&, Target] {
            MakeClip(PlanClip(Data, Dir.path(), From, To), Target, "bench");
            return true;
        };
    };
    std::printf("clip of %lld min across two WAV files, 44.1 kHz stereo\n",
                (long long)(2 * Half / 60));
    const double OurWav = Seconds(Ours(Dir.filePath("ours.wav")), Ok);
    const double SoxWav = Seconds(
        [&] {
            return Run("sox", {A, B, Dir.filePath("sox.wav"), "trim", Trim, Length});
        },
        Ok);
    // The manifest's hash of the clip is work the reference does not do: shown apart.
    const double Hash =
        Seconds([&] { return !DigestOfFile(Dir.filePath("ours.wav")).Sha256.isEmpty(); }, Ok);
    std::printf("  WAV: ours %.2f s (of which SHA-256 %.2f s), sox %.2f s, ratio %.2f, "
                "without the hash %.2f\n",
                OurWav, Hash, SoxWav, OurWav / SoxWav, (OurWav - Hash) / SoxWav);
    const double OurMp3 = Seconds(Ours(Dir.filePath("ours.mp3")), Ok);
    const double FfmpegMp3 = Seconds(
        [&] {
            return Run("ffmpeg", {"-v", "error", "-f", "concat", "-safe", "0", "-i",
                                  List.fileName(), "-ss", Trim, "-t", Length, "-c:a", "libmp3lame",
                                  "-b:a", "128k", Dir.filePath("ffmpeg.mp3")});
        },
        Ok);
    std::printf("  MP3 128 kbit/s: ours %.2f s, ffmpeg %.2f s, ratio %.2f\n", OurMp3, FfmpegMp3,
                OurMp3 / FfmpegMp3);
    if (!Ok)
        std::printf("clip: a reference tool failed\n");
    return Ok ? 0 : 1;
}

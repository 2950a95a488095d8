// Times the check of the seals of a day of files: 24 hour files of 20 MB, logged and sealed,
// read again by the program's --verify for that day, against sha256sum over the same files.
// Both read from the page cache (a first run of each warms it); the median of several runs.
// Beside it the sealing itself (the sealer's thread over the 24 files) against the same.

#include "base/uConfig.h"
#include "control/evidence/Sealer.h"
#include "data/uData.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr int Files = 24;
constexpr qsizetype FileBytes = 20 << 20;
constexpr int Runs = 5;

// The median of Runs timings of Work, in seconds, after one run that warms the cache; Ok is
// cleared when a run fails.
double Seconds(const std::function<bool()>& Work, bool& Ok) {
    Ok = Work() && Ok;
    std::vector<double> Times;
    for (int I = 0; I < Runs; ++I) {
        QElapsedTimer Timer;
        Timer.start();
        Ok = Work() && Ok;
        Times.push_back(double(Timer.nsecsElapsed()) / 1e9);
    }
    std::sort(Times.begin(), Times.end());
    return Times[Times.size() / 2];
}

// Runs Program with Arguments; whether it ended with the exit code 0.
bool Run(const QString& Program, const QStringList& Arguments) {
    QProcess P;
    P.setStandardOutputFile(QProcess::nullDevice());
    P.start(Program, Arguments);
    return P.waitForFinished(600000) && P.exitStatus() == QProcess::NormalExit && P.exitCode() == 0;
}

} // namespace

int main(int Argc, char** Argv) {
    QCoreApplication App(Argc, Argv);
    QTemporaryDir Dir;
    TConfig Settings(Dir.path());
    Settings.Save();
    QStringList Paths;
    {
        TLogData Data(Settings.DatabasePath());
        std::mt19937_64 Random(2026);
        QByteArray Content(FileBytes, Qt::Uninitialized);
        for (int Hour = 0; Hour < Files; ++Hour) {
            for (qsizetype I = 0; I + 8 <= Content.size(); I += 8) {
                const uint64_t Word = Random();
                std::memcpy(Content.data() + I, &Word, 8);
            }
            const QString Name = QStringLiteral("05032026%1.wav").arg(Hour, 2, 10, QChar(u'0'));
            const QString Path = Dir.filePath(Name);
            QFile File(Path);
            if (!File.open(QIODevice::WriteOnly) || File.write(Content) != Content.size()) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(Path));
                return 1;
            }
            const int32_t Id = Data.LogRecording(
                TPreset(), QDateTime(QDate(2026, 3, 5), QTime(Hour, 0)), 1, Name, Path);
            Data.SetRecordingDuration(Id, 3600);
            Paths << Path;
        }
    }
    bool Ok = true;
    const double Sealing = Seconds(
        [&] {
            {
                TLogData Data(Settings.DatabasePath());
                QSqlQuery(Data.Connection()).exec(QStringLiteral("DELETE FROM seals"));
            }
            TSealer Sealer;
            for (const QString& Path : Paths)
                Sealer.Seal(Settings.DatabasePath(), Path);
            Sealer.Finish();
            return true;
        },
        Ok);
    const double Verify = Seconds(
        [&] {
            return Run(QStringLiteral(VANTOR_EXE),
                       {QStringLiteral("--verify"), QStringLiteral("2026-03-05"),
                        QStringLiteral("--data-dir"), Dir.path()});
        },
        Ok);
    const double Sha256sum = Seconds([&] { return Run(QStringLiteral("sha256sum"), Paths); }, Ok);
    if (!Ok) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    const double Megabytes = double(Files) * double(FileBytes) / (1 << 20);
    std::printf("seals of a day: %d files of %lld MB (%.0f MB)\n", Files,
                (long long)(FileBytes >> 20), Megabytes);
    std::printf("  --verify %.2f s, sha256sum %.2f s, ratio %.2f (%.0f MB/s against %.0f MB/s)\n",
                Verify, Sha256sum, Verify / Sha256sum, Megabytes / Verify, Megabytes / Sha256sum);
    std::printf("  sealing %.2f s, ratio to sha256sum %.2f\n", Sealing, Sealing / Sha256sum);
    return 0;
}

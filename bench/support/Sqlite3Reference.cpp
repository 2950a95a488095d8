/*
 * Times the program's own work against the sqlite3 tool, with both run in turn in each round. The
 * tool's cost is its run on the real script less its run on an empty one. The medians of the two
 * series are then compared.
 */
#include "Sqlite3Reference.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <stdexcept>

double Median(std::vector<double> Times) {
    std::sort(Times.begin(), Times.end());
    // With an even count the upper middle value counts: four times give the third smallest.
    return Times[Times.size() / 2];
}

double ElapsedMs(const std::function<void()>& Action) {
    QElapsedTimer Timer;
    Timer.start();
    Action();
    return static_cast<double>(Timer.nsecsElapsed()) / 1e6;
}

void RunSqlite3(const QString& DbPath, const QString& ScriptPath) {
    QProcess P;
    P.setStandardInputFile(ScriptPath);
    P.setStandardOutputFile(QProcess::nullDevice());
    P.start(QStringLiteral("sqlite3"), {DbPath});
    // A timeout after 60 s and a nonzero exit both throw.
    if (!P.waitForFinished(60000) || P.exitCode() != 0)
        throw std::runtime_error("sqlite3 failed: " + P.readAllStandardError().toStdString());
}

QString WriteScript(const QString& Path, const QByteArray& Text) {
    QFile F(Path);
    if (!F.open(QIODevice::WriteOnly) || F.write(Text) != Text.size())
        throw std::runtime_error("cannot write " + Path.toStdString());
    return Path;
}

void CompareWithSqlite3(const char* Name, int Runs, const std::function<void()>& Own,
                        const QString& DbPath, const QString& Script, const QString& Empty) {
    std::vector<double> OwnTimes, RefTimes;
    for (int I = 0; I < Runs; ++I) {
        OwnTimes.push_back(ElapsedMs(Own));
        const double WithQueries = ElapsedMs([&] { RunSqlite3(DbPath, Script); });
        const double Without = ElapsedMs([&] { RunSqlite3(DbPath, Empty); });
        // Taking away the empty run removes the tool's own start and the opening of the database.
        RefTimes.push_back(WithQueries - Without);
    }
    const double OwnMs = Median(OwnTimes), RefMs = Median(RefTimes);
    std::printf("%-34s %9.2f ms   sqlite3 %9.2f ms   ratio %.2f\n", Name, OwnMs, RefMs,
                OwnMs / RefMs);
}

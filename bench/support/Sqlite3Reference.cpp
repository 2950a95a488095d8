#include "Sqlite3Reference.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <stdexcept>

double Median(std::vector<double> Times) {
    std::sort(Times.begin(), Times.end());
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
    if (!P.waitForFinished(60000) || P.exitCode() != 0)
        throw std::runtime_error("sqlite3 failed: " + P.readAllStandardError().toStdString());
}

QString WriteScript(const QString& Path, const QByteArray& Text) {
    QFile F(Path);
    if (!F.open(QIODevice::WriteOnly) || F.write(Text) != Text.size())
        throw std::runtime_error("cannot write " + Path.toStdString());
    return Path;
}

#pragma once

#include <QProcess>
#include <QString>

// Another process (the sqlite3 shell) that holds a lock on a database file for the given
// seconds: an exclusive one, which keeps out readers and writers, or an immediate one, which
// keeps out only writers. The constructor returns once the lock is held, the destructor once it
// is released.
class TDatabaseLock {
public:
    enum class TKind { Exclusive, Immediate };
    TDatabaseLock(const QString& Path, int Seconds, TKind Kind = TKind::Exclusive) {
        FProcess.start(QStringLiteral("sqlite3"), {Path});
        const QString Begin = Kind == TKind::Exclusive ? QStringLiteral("BEGIN EXCLUSIVE")
                                                       : QStringLiteral("BEGIN IMMEDIATE");
        FProcess.write(QStringLiteral("%1;\nSELECT 'locked';\n.shell sleep %2\nCOMMIT;\n")
                           .arg(Begin)
                           .arg(Seconds)
                           .toUtf8());
        FProcess.closeWriteChannel();
        while (!FProcess.readAllStandardOutput().contains("locked") &&
               FProcess.waitForReadyRead(5000)) {
        }
    }
    ~TDatabaseLock() { Release(); }

    // Waits until the lock has been given up.
    void Release() { FProcess.waitForFinished(15000); }

private:
    QProcess FProcess;
};

#pragma once

#include "control/evidence/Sealer.h"
#include "data/uData.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Recording files of a few bytes each, logged one an hour from 5 March 2026 10:00 with their
// lengths, in a temporary folder that holds the database Vantor2026.sqlite; sealed by the real
// sealer. Tests run with TZ=Europe/Amsterdam.
class TSealFixture {
public:
    TSealFixture() : Data(Dir.filePath(QStringLiteral("Vantor2026.sqlite"))) {}

    QString DbPath() const { return Dir.filePath(QStringLiteral("Vantor2026.sqlite")); }

    // Writes Content into a new file Name, logs it as the next hour's recording and returns
    // its path.
    QString AddFile(const QString& Name, const QByteArray& Content) {
        const QString Path = Dir.filePath(Name);
        QFile File(Path);
        EXPECT_TRUE(File.open(QIODevice::WriteOnly));
        File.write(Content);
        File.close();
        return Log(Path);
    }
    // Logs Path (which may be anything, or nothing) as the next hour's complete recording.
    QString Log(const QString& Path) {
        const QDateTime Start(QDate(2026, 3, 5), QTime(10 + FLogged, 0));
        const int32_t Id = Data.LogRecording(TPreset(), Start, 1, Path.section(u'/', -1), Path);
        Data.SetRecordingDuration(Id, 3600);
        ++FLogged;
        return Path;
    }
    // Seals Paths in this order with the real sealer and waits for it.
    void Seal(const QStringList& Paths) {
        TSealer Sealer;
        for (const QString& Path : Paths)
            Sealer.Seal(DbPath(), Path);
        Sealer.Finish();
    }
    // What sha256sum prints for the file at Path: the hash only.
    static QString Sha256Sum(const QString& Path) {
        QProcess P;
        P.start(QStringLiteral("sha256sum"), {Path});
        EXPECT_TRUE(P.waitForFinished(30000));
        return QString::fromLatin1(P.readAllStandardOutput()).section(u' ', 0, 0);
    }

    QTemporaryDir Dir;
    TLogData Data;

private:
    int FLogged = 0;
};

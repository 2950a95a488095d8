#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

// What the web page shows of the run, copied from the session on every clock tick, and the
// settings the web server works by: where the run keeps its database and recordings, and which
// proxies it believes. Request threads read only this copy, never the session.
struct TWebStatus {
    bool Recording = false;
    QString FileName; // of the running recording; empty when none runs
    // The format label ("Geen opname" or the running preset's name) and the three status lines.
    QString FormatText;
    QString FileText;
    QString InfoText;
    QString SourceText;
    QString TroubleText; // empty while recording works
    float LevelLeft = 0;
    float LevelRight = 0;
    int64_t FreeBytes = -1; // -1 when unknown
    bool FreeSpaceLow = false;
    // The database the run uses, when one is open, and the recordings folder.
    bool DatabaseOpen = false;
    QString DatabasePath;
    QString RootFolder;
    // The reverse proxies whose X-Forwarded-For names the client ([Web] TrustedProxies).
    QStringList TrustedProxies;
};

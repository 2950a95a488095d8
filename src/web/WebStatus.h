#pragma once

#include <QString>
#include <cstdint>

// What the web page shows of the run, copied from the session on every clock tick, and where the
// run keeps its database and recordings. Request threads read only this copy, never the session.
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
};

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What the command line asks of the program.
struct TProgramArguments {
    bool Help = false;
    bool Version = false;
    bool Headless = false;
    // The folder of --data-dir MAP or --data-dir=MAP, as given.
    std::optional<QString> DataDir;
    // The day of --coverage DAY or --coverage=DAY, as given: the program then prints that
    // day's ledger (as JSON with --json) instead of recording. Whether it is a date is for the
    // ledger to say.
    std::optional<QString> CoverageDay;
    bool Json = false;
    // The accounts of the web page: --user-add NAME with --role ROLE adds one (its password
    // read from standard input), --user-remove NAME removes one, --user-list lists them. Names
    // and roles as given; whether they are sound is for the command to say.
    std::optional<QString> UserAdd;
    std::optional<QString> UserRemove;
    bool UserList = false;
    std::optional<QString> Role;
    // --clip FROM TO FILE: the program then writes the clip of [FROM, TO) to FILE with its
    // manifest instead of recording. The times as given; whether they are times is for the
    // clip command to say.
    struct TClip {
        QString From;
        QString To;
        QString Target;
    };
    std::optional<TClip> Clip;
    // --verify [FROM [TO]]: the program then checks the seals of the recordings that started
    // in that span (open where a time is not given) instead of recording. The times as given.
    std::optional<QStringList> Verify;
    // --devices: the program then lists the recording devices instead of recording.
    bool Devices = false;
    // What is wrong with the command line, in Dutch; empty when nothing is. The program then
    // does nothing but say so.
    QString Error;

    bool IsUserCommand() const { return UserAdd || UserRemove || UserList; }
};

// Reads the arguments after the program's name. Every argument must be one of ours: an
// unknown option or a stray word is refused rather than ignored, and so is a --data-dir
// whose folder is missing, begins with '-' (it is then the next option), holds a control
// character (it would break the settings file) or is not text in the system's encoding;
// --coverage needs its day, --clip its two times and file, --json belongs to --coverage, and
// neither the ledger, a clip, a check of the seals nor the device list is made while recording
// without a window. Of the account commands one is given at a time, with nothing beside it but
// --data-dir (and --role, which belongs to --user-add and to nothing else).
TProgramArguments ParseArguments(const QList<QByteArray>& Arguments);

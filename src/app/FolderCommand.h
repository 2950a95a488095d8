#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

struct TProgramArguments;

// What the commands that read a data folder's log without recording share (--coverage and its
// like): they need a folder the program ran in, make nothing in it and take no claim on it.

// Says Text on standard error as an error and returns the commands' exit code for it, 1.
int CommandFailed(const QString& Text);

// The database of the data folder Arguments name (or the default one): its path, after a
// warning about the settings file on standard error where there is one. When the folder, its
// settings file or its database is missing, says so on standard error and returns none.
std::optional<QString> CommandDatabasePath(const TProgramArguments& Arguments);

// A moment from the command line, or the Dutch reason why the text names none.
struct TMoment {
    QDateTime At;
    QString Error;
};

// The moment Text names: a local time "yyyy-mm-dd hh:mm:ss" (with milliseconds after a '.' or
// ',', or a 'T' for the space), refused in the hour the spring skips and, without the offset
// from UTC, in the hour the autumn repeats; or ISO 8601 with that offset. Else the Dutch reason
// why it names none.
TMoment MomentFromText(const QString& Text);

// The day of "yyyy-mm-dd"; invalid for any other text, also for a day the calendar lacks.
QDate DayFromText(const QString& Text);

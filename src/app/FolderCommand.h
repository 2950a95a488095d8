#pragma once

#include <QDate>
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

// The recordings folder the settings of the data folder Arguments name; call after
// CommandDatabasePath found the folder.
QString CommandRootFolder(const TProgramArguments& Arguments);

// The day of "yyyy-mm-dd"; invalid for any other text, also for a day the calendar lacks.
QDate DayFromText(const QString& Text);

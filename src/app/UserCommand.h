#pragma once

struct TProgramArguments;

// --user-add, --user-remove and --user-list: the accounts of the web page in the database of the
// data folder. --user-add reads the password from standard input: on a terminal twice, without
// echo; from a pipe or file its first line. Each account added or removed is also an event that
// names the system user who did it. Returns 0 when done; a name or role that is not allowed, a
// name taken or unknown, a refused password, or a missing data folder, settings file or database:
// a Dutch message on standard error and 1. Needs no display and records nothing; the recorder may
// run meanwhile (its lock on the database is waited for a few seconds).
int RunUserCommand(int& Argc, char** Argv, const TProgramArguments& Arguments);

#pragma once

struct TProgramArguments;

// --verify [FROM [TO]]: reads again every sealed recording file that started from FROM up to
// TO (a date: from the start of that day, up to the end of that day; a time as --clip takes
// it; an end not given is open) and follows the whole chain of seals; prints one Dutch line per
// problem to standard output, naming the file, and a closing line. Returns 0 when all holds, 1
// when anything does not (or the log cannot be read, or the output cannot be written; a Dutch
// message on standard error then). A progress line goes to standard error when that is a
// terminal. Needs no display, takes no claim on the folder and records nothing.
int RunVerify(int& Argc, char** Argv, const TProgramArguments& Arguments);

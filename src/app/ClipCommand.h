#pragma once

struct TProgramArguments;

// --clip FROM TO FILE: writes the audio of [FROM, TO) from the data folder's recordings to FILE,
// with FILE.manifest.json beside it, prints a short Dutch summary and returns 0. FROM and TO are
// local clock times "JJJJ-MM-DD UU:MM:SS" (milliseconds optional) or ISO 8601 with an offset from
// UTC; a local time the autumn clock shows twice needs the offset, one the spring clock skips is
// refused. Any refusal: a Dutch message on standard error, 1, and no file left behind. Needs no
// display and takes no claim on the folder; the recorder may run meanwhile.
int RunClip(int& Argc, char** Argv, const TProgramArguments& Arguments);

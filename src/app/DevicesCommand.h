#pragma once

struct TProgramArguments;

// --devices: prints the recording devices of the sound backend the settings of the data folder
// choose ([Audio] Backend; auto without a settings file), one line each with its number, the
// backend, its name (what [Audio] DeviceName takes) and its description, under a heading.
// Returns 0; 1 when no device could be listed (a Dutch message on standard error then). Needs
// no display, writes nothing in the folder and records nothing.
int RunDevices(int& Argc, char** Argv, const TProgramArguments& Arguments);

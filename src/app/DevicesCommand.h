#pragma once

struct TProgramArguments;

// --devices: prints the recording devices of every backend (the sound server's, then ALSA's),
// one line each with its number, the backend, its name (what [Audio] DeviceName takes) and its
// description, under a heading. The device that the settings of the data folder choose ([Audio]
// Backend, DeviceName or Device; auto and the default device without a settings file) is marked
// with a * and named under the table (a default device that the backend does not list is only
// named there); when it is not in the list, a warning on standard error says so. Returns 0; 1 when
// no backend listed any device (a Dutch message on standard error then). Needs no display, writes
// nothing in the folder and records nothing.
int RunDevices(int& Argc, char** Argv, const TProgramArguments& Arguments);

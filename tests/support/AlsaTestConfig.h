#pragma once

#include <QString>

// ALSA devices of the tests' own: PCMs of ALSA's PulseAudio plug-in that capture from the
// private test server, with name hints so that ALSA lists them.
//   vantor_tone     the server's 1 kHz sine source (delivers in 2-second bursts)
//   vantor_monitor  the null sink's monitor (real-time fragments while a TPacedTone plays)
//   vantor_overrun  a 1 kHz tone in real time that overruns once, 300 ms after its first start
//                   (not listed)

// The value for ALSA_CONFIG_PATH: ALSA's own configuration, then a file in Folder that adds
// the test PCMs.
QString WriteAlsaTestConfig(const QString& Folder);

// Points this process's ALSA at the test PCMs and its PulseAudio clients at a configuration
// without shared memory, before ALSA is first used. With shared memory, libpulse inside the
// plug-in deadlocks when the server dies while the plug-in holds a fragment.
void UseAlsaTestConfig();

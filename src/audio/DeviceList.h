#pragma once

#include "base/uConfig.h"

#include <QString>
#include <QVector>
#include <cstdint>

// The recording devices, as the operator chooses among them.

struct TDeviceEntry {
    QString Text;      // the description, with " (uitgeschakeld)" for a device that is off
    int32_t Value = 0; // the device number
    QString Name;      // the backend's name for it: an ALSA PCM name, a sound server's source
};
using TDeviceList = QVector<TDeviceEntry>;

// The recording device as the settings choose it: by Name when there is one, so that a card
// plugged in again is found whatever number it has now; else by Number (-1: the default).
struct TDeviceChoice {
    int32_t Number = -1;
    QString Name;
    bool operator==(const TDeviceChoice&) const = default;
};

// The device Settings choose.
TDeviceChoice ChosenDevice(const TConfig& Settings);

// Makes the sound library capture through Backend from now on; releases what it held.
void UseAudioBackend(TAudioBackend Backend);

// Clears List and fills it with every recording device, in device-number order.
void ListRecordDevices(TDeviceList& List);

// The kind of the devices ListRecordDevices gave: "pulse" or "alsa".
QString DeviceBackendKind();

#pragma once

#include "base/uConfig.h"

#include <QString>
#include <QVector>
#include <cstdint>

// The recording devices, as the operator chooses among them.

struct TDeviceEntry {
    QString Text;         // the description, with " (uitgeschakeld)" for a device that is off
    int32_t Value = 0;    // the device number
    QString Name;         // the backend's name for it: an ALSA PCM name, a sound server's source
    bool Default = false; // the device that number -1 opens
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

// The entry of Devices that Choice opens: by its name when it has one, else by its number, the
// default device for -1; null when there is none, as for a card that is not plugged in.
const TDeviceEntry* ChosenEntry(const TDeviceList& Devices, const TDeviceChoice& Choice);

// One backend's recording devices.
struct TBackendDevices {
    TAudioBackend Backend = TAudioBackend::Pulse;
    QString Kind; // "pulse", "alsa"
    // False when the backend could not be asked at all: no sound server answers.
    bool Answered = false;
    TDeviceList Devices;
};

// Every backend's recording devices: the sound server's, then ALSA's. The sound library then
// captures through ALSA's until UseAudioBackend chooses again.
QVector<TBackendDevices> ListEveryBackendsDevices();

// The backend of Every that Choice captures through: for Auto the sound server when it answered,
// else ALSA, as a recording chooses.
const TBackendDevices& ChosenBackend(const QVector<TBackendDevices>& Every, TAudioBackend Choice);

/*
 * Connects the settings and the operator's device choice to the sound library. It switches the
 * capture backend, lists recording devices through the library's device queries, and picks the
 * entry and the backend that a choice names. ListEveryBackendsDevices switches to each backend in
 * turn before listing, so it leaves the library on ALSA, and ChosenBackend expects a list that
 * holds every backend it looks up.
 */
#include "audio/DeviceList.h"

#include "soundlib/CaptureBackend.h"
#include "soundlib/bass.h"

#include <algorithm>

TDeviceChoice ChosenDevice(const TConfig& Settings) {
    return {Settings.RecordDevice(), Settings.RecordDeviceName()};
}

void UseAudioBackend(TAudioBackend Backend) {
    // Maps each setting one to one onto the sound library's choice.
    switch (Backend) {
    case TAudioBackend::Auto:
        soundlib::ChooseCaptureBackend(soundlib::TBackendChoice::Auto);
        break;
    case TAudioBackend::Pulse:
        soundlib::ChooseCaptureBackend(soundlib::TBackendChoice::Pulse);
        break;
    case TAudioBackend::Alsa:
        soundlib::ChooseCaptureBackend(soundlib::TBackendChoice::Alsa);
        break;
    }
}

void ListRecordDevices(TDeviceList& List) {
    List.clear();
    BASS_DEVICEINFO Info{};
    // Device numbers are tried from 0 up, and the loop stops at the first one the library refuses;
    // each entry's Value is that number. Info is reused, and each call fills it again.
    for (DWORD Device = 0; BASS_RecordGetDeviceInfo(Device, &Info); ++Device) {
        QString Text = QString::fromUtf8(Info.name);
        if (!(Info.flags & BASS_DEVICE_ENABLED))
            Text += QStringLiteral(" (uitgeschakeld)");
        List.append({Text, static_cast<int32_t>(Device), QString::fromUtf8(Info.driver),
                     (Info.flags & BASS_DEVICE_DEFAULT) != 0});
    }
}

QString DeviceBackendKind() {
    return QString::fromStdString(soundlib::CaptureBackendKind());
}

const TDeviceEntry* ChosenEntry(const TDeviceList& Devices, const TDeviceChoice& Choice) {
    const auto Found = std::find_if(Devices.begin(), Devices.end(), [&](const TDeviceEntry& E) {
        if (!Choice.Name.isEmpty())
            return E.Name == Choice.Name;
        // A name, when set, decides alone, so a device is found under a new number; without a
        // name, -1 picks the entry flagged as default.
        return Choice.Number == -1 ? E.Default : E.Value == Choice.Number;
    });
    return Found == Devices.end() ? nullptr : &*Found;
}

QVector<TBackendDevices> ListEveryBackendsDevices() {
    QVector<TBackendDevices> Every;
    for (const TAudioBackend Backend : {TAudioBackend::Pulse, TAudioBackend::Alsa}) {
        // Switching first makes the listing, the error code and the kind below all come from this
        // backend.
        UseAudioBackend(Backend);
        TBackendDevices Listed;
        Listed.Backend = Backend;
        ListRecordDevices(Listed.Devices);
        // The listing ends at the first number the library refuses: past the last device, or
        // at once when there is no server to ask.
        Listed.Answered = !Listed.Devices.isEmpty() || BASS_ErrorGetCode() != BASS_ERROR_DRIVER;
        Listed.Kind = DeviceBackendKind();
        Every.append(Listed);
    }
    return Every;
}

const TBackendDevices& ChosenBackend(const QVector<TBackendDevices>& Every, TAudioBackend Choice) {
    const auto Of = [&Every](TAudioBackend Backend) -> const TBackendDevices& {
        // Every must hold Backend, because the match is dereferenced directly.
        return *std::find_if(Every.begin(), Every.end(),
                             [Backend](const TBackendDevices& B) { return B.Backend == Backend; });
    };
    if (Choice != TAudioBackend::Auto)
        return Of(Choice);
    return Of(TAudioBackend::Pulse).Answered ? Of(TAudioBackend::Pulse) : Of(TAudioBackend::Alsa);
}

#include "audio/DeviceList.h"

#include "soundlib/CaptureBackend.h"
#include "soundlib/bass.h"

TDeviceChoice ChosenDevice(const TConfig& Settings) {
    return {Settings.RecordDevice(), Settings.RecordDeviceName()};
}

void UseAudioBackend(TAudioBackend Backend) {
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
    for (DWORD Device = 0; BASS_RecordGetDeviceInfo(Device, &Info); ++Device) {
        QString Text = QString::fromUtf8(Info.name);
        if (!(Info.flags & BASS_DEVICE_ENABLED))
            Text += QStringLiteral(" (uitgeschakeld)");
        List.append({Text, static_cast<int32_t>(Device), QString::fromUtf8(Info.driver)});
    }
}

QString DeviceBackendKind() {
    return QString::fromStdString(soundlib::CaptureBackendKind());
}

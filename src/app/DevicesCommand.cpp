/*
 * Lists the recording devices of every backend as an aligned table, marks the device that the
 * folder's settings choose, and names that choice below the table. The settings are read only when
 * the settings file exists; otherwise the choice stays Auto with a default TDeviceChoice. When no
 * backend lists any device, or standard output cannot be written, RunDevices returns 1 through
 * CommandFailed. A chosen device that is missing from the list adds only a warning on standard
 * error after the table, and the result is still 0.
 */
#include "app/DevicesCommand.h"

#include "app/FolderCommand.h"
#include "app/ProgramArguments.h"
#include "audio/DeviceList.h"
#include "base/DataFolder.h"
#include "base/uConfig.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cstdio>

namespace {

// The list as a table: a heading, then per device a mark (* for the one the settings choose),
// number, backend, name and description, the name padded so that the descriptions line up.
QString DeviceTable(const QVector<TBackendDevices>& Every, const TDeviceEntry* Chosen) {
    const QString NameHeading = QStringLiteral("Naam");
    // The width starts at the heading's width and grows to the longest device name: with the names
    // "hw:0" and "alsa_input.usb" it becomes 14, so every name is padded to 14 characters.
    qsizetype NameWidth = NameHeading.size();
    for (const TBackendDevices& Backend : Every)
        for (const TDeviceEntry& Entry : Backend.Devices)
            NameWidth = std::max(NameWidth, Entry.Name.size());
    const auto Line = [&](const QString& Mark, const QString& Number, const QString& Via,
                          const QString& Name, const QString& Text) {
        // A positive width pads on the left and a negative one on the right. The mark takes 1
        // character, the number is right-aligned in 3, the backend and the name are left-aligned,
        // and the last column is not padded.
        return QStringLiteral("%1%2  %3  %4  %5\n")
            .arg(Mark, 1)
            .arg(Number, 3)
            .arg(Via, -5)
            .arg(Name, -static_cast<int>(NameWidth))
            .arg(Text);
    };
    QString Table = Line(QString(), QStringLiteral("Nr"), QStringLiteral("Via"), NameHeading,
                         QStringLiteral("Omschrijving"));
    for (const TBackendDevices& Backend : Every)
        for (const TDeviceEntry& Entry : Backend.Devices)
            Table += Line(&Entry == Chosen ? QStringLiteral("*") : QString(),
                          QString::number(Entry.Value), Backend.Kind, Entry.Name, Entry.Text);
    return Table;
}

QString BackendWord(TAudioBackend Backend) {
    switch (Backend) {
    case TAudioBackend::Pulse:
        return QStringLiteral("pulse");
    case TAudioBackend::Alsa:
        return QStringLiteral("alsa");
    case TAudioBackend::Auto:
        // Auto, and any value the switch does not name, falls through to "auto".
        break;
    }
    return QStringLiteral("auto");
}

// The settings' choice as they write it.
QString ChoiceText(TAudioBackend Backend, const TDeviceChoice& Device) {
    // A non-empty Device.Name takes precedence and is shown as DeviceName=...; only without a name
    // does the number appear, as Device=N.
    return QStringLiteral("[Audio] Backend=%1, %2")
        .arg(BackendWord(Backend), Device.Name.isEmpty()
                                       ? QStringLiteral("Device=%1").arg(Device.Number)
                                       : QStringLiteral("DeviceName=%1").arg(Device.Name));
}

// Why a backend listed nothing.
QString Why(const TBackendDevices& Backend) {
    // ALSA gets a single reason. For the sound server, the text depends on whether it answered
    // with no devices or did not answer at all.
    if (Backend.Backend == TAudioBackend::Alsa)
        return QStringLiteral("ALSA kent geen opname-apparaat");
    return Backend.Answered ? QStringLiteral("de geluidsserver kent geen opname-apparaat")
                            : QStringLiteral("er antwoordt geen geluidsserver");
}

void Warn(const QString& Text) {
    std::fprintf(stderr, "Let op: %s\n", Text.toUtf8().constData());
}

} // namespace

int RunDevices(int& Argc, char** Argv, const TProgramArguments& Arguments) {
    const QCoreApplication App(Argc, Argv);
    if (Arguments.DataDir && !QFileInfo(*Arguments.DataDir).isDir())
        return CommandFailed(QStringLiteral("De map %1 bestaat niet.").arg(*Arguments.DataDir));
    // Nothing is written: without a settings file the choice is the default one.
    const QString Folder = ChooseDataFolder(Arguments.DataDir).Path;
    TAudioBackend Backend = TAudioBackend::Auto;
    TDeviceChoice Device;
    if (QFileInfo::exists(Folder + SettingsFileName)) {
        const TConfig Settings(Folder);
        if (!Settings.Warning().isEmpty())
            Warn(Settings.Warning());
        Backend = Settings.AudioBackend();
        Device = ChosenDevice(Settings);
    }
    const QVector<TBackendDevices> Every = ListEveryBackendsDevices();
    // The command is refused only when every backend's list is empty; each backend then adds its
    // own reason, joined with " en ".
    if (std::all_of(Every.begin(), Every.end(),
                    [](const TBackendDevices& B) { return B.Devices.isEmpty(); })) {
        QStringList Reasons;
        for (const TBackendDevices& B : Every)
            Reasons << Why(B);
        return CommandFailed(
            QStringLiteral("Geen opname-apparaten gevonden: %1.").arg(Reasons.join(" en ")));
    }
    const TBackendDevices& Via = ChosenBackend(Every, Backend);
    const TDeviceEntry* Chosen = ChosenEntry(Via.Devices, Device);
    QString Out = DeviceTable(Every, Chosen);
    const QString Choice = ChoiceText(Backend, Device);
    // A backend need not list its default device as one of its own.
    const bool UnlistedDefault = !Chosen && Device == TDeviceChoice{} && !Via.Devices.isEmpty();
    if (Chosen)
        Out += QStringLiteral("\n* het opname-apparaat van de instellingen (%1)\n").arg(Choice);
    else if (UnlistedDefault)
        Out +=
            QStringLiteral("\nhet opname-apparaat van de instellingen (%1): het standaardapparaat "
                           "van %2\n")
                .arg(Choice, Via.Kind);
    const QByteArray Bytes = Out.toUtf8();
    if (std::fwrite(Bytes.constData(), 1, size_t(Bytes.size()), stdout) != size_t(Bytes.size()) ||
        std::fflush(stdout) != 0)
        return CommandFailed(
            QStringLiteral("Kan de apparaten niet naar de standaarduitvoer schrijven."));
    // The warning is printed after the table has been written. When the chosen backend listed
    // nothing, the reason from Why is added after a colon.
    if (!Chosen && !UnlistedDefault)
        Warn(
            QStringLiteral("het opname-apparaat van de instellingen (%1) staat niet in de lijst%2.")
                .arg(Choice, Via.Devices.isEmpty() ? QStringLiteral(": ") + Why(Via) : QString()));
    return 0;
}

#include "app/DevicesCommand.h"

#include "app/FolderCommand.h"
#include "app/ProgramArguments.h"
#include "audio/DeviceList.h"
#include "base/DataFolder.h"
#include "base/uConfig.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>

namespace {

// The list as a table: a heading, then number, backend, name and description, the name
// padded so that the descriptions line up.
QString DeviceTable(const TDeviceList& Devices, const QString& Kind) {
    const QString NameHeading = QStringLiteral("Naam");
    qsizetype NameWidth = NameHeading.size();
    for (const TDeviceEntry& Entry : Devices)
        NameWidth = std::max(NameWidth, Entry.Name.size());
    const auto Line = [&](const QString& Number, const QString& Via, const QString& Name,
                          const QString& Text) {
        return QStringLiteral("%1  %2  %3  %4\n")
            .arg(Number, 3)
            .arg(Via, -5)
            .arg(Name, -static_cast<int>(NameWidth))
            .arg(Text);
    };
    QString Table = Line(QStringLiteral("Nr"), QStringLiteral("Via"), NameHeading,
                         QStringLiteral("Omschrijving"));
    for (const TDeviceEntry& Entry : Devices)
        Table += Line(QString::number(Entry.Value), Kind, Entry.Name, Entry.Text);
    return Table;
}

// Why a backend listed nothing.
QString Why(TAudioBackend Backend) {
    switch (Backend) {
    case TAudioBackend::Pulse:
        return QStringLiteral("er antwoordt geen geluidsserver ([Audio] Backend=pulse)");
    case TAudioBackend::Alsa:
        return QStringLiteral("ALSA kent geen opname-apparaat ([Audio] Backend=alsa)");
    case TAudioBackend::Auto:
        break;
    }
    return QStringLiteral("er antwoordt geen geluidsserver en ALSA kent geen opname-apparaat");
}

} // namespace

int RunDevices(int& Argc, char** Argv, const TProgramArguments& Arguments) {
    const QCoreApplication App(Argc, Argv);
    if (Arguments.DataDir && !QFileInfo(*Arguments.DataDir).isDir())
        return CommandFailed(QStringLiteral("De map %1 bestaat niet.").arg(*Arguments.DataDir));
    // Nothing is written: without a settings file the backend is the default one.
    const QString Folder = ChooseDataFolder(Arguments.DataDir).Path;
    TAudioBackend Backend = TAudioBackend::Auto;
    if (QFileInfo::exists(Folder + SettingsFileName)) {
        const TConfig Settings(Folder);
        if (!Settings.Warning().isEmpty())
            std::fprintf(stderr, "Let op: %s\n", Settings.Warning().toUtf8().constData());
        Backend = Settings.AudioBackend();
    }
    UseAudioBackend(Backend);
    TDeviceList Devices;
    ListRecordDevices(Devices);
    if (Devices.isEmpty())
        return CommandFailed(
            QStringLiteral("Geen opname-apparaten gevonden: %1.").arg(Why(Backend)));
    const QByteArray Out = DeviceTable(Devices, DeviceBackendKind()).toUtf8();
    if (std::fwrite(Out.constData(), 1, size_t(Out.size()), stdout) != size_t(Out.size()) ||
        std::fflush(stdout) != 0)
        return CommandFailed(
            QStringLiteral("Kan de apparaten niet naar de standaarduitvoer schrijven."));
    return 0;
}

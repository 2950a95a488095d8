#include "support/AlsaTestConfig.h"
#include "support/PulseTestServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// --devices through the real program, on the tests' sound server and on ALSA's devices with the
// tests' own among them, and without either to list from.

namespace {

const QString NoServer = QStringLiteral("unix:/nonexistent/native");

struct TRun {
    int Code = -1;
    QStringList Lines;
    QString Err;
};

TRun ListDevices(const QStringList& Arguments, const QString& AlsaConfig, const QString& Server) {
    QProcess P;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.remove("DISPLAY");
    Env.remove("WAYLAND_DISPLAY");
    Env.insert("ALSA_CONFIG_PATH", AlsaConfig);
    Env.insert("PULSE_SERVER", Server);
    P.setProcessEnvironment(Env);
    P.start(VANTOR_EXE, QStringList{"--devices"} + Arguments);
    if (!P.waitForFinished(30000))
        ADD_FAILURE() << "vantor2026 --devices did not finish";
    return {P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1,
            QString::fromUtf8(P.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
            QString::fromUtf8(P.readAllStandardError())};
}

void WriteSettings(const QString& Folder, const QByteArray& Text) {
    QFile File(Folder + "/Vantor2026.ini");
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    File.write(Text);
}

// A device's line of the table.
struct TDeviceLine {
    bool Marked = false;
    int Number = -1;
    QString Via;
    QString Name;
    QString Text;
};

// The lines of the table under its heading, in the heading's columns; checks the heading, and
// that the names and descriptions stand in their columns.
QVector<TDeviceLine> DeviceLines(const TRun& Run) {
    QVector<TDeviceLine> Devices;
    if (Run.Lines.isEmpty()) {
        ADD_FAILURE() << "no table";
        return Devices;
    }
    const QString& Heading = Run.Lines[0];
    EXPECT_EQ(Heading.simplified(), "Nr Via Naam Omschrijving") << Heading.toStdString();
    const qsizetype NameColumn = Heading.indexOf("Naam");
    const qsizetype TextColumn = Heading.indexOf("Omschrijving");
    static const QRegularExpression Row(QStringLiteral("^([ *]) +(\\d+)  (\\S+) +(\\S+) +(.*)$"));
    for (qsizetype I = 1; I < Run.Lines.size(); ++I) {
        const QRegularExpressionMatch Match = Row.match(Run.Lines[I]);
        if (!Match.hasMatch())
            break; // the line under the table
        EXPECT_EQ(Match.capturedStart(4), NameColumn) << Run.Lines[I].toStdString();
        EXPECT_EQ(Match.capturedStart(5), TextColumn) << Run.Lines[I].toStdString();
        Devices.append({Match.captured(1) == "*", Match.captured(2).toInt(), Match.captured(3),
                        Match.captured(4), Match.captured(5)});
    }
    return Devices;
}

// The server's default source, as the server itself tells it.
QString DefaultSource() {
    QProcess Info;
    Info.start("pactl", {"get-default-source"});
    Info.waitForFinished(10000);
    return QString::fromUtf8(Info.readAllStandardOutput()).trimmed();
}

} // namespace

// Every backend's devices, the sound server's first, each numbered from 0 in its own list, under
// a heading with number, backend, name and description in columns. The device that the folder's
// settings choose is marked and named under the table; without a settings file that is the
// server's default source. Nothing is written into the folder.
TEST(DevicesCommand, ListsEveryBackendAndMarksTheDeviceTheSettingsChoose) {
    QTemporaryDir Dir;
    const QString Alsa = WriteAlsaTestConfig(Dir.path());
    const struct {
        QByteArray Settings;
        QString Via;
        QString Name; // of the marked device; empty: the server's default source
        QString Choice;
    } Cases[] = {
        {{}, "pulse", {}, "[Audio] Backend=auto, Device=-1"},
        {QStringLiteral("[Audio]\nDevice=%1\n").arg(SineDevice()).toUtf8(), "pulse", "vantor_sine",
         QStringLiteral("[Audio] Backend=auto, Device=%1").arg(SineDevice())},
        {"[Audio]\nBackend=pulse\nDevice=5\nDeviceName=vantor_sine\n", "pulse", "vantor_sine",
         "[Audio] Backend=pulse, DeviceName=vantor_sine"},
        {"[Audio]\nBackend=alsa\nDeviceName=vantor_tone\n", "alsa", "vantor_tone",
         "[Audio] Backend=alsa, DeviceName=vantor_tone"},
        {"[Audio]\nBackend=alsa\n", "alsa", "default", "[Audio] Backend=alsa, Device=-1"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Settings.toStdString());
        QTemporaryDir Data;
        if (!C.Settings.isEmpty())
            WriteSettings(Data.path(), C.Settings);
        const TRun Run = ListDevices({"--data-dir", Data.path()}, Alsa,
                                     QString::fromStdString(PulseServerAddress()));
        ASSERT_EQ(Run.Code, 0) << Run.Err.toStdString();
        EXPECT_TRUE(Run.Err.isEmpty()) << Run.Err.toStdString();
        const QVector<TDeviceLine> Devices = DeviceLines(Run);
        QMap<QString, QStringList> Names;
        QMap<QString, int> Count;
        for (const TDeviceLine& Line : Devices) {
            EXPECT_EQ(Line.Number, Count[Line.Via]++) << "numbered from 0 per backend";
            Names[Line.Via] << Line.Name;
            if (Line.Name == "vantor_tone")
                EXPECT_EQ(Line.Text, "Vantor testtoon");
        }
        EXPECT_EQ(Names.keys(), QStringList({"alsa", "pulse"}));
        EXPECT_EQ(Devices.first().Via, "pulse") << "the sound server's devices first";
        EXPECT_TRUE(Names["pulse"].contains("vantor_sine"));
        EXPECT_TRUE(Names["alsa"].contains("vantor_tone"));
        QStringList Marked;
        for (const TDeviceLine& Line : Devices)
            if (Line.Marked)
                Marked << Line.Via + ' ' + Line.Name;
        EXPECT_EQ(Marked, QStringList{C.Via + ' ' + (C.Name.isEmpty() ? DefaultSource() : C.Name)});
        EXPECT_EQ(Run.Lines.last(), "* het opname-apparaat van de instellingen (" + C.Choice + ")");
        EXPECT_EQ(QDir(Data.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                  C.Settings.isEmpty() ? QStringList() : QStringList{"Vantor2026.ini"});
    }
}

// Without a sound server only ALSA's devices are listed, and auto chooses among them. A device
// the settings choose that is not there (a card unplugged, a server that does not answer) is
// marked nowhere, and a warning says which one and why; the list is still given.
TEST(DevicesCommand, AChoiceThatIsNotThereIsToldBesideTheList) {
    QTemporaryDir Dir;
    const QString Alsa = WriteAlsaTestConfig(Dir.path());
    const struct {
        QByteArray Settings;
        QString Marked;
        QString Warning;
    } Cases[] = {
        {"[Audio]\nDeviceName=vantor_monitor\n", "vantor_monitor", {}},
        {"[Audio]\nDevice=-1\n", "default", {}},
        {"[Audio]\nBackend=alsa\nDeviceName=hw:CARD=Weg,DEV=0\n",
         {},
         "Let op: het opname-apparaat van de instellingen ([Audio] Backend=alsa, "
         "DeviceName=hw:CARD=Weg,DEV=0) staat niet in de lijst.\n"},
        {"[Audio]\nBackend=pulse\nDeviceName=vantor_sine\n",
         {},
         "Let op: het opname-apparaat van de instellingen ([Audio] Backend=pulse, "
         "DeviceName=vantor_sine) staat niet in de lijst: er antwoordt geen geluidsserver.\n"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Settings.toStdString());
        QTemporaryDir Data;
        WriteSettings(Data.path(), C.Settings);
        const TRun Run = ListDevices({"--data-dir", Data.path()}, Alsa, NoServer);
        ASSERT_EQ(Run.Code, 0) << Run.Err.toStdString();
        EXPECT_EQ(Run.Err, C.Warning);
        QStringList Marked, Via, Names;
        for (const TDeviceLine& Line : DeviceLines(Run)) {
            Via << Line.Via;
            Names << Line.Name;
            if (Line.Marked)
                Marked << Line.Name;
        }
        Via.removeDuplicates();
        EXPECT_EQ(Via, QStringList{"alsa"});
        // ALSA lists its default device only where its configuration describes it (here it
        // goes through a sound server, which does not answer); unlisted, it is only named.
        if (C.Marked == "default" && !Names.contains("default")) {
            EXPECT_TRUE(Marked.isEmpty());
            EXPECT_EQ(Run.Lines.last(), "het opname-apparaat van de instellingen ([Audio] "
                                        "Backend=auto, Device=-1): het standaardapparaat van alsa");
            continue;
        }
        EXPECT_EQ(Marked, C.Marked.isEmpty() ? QStringList() : QStringList{C.Marked});
        EXPECT_EQ(Run.Lines.last().startsWith("* het opname-apparaat"), !C.Marked.isEmpty())
            << Run.Lines.last().toStdString();
    }
}

// Nothing to list (no sound server answers and ALSA knows no capture device), or a folder that
// is not there: a Dutch error and exit code 1.
TEST(DevicesCommand, NothingToListIsAnError) {
    QTemporaryDir Dir;
    const QString NoAlsaDevices = Dir.filePath("leeg.conf");
    QFile(NoAlsaDevices).open(QIODevice::WriteOnly);
    QTemporaryDir Data;
    TRun Run = ListDevices({"--data-dir", Data.path()}, NoAlsaDevices, NoServer);
    EXPECT_EQ(Run.Code, 1);
    EXPECT_TRUE(Run.Lines.isEmpty());
    EXPECT_EQ(Run.Err, "Fout: Geen opname-apparaten gevonden: er antwoordt geen geluidsserver en "
                       "ALSA kent geen opname-apparaat.\n");
    Run = ListDevices({"--data-dir", Data.path() + "/nergens"}, WriteAlsaTestConfig(Dir.path()),
                      NoServer);
    EXPECT_EQ(Run.Code, 1);
    EXPECT_TRUE(Run.Err.contains("bestaat niet")) << Run.Err.toStdString();
}

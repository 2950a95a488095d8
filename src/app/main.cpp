/*
 * Entry point of the program. It parses the arguments, refuses with exit code 2 on an error,
 * prints the help or the version, and otherwise hands control to the single command the arguments
 * name. Only when no command is named does it choose the data folder, build the global Config from
 * it, select the audio backend and record, either headless or with a window. The windowed path
 * builds the run, a main window over its session and a signal watcher. It ends the run through the
 * same lambda whether a signal, the end of the desktop session or the close of the event loop
 * comes first.
 */
#include "app/AppSetup.h"
#include "app/ClipCommand.h"
#include "app/CoverageCommand.h"
#include "app/DevicesCommand.h"
#include "app/Headless.h"
#include "app/ProgramArguments.h"
#include "app/RecorderRun.h"
#include "app/SignalWatcher.h"
#include "app/TApplication.h"
#include "app/UserCommand.h"
#include "app/VerifyCommand.h"
#include "audio/DeviceList.h"
#include "base/DataFolder.h"
#include "base/ErrorReport.h"
#include "base/uConfig.h"
#include "control/recording/RecordingSession.h"
#include "ui/MessageBoxes.h"
#include "ui/uMain.h"

#include <QSessionManager>
#include <csignal>
#include <cstdio>
#include <exception>

namespace {

// Printed unchanged for --help, before any data folder or settings are read.
const char* const Usage =
    "Gebruik: vantor2026 [--headless] [--data-dir MAP] [--help] [--version]\n"
    "         vantor2026 --coverage JJJJ-MM-DD [--json] [--data-dir MAP]\n"
    "         vantor2026 --user-add NAAM --role listener|editor|admin [--data-dir MAP]\n"
    "         vantor2026 --user-remove NAAM [--data-dir MAP]\n"
    "         vantor2026 --user-list [--data-dir MAP]\n"
    "         vantor2026 --clip VAN TOT BESTAND [--data-dir MAP]\n"
    "         vantor2026 --verify [VAN [TOT]] [--data-dir MAP]\n"
    "         vantor2026 --devices [--data-dir MAP]\n"
    "\n"
    "Vantor 2026 - Hourly Audio Recorder: neemt elk klokuur een bestand op\n"
    "volgens het weekschema.\n"
    "\n"
    "  --headless  neemt op zonder venster (voor een server zonder beeldscherm);\n"
    "              statusregels gaan naar standaarduitvoer, fouten naar standaardfout.\n"
    "              SIGTERM, SIGINT of SIGHUP sluit de lopende opname netjes af.\n"
    "  --data-dir MAP, --data-dir=MAP\n"
    "              houdt instellingen, database en opnamen in MAP in plaats van in de\n"
    "              map van het programma (een kopie per ingang: elk een eigen map)\n"
    "  --coverage JJJJ-MM-DD, --coverage=JJJJ-MM-DD\n"
    "              toont per klokuur van die dag of het gepland was, hoeveel seconden\n"
    "              zijn opgenomen en welke stukken ontbreken, met de oorzaak; neemt\n"
    "              niets op en kan naast een lopende opname draaien\n"
    "  --json      met --coverage: hetzelfde als JSON\n"
    "  --user-add NAAM --role ROL\n"
    "              maakt een account voor de webpagina; ROL is listener (zoeken,\n"
    "              afspelen, downloaden, fragmenten), editor (ook titel en personen\n"
    "              bewerken) of admin (ook de gebeurtenissen zien). Het wachtwoord\n"
    "              (minstens 8 tekens) wordt gevraagd, of als eerste regel van de\n"
    "              standaardinvoer gelezen; bewaard wordt alleen een onomkeerbare hash\n"
    "  --user-remove NAAM\n"
    "              verwijdert een account\n"
    "  --user-list toont de accounts met rol, aanmaakmoment en laatste aanmelding\n"
    "  --clip VAN TOT BESTAND\n"
    "              schrijft de audio van VAN tot TOT uit de opnamen naar BESTAND (.wav,\n"
    "              .flac, .mp3, .ogg of .opus), stilte waar niets is opgenomen, met\n"
    "              BESTAND.manifest.json ernaast (bronnen, zegels, gaten, SHA-256);\n"
    "              tijden als \"2026-03-05 13:59:58\" (plaatselijke klok) of ISO 8601\n"
    "              met afwijking, 2026-10-25T02:30:00+01:00 (nodig in het dubbele uur)\n"
    "  --verify [VAN [TOT]]\n"
    "              leest elk verzegeld opnamebestand dat van VAN tot TOT begon opnieuw\n"
    "              en volgt de keten van zegels; meldt per regel elk gewijzigd,\n"
    "              ontbrekend (en niet opgeruimd) bestand en elke breuk in de keten.\n"
    "              VAN en TOT als bij --clip of als datum JJJJ-MM-DD (de hele dag);\n"
    "              zonder VAN of TOT: alles. Afsluitcode 0 als alles klopt, anders 1\n"
    "  --devices   toont de opname-apparaten van elke geluidsweg (pulse, dan alsa):\n"
    "              nummer, weg, naam en omschrijving; een * markeert het apparaat\n"
    "              dat de instellingen kiezen ([Audio] Backend=auto, pulse of alsa).\n"
    "              Kies er een met [Audio] DeviceName=NAAM; die naam blijft gelden\n"
    "              als het nummer verandert (een USB-kaart opnieuw ingestoken)\n"
    "  --help      toont deze hulptekst\n"
    "  --version   toont de versie\n"
    "\n"
    "Elk ander argument wordt geweigerd (afsluitcode 2).\n";

// Notice is the data folder's message. It is shown together with the settings warning and the web
// texts in one dialog that does not wait.
int RunWindowed(int Argc, char** Argv, const QString& Notice) {
    // The window repaints a few small meter rectangles twenty times a second. Through X's
    // shared memory each repaint first waits for the server to have read the previous one, a
    // round trip; sending those few kilobytes over the socket costs less. The operator's own
    // choice stays.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    // The application object must exist before the signal watcher, the run and the window, which
    // are all made inside the try below.
    TApplication App(Argc, Argv);
    SetUpApplication(App);
    // Any exception from building or starting the run, or escaping the event loop, is reported and
    // ends the program with 1.
    try {
        TSignalWatcher Signals;
        TRecorderRun Run(*Config);
        TfrmMain Main(Run.Session());
        // The run ends, with a recording finished and logged, whenever the program does.
        const auto EndRun = [&Run] {
            // Errors of the shutdown are shown rather than thrown, so this lambda can run inside a
            // slot as well as after exec.
            try {
                Run.Shutdown();
            } catch (const std::exception& E) {
                ShowErrorReport(QString::fromUtf8(E.what()));
            }
        };
        // A termination signal or the end of the desktop session ends it without asking.
        const auto EndNow = [&EndRun] {
            EndRun();
            QCoreApplication::exit(0);
        };
        // Both connections use Main as their context object, so they are dropped when the window
        // is destroyed.
        QObject::connect(&Signals, &TSignalWatcher::Received, &Main, EndNow);
        QObject::connect(&App, &QGuiApplication::commitDataRequest, &Main, EndNow);
        Signals.Listen();
        // The run starts before the window is shown, so the window first appears with the session
        // as the start left it; the start's errors are shown after that.
        const TRunStart Started = Run.Start();
        Main.show();
        Main.ShowStartErrors(Started.Errors);
        // A trouble with the settings file must not hold up an unattended start: the window
        // records as scheduled while the warning waits for somebody to read it.
        QStringList Told;
        // Empty texts are dropped, so an empty Notice or settings warning adds no blank paragraph;
        // the remaining texts are joined with blank lines between them.
        for (const QString& Text : QStringList{Notice, Config->Warning()} + Started.WebTexts)
            if (!Text.isEmpty())
                Told << Text;
        if (!Told.isEmpty())
            ShowWarningWithoutWaiting(&Main, Told.join(QStringLiteral("\n\n")));
        const int Result = App.exec();
        // This call covers a normal close of the window. When a signal or the session end has
        // already ended the run, Shutdown does nothing the second time.
        EndRun();
        return Result;
    } catch (const std::exception& E) {
        ShowErrorReport(QString::fromUtf8(E.what()));
        return 1;
    }
}

} // namespace

int main(int Argc, char** Argv) {
    // A reader that goes away (`vantor2026 --headless | head`) must not end a recording: writes
    // to it fail with EPIPE instead, and the output code drops them.
    std::signal(SIGPIPE, SIG_IGN);
    // Argv[0], the program's name, is left out, as ParseArguments expects.
    QList<QByteArray> Words;
    for (int I = 1; I < Argc; ++I)
        Words << QByteArray(Argv[I]);
    const TProgramArguments Arguments = ParseArguments(Words);
    if (!Arguments.Error.isEmpty()) {
        std::fprintf(stderr, "Fout: %s\nZie vantor2026 --help voor de opties.\n",
                     Arguments.Error.toLocal8Bit().constData());
        // Exit code 2 marks a refused command line, apart from the 1 that a failed command
        // returns.
        return 2;
    }
    // Help is checked before version and before every command, so --help wins over any other
    // option that was accepted.
    if (Arguments.Help) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (Arguments.Version) {
        std::printf("Vantor 2026 %s\n", VANTOR_VERSION);
        return 0;
    }
    // ParseArguments refuses any two of these commands together, so at most one of the following
    // branches applies. Each command builds its own application object and returns its own exit
    // code.
    if (Arguments.CoverageDay)
        return RunCoverage(Argc, Argv, Arguments);
    if (Arguments.IsUserCommand())
        return RunUserCommand(Argc, Argv, Arguments);
    if (Arguments.Clip)
        return RunClip(Argc, Argv, Arguments);
    if (Arguments.Verify)
        return RunVerify(Argc, Argv, Arguments);
    if (Arguments.Devices)
        return RunDevices(Argc, Argv, Arguments);
    // Only the recording modes reach this point; the commands above look up their database path on
    // their own.
    const TDataFolder Folder = ChooseDataFolder(Arguments.DataDir);
    // Config is global; it is reset after the run so that the settings are released before main
    // returns.
    Config = std::make_unique<TConfig>(Folder.Path);
    // The backend is selected before either mode builds and starts the session.
    UseAudioBackend(Config->AudioBackend());
    const int Result = Arguments.Headless ? RunHeadless(Argc, Argv, Folder.Notice)
                                          : RunWindowed(Argc, Argv, Folder.Notice);
    Config.reset();
    return Result;
}

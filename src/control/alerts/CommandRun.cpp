/*
 * Runs an operator's command through QProcess and reduces however it ends to one TCommandOutcome.
 * The constructor wires the process. A single-shot timer starts once the process has started, and
 * on timeout kills its group. A failure to start becomes NotFound or NotExecutable, and finished
 * becomes TimedOut, Crashed or Exited. Every path goes through Finish, whose FEnded flag lets
 * Ended be emitted at most once.
 */
#include "control/alerts/CommandRun.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <cstdlib>
#include <signal.h>
#include <unistd.h>
#include <utility>

namespace {

// Ends the process group Process leads: the command and whatever it started.
void KillGroup(QProcess& Process) {
    // The child calls setpgid(0, 0), so its pid is also its group id, and kill with the negated
    // pid reaches the whole group. Without a pid, or when that kill fails, only the process itself
    // is killed.
    const qint64 Leader = Process.processId();
    if (Leader <= 0 || ::kill(static_cast<pid_t>(-Leader), SIGKILL) != 0)
        Process.kill();
}

} // namespace

QString IsoWithOffset(const QDateTime& Moment) {
    // Example: an offset of -5400 seconds gives 90 minutes and the suffix "-01:30". An offset of 0
    // gives "+00:00".
    const int Offset = Moment.offsetFromUtc();
    const int Minutes = std::abs(Offset) / 60;
    return Moment.toOffsetFromUtc(Offset).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) +
           (Offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(Minutes / 60, 2, 10, QChar(u'0'))
               .arg(Minutes % 60, 2, 10, QChar(u'0'));
}

QString CommandOutcomeText(const QString& Noun, const TCommandOutcome& Outcome,
                           std::chrono::milliseconds TimeLimit) {
    using TEnd = TCommandOutcome::TEnd;
    switch (Outcome.End) {
    case TEnd::NotFound:
        return QStringLiteral("%1 niet gevonden: %2").arg(Noun, Outcome.Program);
    case TEnd::NotExecutable:
        return QStringLiteral("%1 kan niet worden gestart (geen uitvoerbaar programma): %2")
            .arg(Noun, Outcome.Program);
    case TEnd::TimedOut:
        return QStringLiteral("%1 %2 was na %3 s nog niet klaar en is gestopt")
            .arg(Noun, Outcome.Program)
            .arg(std::chrono::duration_cast<std::chrono::seconds>(TimeLimit).count());
    case TEnd::Crashed:
        return QStringLiteral("%1 %2 is afgebroken").arg(Noun, Outcome.Program);
    case TEnd::Exited:
        break;
    }
    return QStringLiteral("%1 %2 uitgevoerd, afsluitcode %3")
        .arg(Noun, Outcome.Program)
        .arg(Outcome.ExitCode);
}

TCommandRun::TCommandRun(const QString& Program, const QStringList& Arguments,
                         const QProcessEnvironment& Environment,
                         std::chrono::milliseconds TimeLimit, QObject* Parent)
    : QObject(Parent), FProgram(Program), FProcess(new QProcess(this)) {
    // The caller's variables are added on top of the inherited environment, replacing any of the
    // same name.
    QProcessEnvironment Full = QProcessEnvironment::systemEnvironment();
    Full.insert(Environment);
    FProcess->setProgram(Program);
    FProcess->setArguments(Arguments);
    FProcess->setProcessEnvironment(Full);
    // Its output is not read: it goes where the program's own output goes.
    FProcess->setProcessChannelMode(QProcess::ForwardedChannels);
    FProcess->setStandardInputFile(QProcess::nullDevice());
    // QProcess gives the child back the default for SIGPIPE, which this program ignores.
    FProcess->setChildProcessModifier([] { ::setpgid(0, 0); });
    auto* Limit = new QTimer(this);
    Limit->setSingleShot(true);
    Limit->setInterval(TimeLimit);
    connect(Limit, &QTimer::timeout, this, [this] {
        FTimedOut = true;
        KillGroup(*FProcess);
    });
    // The limit counts from the moment the process started. It never runs for a process that
    // failed to start.
    connect(FProcess, &QProcess::started, Limit, qOverload<>(&QTimer::start));
    connect(FProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError Error) {
        if (Error != QProcess::FailedToStart)
            return;
        // A program named with a slash is checked as given; any other is looked up on PATH. If no
        // file is found the run is NotFound. If a file exists but could not start, the run is
        // NotExecutable, and FProgram becomes the path found.
        const QString Found =
            FProgram.contains(u'/') ? FProgram : QStandardPaths::findExecutable(FProgram);
        if (Found.isEmpty() || !QFileInfo::exists(Found))
            return Finish(TCommandOutcome::TEnd::NotFound);
        FProgram = Found;
        Finish(TCommandOutcome::TEnd::NotExecutable);
    });
    connect(FProcess, &QProcess::finished, this, [this](int Code, QProcess::ExitStatus Status) {
        // FTimedOut is checked first. A process killed at the limit also ends by a signal and
        // would otherwise be reported as Crashed.
        if (FTimedOut)
            Finish(TCommandOutcome::TEnd::TimedOut);
        else if (Status == QProcess::CrashExit)
            Finish(TCommandOutcome::TEnd::Crashed);
        else
            Finish(TCommandOutcome::TEnd::Exited, Code);
    });
}

TCommandRun::~TCommandRun() {
    // Disconnecting first keeps the kill below from reaching the finished and error handlers, so
    // Ended is not emitted during destruction.
    FProcess->disconnect(this);
    if (FProcess->state() == QProcess::NotRunning)
        return;
    KillGroup(*FProcess);
    // Waits at most a second for the killed process to be reaped.
    FProcess->waitForFinished(1000);
}

void TCommandRun::Start() {
    FProcess->start();
}

void TCommandRun::Finish(TCommandOutcome::TEnd End, int ExitCode) {
    if (std::exchange(FEnded, true))
        return;
    emit Ended({End, ExitCode, FProgram});
}

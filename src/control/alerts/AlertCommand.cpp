/*
 * Turns trouble events into runs of the operator's alert command, one at a time. Run splits the
 * command line into a TRun and Queue appends it to FWaiting. StartNext takes the front only while
 * FRunning is null. Start fills the environment and launches a TCommandRun. That run's Ended
 * handler clears FRunning and calls StartNext again, so the queue drains run by run. Ended emits
 * RunEnded for every result, and FailureToReport only for the first failure after a success.
 */
#include "control/alerts/AlertCommand.h"

#include "control/alerts/CommandLine.h"

#include <algorithm>
#include <utility>

TAlertCommand::TAlertCommand(std::chrono::milliseconds TimeLimit, QObject* Parent)
    : QObject(Parent), FTimeLimit(TimeLimit) {}

// Deleting the run goes through TCommandRun's destructor, which disconnects and kills its process
// group, so its Ended handler never runs and no further run starts.
TAlertCommand::~TAlertCommand() {
    delete FRunning;
}

void TAlertCommand::Run(const QString& Command, const TTrouble& Trouble, bool Began) {
    // An instant trouble ends as it begins: its end alone tells it.
    if (Began && TroubleKindNames(Trouble.Kind).Instant)
        return;
    std::optional<QStringList> Words = SplitCommandLine(Command);
    if (!Words) {
        Ended(QStringLiteral("Alarmopdracht ongeldig (aanhalingsteken niet gesloten): %1")
                  .arg(Command),
              true);
        return;
    }
    if (Words->isEmpty())
        return;
    // Program starts empty and is taken from the first word, so Arguments keeps only the words
    // after it.
    TRun Next{{}, std::move(*Words), Trouble, Began};
    Next.Program = Next.Arguments.takeFirst();
    // A short trouble whose begin still waits is told once, by its end, which says both when
    // it began and how long it lasted.
    if (!Began && Trouble.Since.secsTo(Trouble.Until) < HoldTime.count()) {
        const auto Begin = std::find_if(FWaiting.begin(), FWaiting.end(), [&](const TRun& R) {
            return R.Began && R.Trouble.Kind == Trouble.Kind && R.Trouble.Since == Trouble.Since;
        });
        if (Begin != FWaiting.end())
            FWaiting.erase(Begin);
    }
    Queue(std::move(Next));
}

void TAlertCommand::Queue(TRun Run) {
    // Dropping from the front keeps the newest events. FDropReported limits the message to one
    // until StartNext finds the queue empty and clears it.
    if (FWaiting.size() >= QueueLimit) {
        FWaiting.pop_front();
        if (!std::exchange(FDropReported, true))
            Ended(QStringLiteral("Alarmopdracht loopt achter: er wachten meer dan %1 meldingen, "
                                 "de oudste worden overgeslagen")
                      .arg(QueueLimit),
                  true);
    }
    FWaiting.push_back(std::move(Run));
    StartNext();
}

void TAlertCommand::StartNext() {
    if (FRunning)
        return;
    if (FWaiting.empty()) {
        FDropReported = false;
        return;
    }
    // Moved out before pop_front, which destroys the front element.
    const TRun Next = std::move(FWaiting.front());
    FWaiting.pop_front();
    Start(Next);
}

void TAlertCommand::Start(const TRun& Run) {
    const TTrouble& Trouble = Run.Trouble;
    QProcessEnvironment Environment;
    Environment.insert(QStringLiteral("VANTOR_EVENT"),
                       Run.Began ? QStringLiteral("begin") : QStringLiteral("end"));
    Environment.insert(QStringLiteral("VANTOR_KIND"), TroubleKindName(Trouble.Kind));
    Environment.insert(QStringLiteral("VANTOR_SINCE"), IsoWithOffset(Trouble.Since));
    Environment.insert(QStringLiteral("VANTOR_TEXT"),
                       Run.Began ? Trouble.Text : TroubleEndText(Trouble));
    Environment.insert(QStringLiteral("VANTOR_FILE"), Trouble.File);
    auto* Process = new TCommandRun(Run.Program, Run.Arguments, Environment, FTimeLimit, this);
    FRunning = Process;
    // Whichever way the run ends, the next one waiting starts.
    connect(Process, &TCommandRun::Ended, this, [this, Process](const TCommandOutcome& Outcome) {
        FRunning = nullptr;
        Process->deleteLater();
        Ended(CommandOutcomeText(QStringLiteral("Alarmopdracht"), Outcome, FTimeLimit),
              !Outcome.Succeeded());
        StartNext();
    });
    Process->Start();
}

void TAlertCommand::Ended(const QString& Text, bool Failed) {
    emit RunEnded(Text, Failed);
    if (!Failed) {
        FFailureReported = false;
        return;
    }
    // std::exchange returns the old flag, so only the first failure since the last success emits;
    // a success clears the flag above.
    if (!std::exchange(FFailureReported, true))
        emit FailureToReport(Text);
}

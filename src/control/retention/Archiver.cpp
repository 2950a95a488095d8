#include "control/retention/Archiver.h"

#include "base/uConfig.h"
#include "control/alerts/CommandLine.h"

#include <QProcessEnvironment>
#include <algorithm>
#include <optional>
#include <utility>

namespace {

const QString CommandNoun = QStringLiteral("Archiefopdracht");

QString IsoOrEmpty(const QDateTime& Moment) {
    return Moment.isValid() ? IsoWithOffset(Moment) : QString();
}

} // namespace

TArchiver::TArchiver(const TConfig& Settings, std::unique_ptr<TLogData>& Data, TClock Clock,
                     std::chrono::milliseconds TimeLimit, QObject* Parent)
    : QObject(Parent), FSettings(Settings), FData(Data), FClock(std::move(Clock)),
      FTimeLimit(TimeLimit) {
    FPause.setSingleShot(true);
    connect(&FPause, &QTimer::timeout, this, &TArchiver::Wake);
}

TArchiver::~TArchiver() {
    delete FRunning;
}

std::chrono::minutes TArchiver::PauseAfter(int32_t Attempts) {
    std::chrono::minutes Pause = FirstPause;
    for (int32_t N = 1; N < Attempts && Pause < LongestPause; ++N)
        Pause *= 2;
    return std::min(Pause, LongestPause);
}

void TArchiver::Wake() {
    if (FStopped || FRunning)
        return;
    FPause.stop();
    FNextTry = QDateTime();
    if (!FData || !FSettings.ArchiveOn()) {
        SetState(0, {});
        return;
    }
    try {
        Look();
    } catch (const EDatabaseError& E) {
        // A locked or broken database: looked at again after the first pause.
        const QString Text = QStringLiteral("Archiveren: de database kan niet worden gelezen (%1)")
                                 .arg(QString::fromUtf8(E.what()));
        emit RunEnded(Text, QString(), true);
        if (!std::exchange(FFailureReported, true))
            emit FailureToReport(Text);
        FNextTry = FClock().addSecs(std::chrono::seconds(FirstPause).count());
        FPause.start(FirstPause);
    }
}

void TArchiver::Look() {
    TLogData& Data = *FData;
    const QVector<TArchiveWork> Backlog = Data.ArchiveBacklog();
    // The trouble concerns the recording that has failed longest.
    TArchiveFailure Failure;
    for (const TArchiveWork& W : Backlog)
        if (W.FirstFailedAt.isValid() &&
            (!Failure.Since.isValid() || W.FirstFailedAt < Failure.Since))
            Failure = {W.FirstFailedAt, W.Path, W.LastError};
    SetState(static_cast<int>(Backlog.size()), Failure);
    const QDateTime Now = FClock();
    std::optional<QDateTime> Earliest;
    for (const TArchiveWork& W : Backlog) {
        // No pause lasts longer than LongestPause: a try set further ahead was set by a clock
        // that has since been put back, and is due.
        if (!W.NextTryAt.isValid() || W.NextTryAt <= Now ||
            Now.secsTo(W.NextTryAt) > std::chrono::seconds(LongestPause).count())
            return Start(W, Data);
        if (!Earliest || W.NextTryAt < *Earliest)
            Earliest = W.NextTryAt;
    }
    if (!Earliest)
        return;
    FNextTry = *Earliest;
    // A step of the wall clock moves the moment: looked at again within the longest pause.
    const auto Wait = std::chrono::milliseconds(std::clamp<qint64>(
        Now.msecsTo(*Earliest), 1000, std::chrono::milliseconds(LongestPause).count()));
    FPause.start(Wait);
}

void TArchiver::Start(const TArchiveWork& Work, TLogData& Data) {
    std::optional<QStringList> Words = SplitCommandLine(FSettings.ArchiveCommand());
    if (!Words)
        return Ended(Work, &Data, true,
                     QStringLiteral("%1 ongeldig (aanhalingsteken niet gesloten): %2")
                         .arg(CommandNoun, FSettings.ArchiveCommand()));
    const QString Program = Words->takeFirst();
    QProcessEnvironment Environment;
    Environment.insert(QStringLiteral("VANTOR_FILE"), Work.Path);
    Environment.insert(QStringLiteral("VANTOR_SHA256"), Work.Sha256);
    Environment.insert(QStringLiteral("VANTOR_START"), IsoOrEmpty(Work.Start));
    Environment.insert(QStringLiteral("VANTOR_END"), IsoOrEmpty(Work.End));
    FRunning = new TCommandRun(Program, *Words, Environment, FTimeLimit, this);
    TCommandRun* Run = FRunning;
    connect(Run, &TCommandRun::Ended, this,
            [this, Run, Work, Data = &Data](const TCommandOutcome& Outcome) {
                FRunning = nullptr;
                Run->deleteLater();
                Ended(Work, Data, !Outcome.Succeeded(),
                      CommandOutcomeText(CommandNoun, Outcome, FTimeLimit));
            });
    Run->Start();
}

void TArchiver::Ended(const TArchiveWork& Work, TLogData* Data, bool Failed, const QString& Text) {
    emit RunEnded(Text, Work.Path, Failed);
    if (Failed) {
        if (!std::exchange(FFailureReported, true))
            emit FailureToReport(Text);
    } else {
        FFailureReported = false;
    }
    if (FStopped)
        return;
    // The database changed while the command ran: the try counts for neither, and the old
    // database's backlog is looked at when it is used again.
    if (Data == FData.get() && !Store(Work, *Data, Failed, Text)) {
        // Without its outcome the same try would be due again at once: it waits a pause.
        FNextTry = FClock().addSecs(std::chrono::seconds(FirstPause).count());
        FPause.start(FirstPause);
        return;
    }
    // The next look starts from what the database holds, a run at a time; queued so that a try
    // that could not even start never recurses.
    QMetaObject::invokeMethod(this, &TArchiver::Wake, Qt::QueuedConnection);
}

bool TArchiver::Store(const TArchiveWork& Work, TLogData& Data, bool Failed, const QString& Text) {
    const QDateTime Now = FClock();
    try {
        if (!Failed) {
            Data.AddArchiveCopy(Work.RecordingId, Now);
            // The place the copies go to is reachable again: whatever waits goes now.
            Data.MoveArchiveRetries(Now);
            return true;
        }
        TArchiveWork Tried = Work;
        ++Tried.Attempts;
        if (!Tried.FirstFailedAt.isValid())
            Tried.FirstFailedAt = Now;
        Tried.NextTryAt = Now.addSecs(std::chrono::seconds(PauseAfter(Tried.Attempts)).count());
        Tried.LastError = Text;
        Data.SetArchiveRetry(Tried);
        return true;
    } catch (const EDatabaseError& E) {
        emit RunEnded(QStringLiteral("Archiveren: de uitkomst kan niet worden opgeslagen (%1)")
                          .arg(QString::fromUtf8(E.what())),
                      Work.Path, true);
        return false;
    }
}

void TArchiver::Stop() {
    FStopped = true;
    FPause.stop();
    FNextTry = QDateTime();
    delete std::exchange(FRunning, nullptr);
}

void TArchiver::SetState(int Pending, const TArchiveFailure& Failure) {
    if (Pending != FPending) {
        FPending = Pending;
        emit PendingChanged(Pending);
    }
    if (!(Failure == FFailure)) {
        FFailure = Failure;
        emit FailureChanged(Failure);
    }
}

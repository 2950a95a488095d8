/*
 * Runs the retention rules about once per clock hour on a background task. Tick checks whether the
 * hour is due, copies the settings, the database path and the recording in use into a TRunInput,
 * and starts Run through std::async. Run opens its own connection, gives ApplyRetention pages read
 * from the log and a deleter that removes each file and queues its event, and returns a TOutcome.
 * The next Tick, Finish or the destructor collects that outcome through TakeUp, which turns it
 * into one summary line. FStop is the only state shared with the running task, and the task reads
 * it between files.
 */
#include "control/retention/RetentionScheduler.h"

#include "base/uConfig.h"
#include "control/alerts/EventJournal.h"
#include "control/recording/ClockHour.h"
#include "control/recording/StatusText.h"
#include "data/uData.h"

#include <QElapsedTimer>
#include <QStringList>
#include <chrono>
#include <utility>

namespace {

using TOutcome = TRetentionScheduler::TOutcome;

// Everything the run needs, captured by value into the task, so Run reads only this and never
// FSettings or FData from its own thread.
struct TRunInput {
    QString DbPath;
    TRetentionSettings Rules;
    QDateTime Now;
    QString Root;
    QString InUse;
    bool KeepUnarchived;
    TFreeSpaceProbe Probe;
    TRetentionScheduler::TRemover Remove;
};

// One run of the rules on its own connection to the database, off the tick. Its events go
// into the log a batch at a time; a database that refuses them ends the run.
TOutcome Run(const TRunInput& In, const std::atomic<bool>& Stop) {
    TOutcome Outcome;
    QVector<TEventRow> Batch;
    // Batch is declared outside the try because an error while opening, paging or writing leaves
    // in it the deletions whose events were not written, and that count becomes Unrecorded.
    try {
        TLogData Data(In.DbPath, TLogData::TOpen::Existing);
        QElapsedTimer Since;
        Since.start();
        const auto Flush = [&] {
            if (Batch.isEmpty())
                return;
            Data.Events().Write(Batch);
            Batch.clear();
        };
        // A file the remover leaves is neither counted nor logged, and returning false keeps it
        // out of ApplyRetention's Deleted list too.
        const auto Delete = [&](const TRetentionDeletion& Recording) {
            if (!In.Remove(Recording.Path, In.Root))
                return false;
            ++Outcome.Count;
            Outcome.Bytes += Recording.Bytes;
            // Each event is stamped with the run's start plus the time since the run began, so a
            // file deleted 1500 ms into a run that started at 03:05:00.000 gets 03:05:01.500.
            Batch.append(DeletionEvent(Recording, In.Now.addMSecs(Since.elapsed())));
            // Events are written every EventBatch (500) deletions, so a failed write leaves at
            // most one batch unrecorded.
            if (Batch.size() >= TRetentionScheduler::EventBatch)
                Flush();
            return true;
        };
        const auto Pages = [&Data](const TPageStart& After, const QDateTime& Before) {
            return Data.Recordings().LoggedFilesAfter(After, Before, TRetentionScheduler::PageRows);
        };
        // Only LinksLeft is taken from the result, because Delete has already added up the count
        // and the bytes.
        Outcome.LinksLeft = ApplyRetention(Pages, In.Rules, In.Now, In.Root, In.InUse,
                                           In.KeepUnarchived, In.Probe, Delete, &Stop)
                                .LinksLeft;
        // Writes the last, partial batch, which would otherwise never reach the log.
        Flush();
    } catch (const EDatabaseError& E) {
        Outcome.Error = QString::fromUtf8(E.what());
        Outcome.Unrecorded = static_cast<int>(Batch.size());
    }
    return Outcome;
}

// The parts come in a fixed order: deleted, links, error, unrecorded. An empty result means
// nothing worth telling, and then no signal is sent.
QString Summary(const TOutcome& Outcome) {
    QStringList Parts;
    if (Outcome.Count > 0)
        Parts << ControlText::RetentionSummary(Outcome.Count, Outcome.Bytes);
    if (Outcome.LinksLeft > 0)
        Parts << ControlText::RetentionLinksLeft(Outcome.LinksLeft);
    if (!Outcome.Error.isEmpty())
        Parts << ControlText::RetentionBrokenOff(Outcome.Error);
    if (Outcome.Unrecorded > 0)
        Parts << ControlText::RetentionUnrecorded(Outcome.Unrecorded);
    return Parts.join(u' ');
}

} // namespace

TRetentionScheduler::TRetentionScheduler(const TConfig& Settings, std::unique_ptr<TLogData>& Data,
                                         TClock Clock, TFreeSpaceProbe Probe, TRemover Remove,
                                         QObject* Parent)
    : QObject(Parent), FSettings(Settings), FData(Data), FClock(std::move(Clock)),
      FProbe(std::move(Probe)), FRemove(std::move(Remove)) {}

// Stops first so the task ends after its current file, then waits, because the task reads FStop
// through this object.
TRetentionScheduler::~TRetentionScheduler() {
    RequestStop();
    if (FRun)
        FRun->wait();
}

// Before the first run, any moment except minute 0 is due, so start-up runs at once unless it
// falls on the hour switch. After that a run is due once ClockHourOf differs from the last run's
// and the minute has reached RunMinute: after a run at 10:05, 11:04 is not due and 11:05 is.
bool TRetentionScheduler::Due(const QDateTime& Moment) const {
    const QDateTime Local = Moment.toLocalTime();
    const int Minute = Local.time().minute();
    if (!FLastRun)
        return Minute != 0;
    return ClockHourOf(*FLastRun) != ClockHourOf(Moment) && Minute >= RunMinute;
}

void TRetentionScheduler::Tick(const QString& InUse) {
    // A zero wait only polls, so the tick never blocks; a finished task is taken up before
    // deciding whether a new one is due.
    if (FRun && FRun->wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        TakeUp();
    const QDateTime Now = FClock();
    if (FRun || !Due(Now))
        return;
    // Set before the rules are checked, so a tick with no database or with both rules off still
    // counts as this hour's run.
    FLastRun = Now;
    const TRetentionSettings Rules = FSettings.Retention();
    if (!FData || (Rules.KeepDays <= 0 && Rules.MinFreeMB <= 0))
        return;
    // Cleared for each new run so that an earlier stop request does not end this one at its first
    // file.
    FStop = false;
    FRun = std::async(std::launch::async,
                      [this, In = TRunInput{FData->Connection().databaseName(), Rules, Now,
                                            FSettings.RootFolder(), InUse, FSettings.ArchiveOn(),
                                            FProbe, FRemove}] { return Run(In, FStop); });
}

void TRetentionScheduler::RequestStop() {
    FStop = true;
}

void TRetentionScheduler::Finish() {
    if (FRun)
        TakeUp();
}

void TRetentionScheduler::TakeUp() {
    // get() blocks until the task ends, which is how Finish waits. Resetting FRun lets a later
    // tick start the next run.
    const TOutcome Outcome = FRun->get();
    FRun.reset();
    if (const QString Text = Summary(Outcome); !Text.isEmpty())
        emit RunEnded(Text);
}

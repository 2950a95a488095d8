#pragma once

#include "base/uClock.h"
#include "control/alerts/CommandRun.h"
#include "control/alerts/TroubleTracker.h"
#include "data/uData.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <memory>

class TConfig;

// Copies every sealed recording elsewhere with the operator's archive command ([Archive]
// Command): split like the alert command and started directly, never through a shell, with the
// recording in its environment (VANTOR_FILE, VANTOR_SHA256, VANTOR_START, VANTOR_END). Exit code
// 0 means copied, which the log keeps; any other end is a failed try, tried again after a pause
// of one minute that doubles with every failure up to an hour. The work and the tries are read
// from the log each time, so they outlast a restart; one recording at a time, the lowest id
// first. A recording still not copied ArchiveFailingSeconds after its first failed try is
// trouble (see Failure); a copy that succeeds makes every waiting try due at once.
//
// Lives on the user-interface thread; the command runs asynchronously and the database work
// between runs is a few small statements.
class TArchiver : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::minutes FirstPause{1};
    static constexpr std::chrono::minutes LongestPause{60};

    // Works on the database Data points to (none: nothing to do) with the command Settings
    // names; a run still going after TimeLimit is killed with everything it started.
    TArchiver(const TConfig& Settings, std::unique_ptr<TLogData>& Data, TClock Clock,
              std::chrono::milliseconds TimeLimit = std::chrono::minutes(30),
              QObject* Parent = nullptr);
    // Kills a run that still goes on.
    ~TArchiver() override;

    // The pause after the Attempts-th failed try in a row: one minute, doubling, at most an hour.
    static std::chrono::minutes PauseAfter(int32_t Attempts);

    // Looks for work now: a recording was sealed, the settings or the database changed, or a
    // pause ended. Starts the next copy that is due unless one runs; otherwise waits for the
    // earliest try. Never waits itself.
    void Wake();
    // At shutdown, once the recording is finished: a run that goes on is killed (it is tried
    // again at the next start) and nothing starts any more.
    void Stop();

    // Sealed recordings not copied yet, as last read from the log.
    int Pending() const { return FPending; }
    // How copying fails now; Since invalid when nothing waits after a failure.
    const TArchiveFailure& Failure() const { return FFailure; }
    // When the next try is due; invalid while a run goes on or nothing waits.
    QDateTime NextTry() const { return FNextTry; }
    bool Running() const { return FRunning != nullptr; }

signals:
    // A run ended, or a try could not be made: the Dutch text for the events log, the recording,
    // and whether it failed.
    void RunEnded(const QString& Text, const QString& File, bool Failed);
    // A try failed after the last one that succeeded: the operator is told this once.
    void FailureToReport(const QString& Text);
    void FailureChanged(const TArchiveFailure& Failure);
    void PendingChanged(int Pending);

private:
    // Reads the work from the log and starts what is due, or waits for the earliest try; throws
    // EDatabaseError when the log cannot be read.
    void Look();
    void Start(const TArchiveWork& Work, TLogData& Data);
    // Takes up how the try of Work on Data ended: Failed with Text.
    void Ended(const TArchiveWork& Work, TLogData* Data, bool Failed, const QString& Text);
    // Keeps how the try of Work ended in Data; false, and told, when the database refused it.
    bool Store(const TArchiveWork& Work, TLogData& Data, bool Failed, const QString& Text);
    void SetState(int Pending, const TArchiveFailure& Failure);

    const TConfig& FSettings;
    std::unique_ptr<TLogData>& FData;
    TClock FClock;
    std::chrono::milliseconds FTimeLimit;
    TCommandRun* FRunning = nullptr;
    // Fires when the earliest try waiting is due.
    QTimer FPause;
    QDateTime FNextTry;
    int FPending = 0;
    TArchiveFailure FFailure;
    bool FStopped = false;
    bool FFailureReported = false;
};

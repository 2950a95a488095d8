#pragma once

#include "base/uClock.h"
#include "base/uTypes.h"
#include "control/alerts/Trouble.h"
#include "control/alerts/TroubleTracker.h"
#include "control/evidence/Coverage.h"
#include "control/recording/ClockWatch.h"
#include "control/recording/ContinuityLedger.h"
#include "control/recording/FileLife.h"
#include "control/recording/FreeSpacePolicy.h"
#include "control/recording/HourRule.h"
#include "control/recording/RecordingLog.h"
#include "control/recording/RetryPolicy.h"
#include "control/recording/StartAttempt.h"
#include "control/recording/StatusBoard.h"
#include "control/recording/StatusText.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>

struct TCutDone;
struct TFileTimes;
struct TRecorderSnapshot;
class TConfig;
class TLogData;
class TRecorder;

// A change of settings made as one step: Apply puts the new values in place, Commit makes
// them last (saves the settings file), and Revert undoes Apply when Apply or Commit failed.
struct TSettingsChange {
    std::function<void()> Apply;
    std::function<void()> Commit;
    std::function<void()> Revert;
};

// Runs Apply and Commit; when either throws, runs Revert and throws on.
void RunSettingsChange(const TSettingsChange& Change);

// The recording controller: starts and stops recordings at hour boundaries as the weekly
// schedule says, by hand, and at start-up, and retries what does not run; numbers and names the
// files. It owns the recorder, and its parts: the life of the file (TFileLife, which logs
// every recording in the database the session holds, when there is one), the hour rule's memory
// (THourRule), the continuity ledger (TContinuityLedger) and the status board (TStatusBoard)
// the views draw. The methods here are the entry points; the parts do the work.
//
// Every method runs on the thread of the event loop (with or without a window). The start-up
// and a retry open the device and start on a start thread, which the ticks take up; until
// then the controller touches the recorder only to set its silence level. Errors of the database
// and of the file layer are not caught: they end the operation and reach the caller (the standard
// error report).
class TRecordingController : public QObject {
    Q_OBJECT
public:
    // Works on Settings and on the database Data holds (empty: none open), which a hand-over
    // may replace; reads time from Clock, the passing of time from Elapsed (empty: the one that
    // goes with Clock) and free space from Probe.
    TRecordingController(TConfig& Settings, std::unique_ptr<TLogData>& Data,
                         TClock Clock = SystemNow, TFreeSpaceProbe Probe = VolumeFreeBytes,
                         TElapsedClock Elapsed = {});
    ~TRecordingController() override;

    // The start-up sequence after the database was opened: creates the recorder, repairs the
    // recordings an earlier run left cut short, takes the current hour as handled, and checks
    // the device and starts the scheduled recording of that hour (when there is one and
    // automatic recording is on) on a thread of its own, retrying it while the device does
    // not answer; then ticks once. When the device answers at once, its texts and recording
    // are there on return, else a later tick takes them up. A file error of that start is
    // thrown by the tick that takes it up.
    void Startup();
    // Before Startup: this run records nothing at all (another copy records in this folder).
    // Reason stays in the information line and answers the menu's start; the clock, the free
    // space and the log keep working.
    void RecordNothing(const QString& Reason) { FRecordsNothing = Reason; }
    bool RecordsNothing() const { return !FRecordsNothing.isEmpty(); }
    // The end of the run: stops a running recording (its duration is logged) and releases the
    // recorder, the capture device and the sound library. Ticks do nothing afterwards.
    void Shutdown();

    // The clock tick, four times a second: date, time, free space, a failed write, the hour
    // rule, a capture that died (stopped and logged at once, then retried every
    // RetrySeconds within the hour), the trouble status, and log writes the database refused
    // (tried again every RetrySeconds).
    void TimerClockTimer();
    // The hour rule: at the first tick in another clock hour than the last one acted on (at
    // the hour, or after the clock stepped or the machine slept across it), the running
    // recording stops and the hour's scheduled one starts. A scheduled start that fails is
    // retried within the hour; on a volume with almost no room left, once room is made.
    void CheckHourTrigger(const QDateTime& Moment, int64_t FreeBytes);
    bool FindScheduledPreset(const QDateTime& Moment, TPreset& P);
    // Free space for recordings on the root folder's volume (or on the volume of its nearest
    // existing parent) in bytes; -1 when it cannot be read.
    int64_t FreeSpaceBytes() const;
    // FreeSpaceBytes as the tick at Moment needs it: read anew once a second.
    int64_t FreeSpaceAt(const QDateTime& Moment);
    // The free space below which the operator is warned: one hour of the running preset, and
    // never less than 1 GiB.
    int64_t FreeSpaceNeeded() const;
    static constexpr int RetrySeconds = TRetryPolicy::RetrySeconds;
    // The recording thread's cut at the next hour is prepared this long before it.
    static constexpr int CutLeadSeconds = TFileLife::CutLeadSeconds;
    // A capture that brings no audio for this long counts as lost: stopped, logged and
    // retried. Shorter times without audio are trouble of their own.
    static constexpr double SilenceLostSeconds = 10;

    void StartRecording(const TPreset& P, const QDateTime& StartedAt, const QString& Source);
    void StopRecording();
    int32_t NextRecNumber(const QDateTime& Moment);
    void CheckDevice();
    // The controller's state lines; InfoText weighs as Weight.
    void SetStatus(const QString& FileText, const QString& InfoText, const QString& SourceText,
                   TInfoWeight Weight = TInfoWeight::Notice);
    // A notice in the information line, unless trouble stands there; the file and source lines
    // stay.
    void ShowInfo(const QString& Text);
    // How copying the recordings elsewhere fails now; the trouble it makes follows the ticks.
    void SetArchiveFailure(const TArchiveFailure& Failure) { FArchiveFailure = Failure; }
    void UpdateRecordingState();

    // The menu's manual start and stop.
    void ManualStart();
    void ManualStop();

    // Whether a recording runs.
    bool IsRecording() const;
    // Whether a recording is wanted in this hour but its capture does not run (it died, or it
    // would not start): the controller retries it every RetrySeconds.
    bool RetryPending() const { return FHourRule.Retry().has_value(); }
    // Whether the recording thread's cut at the next hour is prepared and not yet taken up.
    bool CutPending() const { return FFile.CutPending(); }
    // Makes Change under a running recording (another capture device, another database) as
    // one step. The running recording's duration is logged where it was logged first; when
    // that fails, nothing changes, the recording goes on and the error propagates. Otherwise
    // the recording is stopped, Change is run, and the same preset starts again at once, for
    // the current moment, with the same source text (numbered and logged in the database then
    // in use). When Change fails it is reverted, the recording starts again as it was, and
    // the error propagates. A restart that does not start is retried within the hour.
    // Without a running recording only Change runs.
    void RestartRecording(const TSettingsChange& Change);

    bool DeviceOK() const { return FDeviceOK; }
    // The log ticket of the running recording; 0 when none runs.
    int64_t CurrentTicket() const { return FFile.Ticket(); }
    // Log writes the database refused, kept and tried again.
    const TRecordingLog& Log() const { return FLog; }
    const TPreset& CurrentPreset() const { return FFile.Preset(); }
    const TControlStatus& Status() const { return FBoard.Status(); }
    // The recorder; null before Startup and after Shutdown.
    const TRecorder* Recorder() const { return FRecorder.get(); }
    // The free bytes on the recording volume as the tick last read them; -1 when unknown.
    int64_t LastFreeBytes() const { return FLastFreeBytes; }
    // The latest peak levels of a running recording; false (and 0.0) when none runs.
    bool GetLevels(float& L, float& R) const;

signals:
    // The three status lines changed.
    void StatusLinesChanged();
    // The format label or the enabling of start and stop changed.
    void RecordingStateChanged();
    // Date, time and free space were refreshed (every tick).
    void ClockChanged();
    // A warning the operator must acknowledge (the menu's start without presets).
    void WarningRaised(const QString& Text);
    // The trouble text or the low free space flag changed.
    void TroubleChanged();
    // Trouble of a kind began, or the trouble of that kind ended; decided in one place, at
    // the clock tick, after the status shows it.
    void TroubleBegan(const TTrouble& Trouble);
    void TroubleEnded(const TTrouble& Trouble);
    // The start-up repaired what an earlier run left cut short, or failed to: the text the
    // information line shows.
    void Repaired(const QString& Text);
    // A recording started (its file, preset and source), or stopped (with the length logged).
    void RecordingStarted(const TRecordingEvent& Recording);
    void RecordingStopped(const TRecordingEvent& Recording);
    // The wall clock stepped between two ticks.
    void ClockStepped(const TClockStep& Step);
    // An hour ended and its coverage was read from the log: emitted once per clock hour the
    // program saw end.
    void HourAccounted(const TCoverageHour& Hour);

private:
    // StartRecording without the status of a failure: true when the recording runs. FullPath
    // is set to the file it records into (or tried to).
    bool BeginRecording(const TPreset& P, const QDateTime& StartedAt, const QString& Source,
                        QString& FullPath);
    // StopRecording for the automatic paths: an error of logging the duration is handed back
    // instead of thrown, so that what follows the stop (the next start, the retry) still
    // happens; the caller throws it afterwards.
    std::exception_ptr StopRecordingKeepingError();
    // StartRecording for the scheduled starts: a file error is handed back instead of thrown,
    // so that the caller can plan the retry first.
    std::exception_ptr StartRecordingKeepingFileError(const TPreset& P, const QDateTime& StartedAt,
                                                      const QString& Source);
    // Tries the log writes the database refused, every RetrySeconds; tells the information
    // line when the log falls behind and when it caught up.
    void FlushLog(const QDateTime& Moment);
    // In the last CutLeadSeconds of an hour, prepares the recording thread's cut at the next
    // hour: into the next hour's scheduled recording when it captures as the running one does,
    // else the file just ends there. The recording thread then never waits for the database
    // or the schedule at the hour.
    void PrepareHourCut(const QDateTime& Moment);
    // Some seconds after an hour ended, once its rows are written: reads its coverage, tells
    // it, and raises the trouble of an hour with too much missing.
    void AccountEndedHour(const QDateTime& Moment);
    // Stops and logs a recording whose capture died, and schedules its retry.
    void CheckCapture(const QDateTime& Moment, const TRecorderSnapshot& Recorded);
    // Stops and logs a recording whose writes failed on a volume that is (nearly) full, and
    // schedules its retry for when room is made again.
    void CheckVolumeFull(const QDateTime& Moment, int64_t FreeBytes,
                         const TRecorderSnapshot& Recorded);
    void RetryRecording(const QDateTime& Moment, int64_t FreeBytes);
    // Stops and logs the running recording, plans its retry and shows InfoText in its place;
    // an error of logging the duration is thrown last.
    void StopForRetry(const QDateTime& Moment, int64_t AwaitFreeBytes, const QString& InfoText,
                      TGapCause Cause);
    void CheckFreeSpace(int64_t FreeBytes);
    // Works out the trouble in force, updates the status and raises the events of the kinds
    // that ended or began.
    void UpdateTrouble(const QDateTime& Moment, const TRecorderSnapshot& Recorded);
    // A file began: the status lines show it.
    void ShowStarted(const TRecordingEvent& Recording);

    // What the start-up adds to its start: whether a recording is scheduled (else only the
    // device is opened), and the repair's text.
    struct TStartupStart {
        bool Scheduled = false;
        QString Repaired;
    };
    // A start running on a thread of its own: a retry's, or the start-up's.
    struct TPendingStart {
        TWantedStart Wanted;
        std::future<TStartAttempt> Result;
        std::optional<TStartupStart> Startup;
    };
    // How long a tick (or the start-up) waits for a start before it takes the result up later.
    static constexpr std::chrono::milliseconds StartWait{200};
    // Logs and shows a start that ran; throws its file error; false when it did not start.
    bool CompleteStart(const TStartAttempt& Attempt, const TWantedStart& Wanted);
    // The start-up's texts, its recording (or the retry of it) and the repair's text, once
    // its device check and start came back; a file error is kept for the tick to throw.
    void FinishStartup(const TStartAttempt& Attempt, const TWantedStart& Wanted,
                       const TStartupStart& Startup);
    // Takes up the pending start once it is done, waiting up to Wait for it.
    void FinishPendingStart(std::chrono::milliseconds Wait);
    // Everything else that uses the recorder waits for a pending start first.
    void WaitForPendingStart();
    // Repairs what an earlier run left cut short and returns the information line's text.
    QString RepairInterrupted();

    TConfig& FSettings;
    std::unique_ptr<TLogData>& FData;
    TClock FClock;
    TElapsedClock FElapsed;
    TFreeSpaceProbe FProbe;
    TRecordingLog FLog;
    QDateTime FLogTried; // when kept log writes were last tried
    int64_t FLastFreeBytes = -1;
    QDateTime FFreeSpaceRead; // when FLastFreeBytes was read
    std::unique_ptr<TRecorder> FRecorder;
    bool FDeviceOK = false;
    QString FRecordsNothing;
    // Why the last start could not make its file or folder; empty once a recording runs.
    QString FStartFileError;
    std::optional<TPendingStart> FPendingStart;
    // A file error of the start-up's start, thrown by the tick that took it up.
    std::exception_ptr FStartupError;
    TTroubleTracker FTroubles;
    bool FFreeSpaceWarned = false;
    TArchiveFailure FArchiveFailure;
    TStatusBoard FBoard;
    TContinuityLedger FLedger;
    THourRule FHourRule;
    TFileLife FFile;
};

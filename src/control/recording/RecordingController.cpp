/*
 * Drives recording from the clock tick. The hour rule says what is due, the file life starts, cuts
 * and stops files, the ledger accounts for missing audio, and the status board shows the result.
 * Startup makes the recorder and opens the device, with any scheduled start, on a thread of its
 * own. Each tick first takes up such a pending start, then reads the clock and free space, arms or
 * settles the hour cut, and checks capture, room, retries, troubles and the log in that order.
 * While a start is pending IsRecording is false, and every stop or start waits for it.
 */
#include "control/recording/RecordingController.h"

#include "audio/uRecorder.h"
#include "base/uConfig.h"
#include "control/alerts/HourCheck.h"
#include "control/recording/RecordingNames.h"
#include "control/recording/RecordingRepair.h"
#include "control/recording/StartAttempt.h"
#include "data/uData.h"

#include <QFileInfo>
#include <chrono>
#include <cmath>
#include <exception>
#include <future>
#include <optional>
#include <utility>

namespace {

// The first moment of the clock hour after Moment's.
QDateTime NextHourStart(const QDateTime& Moment) {
    // For example, 13:42:07 gives 14:00:00 of the same day.
    return QDateTime::fromMSecsSinceEpoch(::NextHourStart(Moment.toMSecsSinceEpoch()));
}

} // namespace

// Without an elapsed clock, one is derived from the wall clock. The file life holds a reference to
// FRecorder, still null here, and keeps its note beside the settings file.
TRecordingController::TRecordingController(TConfig& Settings, std::unique_ptr<TLogData>& Data,
                                           TClock Clock, TFreeSpaceProbe Probe,
                                           TElapsedClock Elapsed)
    : FSettings(Settings), FData(Data), FClock(std::move(Clock)),
      FElapsed(Elapsed ? std::move(Elapsed) : ElapsedClockOf(FClock)), FProbe(std::move(Probe)),
      FLog(Data), FLedger(FLog, Data, FClock, FElapsed), FHourRule(Data),
      FFile(FRecorder, FLog, FLedger, FClock, FElapsed,
            QFileInfo(Settings.IniPath()).absolutePath()) {
    // The board's signals are forwarded as the controller's own. A started file goes through
    // ShowStarted so that the status is set first; a stopped one is forwarded as it is.
    connect(&FBoard, &TStatusBoard::StatusLinesChanged, this,
            &TRecordingController::StatusLinesChanged);
    connect(&FBoard, &TStatusBoard::RecordingStateChanged, this,
            &TRecordingController::RecordingStateChanged);
    connect(&FBoard, &TStatusBoard::ClockChanged, this, &TRecordingController::ClockChanged);
    connect(&FBoard, &TStatusBoard::TroubleChanged, this, &TRecordingController::TroubleChanged);
    connect(&FFile, &TFileLife::Started, this, &TRecordingController::ShowStarted);
    connect(&FFile, &TFileLife::Stopped, this, &TRecordingController::RecordingStopped);
}

TRecordingController::~TRecordingController() = default;

void TRecordingController::Startup() {
    // A new run drops any handled hour and any retry before the recorder is made.
    FHourRule.Reset();
    FRecorder = std::make_unique<TRecorder>(FClock);
    // With nothing to record, the current hour is still marked handled so that the first tick does
    // not act on it.
    if (RecordsNothing()) {
        FHourRule.Handled(FClock());
        UpdateRecordingState();
        SetStatus(QString(), FRecordsNothing, QString());
        TimerClockTimer();
        return;
    }
    // Before anything of this run is recorded, so that its own file is never touched.
    const QString Repaired = RepairInterrupted();
    FLedger.WatchClock(false); // the clock's state goes with the first recording's start

    UpdateRecordingState();
    const QDateTime Now = FClock();
    // Marked handled before the schedule is read: the start below covers this hour, and a tick
    // acts again only once the hour changes.
    FHourRule.Handled(Now);
    TPreset P;
    // Scheduled only with automatic recording on and a preset in this hour's cell; only then is a
    // number taken, otherwise it is 0.
    const bool Scheduled = FSettings.AutoRecord() && FindScheduledPreset(Now, P);
    // The device is opened, and the scheduled recording started, on a thread of its own: a
    // sound server that hangs must hold up neither the window nor the clock.
    const TWantedStart Wanted{P, Now, ControlText::ByClock, Scheduled ? NextRecNumber(Now) : 0};
    // The thread gets copies and the raw recorder; Shutdown waits for the future before the
    // recorder is reset.
    FPendingStart.emplace(TPendingStart{
        Wanted,
        std::async(std::launch::async,
                   [Recorder = FRecorder.get(), Device = ChosenDevice(FSettings), Scheduled, P,
                    Folder = RecordingFolder(FSettings.RootFolder(), Now),
                    Name = RecordingFileName(Now, Wanted.Number, P.Format)] {
                       // Without a scheduled preset only the device is opened, so that its state
                       // is known to the status lines and to later starts.
                       if (Scheduled)
                           return AttemptStart(*Recorder, false, Device, P, Folder, Name);
                       TStartAttempt DeviceOnly;
                       DeviceOnly.DeviceOK = Recorder->InitDevice(Device);
                       return DeviceOnly;
                   }),
        TStartupStart{Scheduled, Repaired}});
    // Waits up to StartWait. A start that is still running then is taken up by a later tick's
    // poll, and FinishStartup runs from there.
    FinishPendingStart(StartWait);
    TimerClockTimer();
}

void TRecordingController::FinishStartup(const TStartAttempt& Attempt, const TWantedStart& Wanted,
                                         const TStartupStart& Startup) {
    FDeviceOK = Attempt.DeviceOK;
    // Without a device the check's own texts stay up: they tell the operator what to do.
    if (FDeviceOK)
        SetStatus(QString(), FData ? ControlText::Ready : ControlText::NoDatabase,
                  ControlText::WaitClock);
    else
        SetStatus(QString(), ControlText::DeviceUnavailable(FSettings.RecordDeviceName()),
                  ControlText::ChooseDevice);
    if (Startup.Scheduled) {
        // A file error is kept instead of thrown and comes back at the end of TimerClockTimer,
        // after the retry below is planned.
        try {
            if (FDeviceOK && !CompleteStart(Attempt, Wanted))
                SetStatus(Attempt.FullPath, ControlText::StartFailed(Attempt.StartError),
                          Wanted.Source, TInfoWeight::Trouble);
        } catch (const EFileError&) {
            FStartupError = std::current_exception();
        }
        // Any failure, a missing device or a file error included, leaves a retry for this hour
        // that awaits no room.
        if (!IsRecording())
            FHourRule.PlanRetry(Wanted.Preset, Wanted.Source, Wanted.StartedAt, 0);
    }
    if (!Startup.Repaired.isEmpty()) {
        ShowInfo(Startup.Repaired);
        emit Repaired(Startup.Repaired);
    }
}

QString TRecordingController::RepairInterrupted() {
    // Without a database nothing is repaired, and the empty text makes FinishStartup show nothing.
    if (!FData)
        return {};
    QStringList Repaired;
    try {
        FFile.RemoveLeftBehind(*FData);
        Repaired = RepairInterruptedRecordings(*FData, FClock());
    } catch (const std::exception& E) {
        // A failed repair must not keep this run from recording.
        return ControlText::RepairFailed(QString::fromUtf8(E.what()));
    }
    // Only file names, not folders, go into the text shown.
    QStringList Names;
    for (const QString& Path : Repaired)
        Names << QFileInfo(Path).fileName();
    return ControlText::Repaired(Names);
}

void TRecordingController::Shutdown() {
    // A start still on its thread is taken up first, so that the stop below sees and ends it.
    WaitForPendingStart();
    // No recorder means Startup never ran or Shutdown already did; a second call does nothing.
    if (!FRecorder)
        return;
    StopRecording();
    FLedger.RunEnded(FClock());
    FHourRule.ForgetRetry();
    // Once the recorder is gone, later ticks return at once.
    FRecorder.reset();
    // The log's last chance, waiting for a lock as long as the database says.
    if (!FLog.Flush(TBusyWait::Unchanged))
        throw EDatabaseError(FLog.LastError().toStdString());
}

void TRecordingController::TimerClockTimer() {
    if (!FRecorder)
        return;
    // A zero wait only polls: a start that finished on its thread is completed here, before
    // anything reads IsRecording.
    FinishPendingStart(std::chrono::milliseconds(0));
    const TAlarmSettings& Alarm = FSettings.Alarm();
    // Read every tick so that a changed alarm setting applies at once; a silence time of 0 turns
    // the level check off.
    FRecorder->SetSilenceLevel(Alarm.SilenceSeconds > 0 ? std::optional(Alarm.SilenceLevel)
                                                        : std::nullopt);
    const QDateTime T = FClock();
    const int64_t FreeBytes = FreeSpaceAt(T);
    FBoard.ShowClock(T, FreeBytes);
    // WatchClock is told whether a recording runs, and any step it reports is emitted.
    if (const std::optional<TClockStep> Step = FLedger.WatchClock(IsRecording()))
        emit ClockStepped(*Step);
    FHourRule.ReadNextHourAhead(T);
    // Runs before the hour check: the cut is armed in the last CutLeadSeconds of an hour and
    // settled by CheckHourTrigger once the hour has come.
    PrepareHourCut(T);
    const std::optional<TClockHour> Handled = FHourRule.HandledHour();
    CheckHourTrigger(T, FreeBytes);
    // A changed handled hour means an hour was just acted on, and the ledger closes the hour
    // before T's. For example, T at 14:00:00.25 gives 15:00 minus two hours, which is 13:00.
    if (Handled && FHourRule.HandledHour() != Handled)
        FLedger.HourEnded(NextHourStart(T).addSecs(-2 * 3600));
    // What the recorder tells is read once a tick; the steps below look at IsRecording()
    // afresh, since one of them may have stopped the recording.
    const TRecorderSnapshot Recorded = IsRecording() ? FRecorder->Snapshot() : TRecorderSnapshot{};
    if (IsRecording()) {
        FLedger.AudioCame(FRecorder->FirstFrameTime());
        FBoard.ShowWriteError(Recorded.WriteError);
    }
    if (Recorded.Recording)
        FLedger.NoteDropped(T, Recorded.DroppedSeconds);
    // A lost capture or a full volume stops first, so that the retry, the free-space text and the
    // troubles see the stop in the same tick.
    CheckCapture(T, Recorded);
    CheckVolumeFull(T, FreeBytes, Recorded);
    RetryRecording(T, FreeBytes);
    CheckFreeSpace(FreeBytes);
    UpdateTrouble(T, Recorded);
    FlushLog(T);
    AccountEndedHour(T);
    // The start-up's file error reaches the operator once, after its retry was planned.
    if (FStartupError)
        std::rethrow_exception(std::exchange(FStartupError, nullptr));
}

void TRecordingController::CheckCapture(const QDateTime& Moment,
                                        const TRecorderSnapshot& Recorded) {
    // A capture whose sound server hangs stays open but brings nothing: after a while it
    // counts as lost, like one whose server went away.
    if (!IsRecording() ||
        (Recorded.CaptureAlive && Recorded.SecondsWithoutAudio < SilenceLostSeconds))
        return;
    // The retry awaits no room and is limited to the hour of Moment.
    StopForRetry(Moment, 0, ControlText::CaptureLost(Moment, RetrySeconds), TGapCause::Capture);
}

void TRecordingController::CheckVolumeFull(const QDateTime& Moment, int64_t FreeBytes,
                                           const TRecorderSnapshot& Recorded) {
    // A write that failed with plenty of room left has another cause; that recording is kept
    // as it is until the hour ends, instead of being restarted into the same failure.
    if (!IsRecording() || Recorded.WriteError.isEmpty() ||
        !FreeSpace::Low(FreeBytes, FreeSpaceNeeded()))
        return;
    // With 10 MiB free when the writes failed, the retry waits for 74 MiB.
    const int64_t Awaited = FreeBytes + FreeSpace::ResumeBytes;
    StopForRetry(Moment, Awaited, ControlText::VolumeFull(Moment, Awaited), TGapCause::VolumeFull);
}

void TRecordingController::StopForRetry(const QDateTime& Moment, int64_t AwaitFreeBytes,
                                        const QString& InfoText, TGapCause Cause) {
    // Preset, source and file text are read before the stop, for the retry and the status lines
    // written after it.
    const TPreset P = FFile.Preset();
    const QString Source = FFile.Source();
    const QString File = Status().FileText;
    // A failure to log the stop is held so that the gap and the retry are still noted, and is
    // thrown afterwards.
    const std::exception_ptr LogError = StopRecordingKeepingError();
    FLedger.OpenGapAfterAudio(Cause, Moment);
    FHourRule.PlanRetry(P, Source, Moment, AwaitFreeBytes);
    SetStatus(File, InfoText, Source, TInfoWeight::Trouble);
    if (LogError)
        std::rethrow_exception(LogError);
}

// Only file errors are returned; any other exception passes through.
std::exception_ptr TRecordingController::StartRecordingKeepingFileError(const TPreset& P,
                                                                        const QDateTime& StartedAt,
                                                                        const QString& Source) {
    try {
        StartRecording(P, StartedAt, Source);
    } catch (const EFileError&) {
        return std::current_exception();
    }
    return nullptr;
}

// Catches everything, so that callers can finish their own steps before rethrowing.
std::exception_ptr TRecordingController::StopRecordingKeepingError() {
    try {
        StopRecording();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

void TRecordingController::RetryRecording(const QDateTime& Moment, int64_t FreeBytes) {
    // RetryDue counts the try as made once it answers true.
    if (IsRecording() || FPendingStart || !FHourRule.RetryDue(Moment, FreeBytes))
        return;
    // A sound server that hangs would hold this thread up to its time limit: the device is
    // opened (when it was lost) and the capture started on a thread of its own, and the
    // ticks take the result up once it is there. The texts of the loss stay up meanwhile.
    const TWantedStart Wanted{FHourRule.Retry()->Preset(), Moment, FHourRule.Retry()->Source(),
                              NextRecNumber(Moment)};
    // The write error of the stopped file is dropped before the new try.
    FBoard.ForgetWriteError();
    // The number, folder and name are taken here on the tick thread; only the device and the
    // capture run on the other thread.
    FPendingStart.emplace(TPendingStart{
        Wanted,
        std::async(std::launch::async,
                   [Recorder = FRecorder.get(), DeviceOK = FDeviceOK,
                    Device = ChosenDevice(FSettings), P = Wanted.Preset,
                    Folder = RecordingFolder(FSettings.RootFolder(), Moment),
                    Name = RecordingFileName(Moment, Wanted.Number, Wanted.Preset.Format)] {
                       return AttemptStart(*Recorder, DeviceOK, Device, P, Folder, Name);
                   }),
        std::nullopt});
    // Waits StartWait for a quick answer; otherwise the ticks take it up later.
    FinishPendingStart(StartWait);
}

void TRecordingController::CheckFreeSpace(int64_t FreeBytes) {
    const bool Low = FreeSpace::Low(FreeBytes, FreeSpaceNeeded());
    FBoard.ShowFreeSpaceLow(Low);
    // A stop for lack of room says more than the warning would.
    if (Low && !FFreeSpaceWarned && Status().TroubleText.isEmpty() && !RetryPending()) {
        // The flag keeps the warning to once for each spell of low room; CompleteStart clears it
        // so that a new recording may warn again.
        FFreeSpaceWarned = true;
        FBoard.SetInfo(ControlText::LowSpace(FreeSpaceNeeded()));
    } else if (!Low && FFreeSpaceWarned) {
        FFreeSpaceWarned = false;
        // Back above the need: while recording, the format line replaces the warning.
        if (IsRecording())
            FBoard.SetInfo(ControlText::FormatLine(FFile.Preset()));
    }
}

void TRecordingController::UpdateTrouble(const QDateTime& Moment,
                                         const TRecorderSnapshot& Recorded) {
    // The signs come from the tick's single snapshot and from the retry, board and clock states;
    // the tracker compares them with the last update.
    const bool Recording = IsRecording();
    TTroubleSigns Signs;
    Signs.Recording = Recording;
    const std::optional<TRetryPolicy>& Retry = FHourRule.Retry();
    Signs.RetryPending = Retry.has_value();
    Signs.WaitsForRoom = Retry && Retry->WaitsForRoom();
    Signs.StartFileFails = Retry && !FStartFileError.isEmpty();
    Signs.WritesFail = Recording && !Recorded.WriteError.isEmpty();
    Signs.DroppedSeconds = Recorded.DroppedSeconds;
    Signs.SecondsWithoutAudio = Recorded.SecondsWithoutAudio;
    Signs.SilentSeconds = Recorded.SilentSeconds;
    Signs.SilenceLimit = FSettings.Alarm().SilenceSeconds;
    Signs.FreeSpaceLow = Status().FreeSpaceLow;
    Signs.FreeSpaceNeeded = FreeSpaceNeeded();
    Signs.File = Status().FileText;
    const TClockWatch& Clock = FLedger.Clock();
    Signs.ClockUnsyncedSeconds = Clock.UnsyncedSeconds();
    Signs.ClockUnsyncedLimit = FSettings.Alarm().ClockUnsyncedMinutes * 60;
    Signs.ClockMaxErrorMicroseconds = Clock.Current() ? Clock.Current()->MaxErrorMicroseconds : 0;
    Signs.Archive = FArchiveFailure;
    const TTroubleTracker::TChange Change = FTroubles.Update(Moment, Signs);
    FBoard.ShowTrouble(FTroubles.Text());
    // Ended troubles are emitted before those that began.
    for (const TTrouble& T : Change.Ended)
        emit TroubleEnded(T);
    for (const TTrouble& T : Change.Began)
        emit TroubleBegan(T);
}

void TRecordingController::CheckHourTrigger(const QDateTime& Moment, int64_t FreeBytes) {
    // Nothing happens until the clock is in another hour than the one handled.
    if (!FHourRule.Due(Moment))
        return;
    std::optional<TGapCause> GapCause;
    // An armed cut is settled first; its outcome decides whether the hour needs a stop and a start
    // at all.
    if (FFile.CutPending()) {
        const TFileLife::TCutOutcome Outcome = FFile.SettleCut(Moment, ClockHourOf(Moment));
        // Waiting leaves the hour unhandled, so the next tick settles the cut again.
        if (Outcome == TFileLife::TCutOutcome::Waiting)
            return;
        // The file stopped at the cut, so the recording state is shown again before the start
        // below.
        if (Outcome == TFileLife::TCutOutcome::Ended)
            UpdateRecordingState();
        if (Outcome == TFileLife::TCutOutcome::WentOn) {
            // The recording went on into the next file: the hour is done with no stop, start or
            // gap.
            FHourRule.Handled(Moment);
            FHourRule.ForgetRetry();
            return;
        }
        // A file that ended at the cut starts a capture of its own; one taken back lost the
        // audio that did not come through.
        GapCause =
            Outcome == TFileLife::TCutOutcome::Ended ? TGapCause::FormatChange : TGapCause::Capture;
    }
    // Handled before the stop and the start, so that an exception below does not make the next
    // tick act on this hour again.
    FHourRule.Handled(Moment);
    if (RecordsNothing())
        return;
    const TPreset Ended = FFile.Preset();
    const bool WasRecording = IsRecording();
    // Read before the stop, since the write error belongs to the file being ended.
    const bool WriteFailed = WasRecording && !FRecorder->WriteError().isEmpty();
    const std::exception_ptr LogError = StopRecordingKeepingError();
    // A retry of the ended hour does not carry over; the new hour plans its own.
    FHourRule.ForgetRetry();
    TPreset P;
    std::exception_ptr StartError;
    if (FSettings.AutoRecord() && FindScheduledPreset(Moment, P)) {
        // A cause set by the cut stands; otherwise GapAtHour decides, and only when something was
        // recording.
        if (WasRecording && !GapCause)
            GapCause = THourRule::GapAtHour(WriteFailed, Ended, P);
        if (GapCause)
            FLedger.OpenGapAfterAudio(*GapCause);
        StartError = StartRecordingKeepingFileError(P, Moment, ControlText::ByClock);
        // On a volume with almost no room left, the retry waits for room to be made.
        if (!IsRecording()) {
            // The new hour opens with a gap: Write when the file could not be made, Capture
            // otherwise.
            FLedger.OpenGap(Moment, StartError ? TGapCause::Write : TGapCause::Capture);
            // With 20 MiB free the retry waits for 84 MiB; with 5 GiB free it waits for nothing.
            FHourRule.PlanRetry(P, ControlText::ByClock, Moment,
                                FreeSpace::AwaitedForStart(FreeBytes));
        }
    } else {
        SetStatus(QString(), FData ? ControlText::NothingScheduled : ControlText::NoDatabase,
                  ControlText::WaitNextHour);
    }
    // When both failed, only the start's error is thrown.
    if (StartError)
        std::rethrow_exception(StartError);
    if (LogError)
        std::rethrow_exception(LogError);
}

void TRecordingController::PrepareHourCut(const QDateTime& Moment) {
    // An armed cut is only checked for going stale until it is taken up or taken back.
    if (FFile.CutPending()) {
        FFile.TakeBackStaleCut(Moment, FSettings.AutoRecord(), FSettings.RootFolder());
        return;
    }
    // Only a running recording is cut, and not while nothing may be recorded.
    if (!IsRecording() || RecordsNothing())
        return;
    const QDateTime At = NextHourStart(Moment);
    // 13:59:51.5 is 8500 ms ahead and arms; 13:59:49 is 11000 ms ahead and waits.
    if (Moment.msecsTo(At) > CutLeadSeconds * 1000)
        return;
    TPreset P;
    bool GoesOn = false;
    // The recording goes on into a next file only when the next hour is scheduled with the same
    // sample rate and channel count; otherwise the file ends at the hour.
    try {
        const TPreset& Running = FFile.Preset();
        GoesOn = FSettings.AutoRecord() && FindScheduledPreset(At, P) &&
                 P.SampleRate == Running.SampleRate && P.Channels == Running.Channels;
    } catch (const EDatabaseError&) {
        return; // the hour rule reads the schedule again at the hour
    }
    std::optional<TWantedStart> Next;
    if (GoesOn)
        Next = TWantedStart{P, At, ControlText::ByClock, NextRecNumber(At)};
    FFile.PrepareCut(At, Next, FSettings.RootFolder());
}

void TRecordingController::AccountEndedHour(const QDateTime& Moment) {
    // The ledger reports an hour once it is fully accounted for, and nothing otherwise.
    const std::optional<TCoverageHour> Hour = FLedger.AccountEndedHour(Moment);
    if (!Hour)
        return;
    emit HourAccounted(*Hour);
    // An hour with too much missing audio is emitted as a trouble that begins and ends at once.
    if (const std::optional<TTrouble> Incomplete =
            IncompleteHourTrouble(*Hour, FSettings.Alarm().MaxGapSeconds)) {
        emit TroubleBegan(*Incomplete);
        emit TroubleEnded(*Incomplete);
    }
}

bool TRecordingController::FindScheduledPreset(const QDateTime& Moment, TPreset& P) {
    return FHourRule.FindScheduledPreset(Moment, P);
}

int64_t TRecordingController::FreeSpaceAt(const QDateTime& Moment) {
    // The tick comes four times a second; the file system is asked at most once a second of
    // clock time (or when the clock jumped back), the ticks between use its answer.
    if (!FFreeSpaceRead.isValid() || std::abs(FFreeSpaceRead.msecsTo(Moment)) >= 1000) {
        // A read at 12:00:00.000 serves the ticks at .25, .5 and .75, and 12:00:01.000 reads
        // again. So does a clock set back by 5 s, since a distance of 5000 ms is at least 1000.
        FLastFreeBytes = FreeSpaceBytes();
        FFreeSpaceRead = Moment;
    }
    return FLastFreeBytes;
}

int64_t TRecordingController::FreeSpaceBytes() const {
    // The probe is asked about the recordings root, not the data folder.
    return FProbe(FSettings.RootFolder());
}

int64_t TRecordingController::FreeSpaceNeeded() const {
    // While nothing records, only the 1 GiB floor applies.
    return FreeSpace::Needed(IsRecording() ? std::optional<TPreset>(FFile.Preset()) : std::nullopt);
}

void TRecordingController::StartRecording(const TPreset& P, const QDateTime& StartedAt,
                                          const QString& Source) {
    // A start on its thread is finished first, so that two starts never work on one recorder at
    // once.
    WaitForPendingStart();
    if (!FRecorder)
        return;
    // A device lost earlier is opened again once; if it is still missing, nothing starts and
    // CheckDevice has set the status.
    if (!FDeviceOK)
        CheckDevice();
    if (!FDeviceOK)
        return;
    QString FullPath;
    // A start that failed without a file error shows the recorder's reason; file errors from
    // CompleteStart pass up to the caller.
    if (!BeginRecording(P, StartedAt, Source, FullPath))
        SetStatus(FullPath, ControlText::StartFailed(FRecorder->StartError()), Source,
                  TInfoWeight::Trouble);
}

bool TRecordingController::BeginRecording(const TPreset& P, const QDateTime& StartedAt,
                                          const QString& Source, QString& FullPath) {
    // Any running file is stopped and logged before the new one begins.
    StopRecording();
    const int32_t Number = NextRecNumber(StartedAt);
    FBoard.ForgetWriteError();
    // Runs on the calling thread, unlike the starts of Startup and RetryRecording.
    const TStartAttempt Attempt = AttemptStart(*FRecorder, FDeviceOK, ChosenDevice(FSettings), P,
                                               RecordingFolder(FSettings.RootFolder(), StartedAt),
                                               RecordingFileName(StartedAt, Number, P.Format));
    FullPath = Attempt.FullPath;
    return CompleteStart(Attempt, {P, StartedAt, Source, Number});
}

bool TRecordingController::CompleteStart(const TStartAttempt& Attempt, const TWantedStart& Wanted) {
    FDeviceOK = Attempt.DeviceOK;
    // The file error's text is kept for the trouble signs, then rethrown.
    if (Attempt.FileError) {
        try {
            std::rethrow_exception(Attempt.FileError);
        } catch (const EFileError& E) {
            FStartFileError = QString::fromUtf8(E.what());
            throw;
        }
    }
    // When the recorder did not start and there was no file error, the result is false and the
    // caller shows why.
    if (!Attempt.Started)
        return false;
    // Only a start that succeeded clears the kept file error and the retry.
    FStartFileError.clear();
    FHourRule.ForgetRetry();
    FFreeSpaceWarned = false;
    // Began logs the start and emits Started, which reaches ShowStarted.
    FFile.Began(Wanted, Attempt.FileName, Attempt.FullPath);
    return true;
}

void TRecordingController::FinishPendingStart(std::chrono::milliseconds Wait) {
    // A zero wait polls; StartWait or an hour blocks the calling thread up to that long.
    if (!FPendingStart || FPendingStart->Result.wait_for(Wait) != std::future_status::ready)
        return;
    const TWantedStart Wanted = FPendingStart->Wanted;
    const std::optional<TStartupStart> Startup = FPendingStart->Startup;
    const TStartAttempt Attempt = FPendingStart->Result.get();
    // Reset before completing: IsRecording is false while a start is pending, and FinishStartup
    // and CompleteStart must already see the new recording.
    FPendingStart.reset();
    // A start-up attempt is settled by FinishStartup, which keeps its own file error for the tick.
    if (Startup) {
        FinishStartup(Attempt, Wanted, *Startup);
        return;
    }
    try {
        CompleteStart(Attempt, Wanted);
    } catch (const std::exception& E) {
        // A file error here would otherwise come back as an error box every few seconds.
        const QString Text = QString::fromUtf8(E.what());
        // Shown only when the text differs from the one already up.
        if (Text != Status().InfoText)
            SetStatus(Status().FileText, Text, Wanted.Source, TInfoWeight::Trouble);
    }
}

void TRecordingController::StopRecording() {
    // A start finishing on its thread is taken up, then stopped like any other.
    WaitForPendingStart();
    if (!IsRecording())
        return;
    // Stop logs the file's length and audio and emits Stopped.
    FFile.Stop();
    UpdateRecordingState();
}

void TRecordingController::ShowStarted(const TRecordingEvent& Recording) {
    // Reached through the file life's Started signal, both for a start and for a cut into a next
    // file.
    FBoard.ForgetWriteError();
    SetStatus(Recording.FilePath, ControlText::FormatLine(FFile.Preset()), Recording.Source);
    UpdateRecordingState();
    emit RecordingStarted(Recording);
}

void TRecordingController::FlushLog(const QDateTime& Moment) {
    // Rows held back are flushed at most once every RetrySeconds of clock time, in either
    // direction of a clock step; the board shows the last error while rows wait.
    if (FLog.Waiting() &&
        (!FLogTried.isValid() || std::abs(FLogTried.secsTo(Moment)) >= RetrySeconds)) {
        FLogTried = Moment;
        FLog.Flush();
    }
    FBoard.ShowLogBehind(FLog.Waiting() ? FLog.LastError() : QString(), RetrySeconds);
}

int32_t TRecordingController::NextRecNumber(const QDateTime& Moment) {
    // Rows still waiting in memory for this hour count along with those in the database, so a log
    // that is behind does not reuse a number.
    int32_t Logged = FLog.RowsWaitingInHour(Moment);
    try {
        if (FData) {
            TBusyWait Wait(*FData, TRecordingLog::LockWaitMilliseconds);
            Logged += FData->CountRecordingsInHour(Moment);
        }
    } catch (const EDatabaseError&) {
        // A database that cannot be read now must not keep the hour from being recorded: the
        // name of a file that exists already gets a suffix.
    }
    return ::NextRecNumber(Logged);
}

void TRecordingController::CheckDevice() {
    WaitForPendingStart();
    if (!FRecorder)
        return;
    // The device is opened on the calling thread; only a failure changes the status.
    FDeviceOK = FRecorder->InitDevice(ChosenDevice(FSettings));
    if (!FDeviceOK)
        SetStatus(QString(), ControlText::DeviceUnavailable(FSettings.RecordDeviceName()),
                  ControlText::ChooseDevice);
}

void TRecordingController::SetStatus(const QString& FileText, const QString& InfoText,
                                     const QString& SourceText, TInfoWeight Weight) {
    FBoard.SetLines(FileText, InfoText, SourceText, Weight);
}

void TRecordingController::ShowInfo(const QString& Text) {
    FBoard.ShowInfo(Text);
}

void TRecordingController::UpdateRecordingState() {
    // An empty name shows that nothing records.
    FBoard.ShowRecording(IsRecording() ? FFile.Preset().Name : QString());
}

void TRecordingController::ManualStart() {
    // Before Startup or after Shutdown, a manual start does nothing.
    if (!FRecorder)
        return;
    if (RecordsNothing()) {
        emit WarningRaised(FRecordsNothing);
        return;
    }
    const QDateTime T = FClock();
    TPreset P;
    // The scheduled preset is used even with automatic recording off; failing that, the first of
    // the stored presets.
    if (!FindScheduledPreset(T, P)) {
        if (!FData) {
            emit WarningRaised(ControlText::NoDatabasePresets);
            return;
        }
        TPresetList Presets;
        FData->LoadPresets(Presets);
        if (Presets.isEmpty()) {
            emit WarningRaised(ControlText::NoPresets);
            return;
        }
        P = Presets.first();
    }
    StartRecording(P, T, ControlText::ByHand);
}

void TRecordingController::ManualStop() {
    // A gap opens only when something did record; forgetting the retry keeps the ticks from
    // starting again within this hour.
    const bool WasRecording = IsRecording();
    StopRecording();
    if (WasRecording)
        FLedger.OpenGapAfterAudio(TGapCause::Stopped);
    FHourRule.ForgetRetry();
    SetStatus(QString(), ControlText::Stopped, ControlText::WaitClock);
}

void TRecordingController::WaitForPendingStart() {
    // Blocks the calling thread for up to an hour until the pending start finishes.
    if (FPendingStart)
        FinishPendingStart(std::chrono::hours(1));
}

bool TRecordingController::IsRecording() const {
    // False while a start is pending, even when its thread already has the capture running; the
    // recorder's state is not read then.
    return FRecorder && !FPendingStart && FRecorder->State() == rsRecording;
}

void RunSettingsChange(const TSettingsChange& Change) {
    try {
        // A failure in Apply or Commit is reverted, then rethrown.
        Change.Apply();
        Change.Commit();
    } catch (...) {
        Change.Revert();
        throw;
    }
}

void TRecordingController::RestartRecording(const TSettingsChange& Change) {
    // Not recording: the log is flushed into the database in use and the change runs; a failure of
    // either is thrown as it is.
    if (!IsRecording()) {
        // What the database in use still owes its log goes there before it is handed over.
        if (!FLog.Flush(TBusyWait::Unchanged))
            throw EDatabaseError(FLog.LastError().toStdString());
        RunSettingsChange(Change);
        return;
    }
    // The preset and source are kept so that the recording can start again after the change.
    const TPreset P = FFile.Preset();
    const QString Source = FFile.Source();
    // The database that logged the recording must take its length before anything stops:
    // when it refuses (locked, full), nothing has changed and the recording goes on.
    FFile.SettleBeforeHandOver();
    // From here on errors are kept: the first one is thrown at the end, after a restart or a
    // planned retry.
    std::exception_ptr Error = StopRecordingKeepingError();
    FLedger.OpenGapAfterAudio(TGapCause::FormatChange);
    // The change runs only when both the stop and the flush succeeded.
    if (!Error && !FLog.Flush(TBusyWait::Unchanged))
        Error = std::make_exception_ptr(EDatabaseError(FLog.LastError().toStdString()));
    if (!Error) {
        try {
            RunSettingsChange(Change);
        } catch (...) {
            Error = std::current_exception();
        }
    }
    // Under the new settings, or again under the old ones when the change failed.
    const QDateTime Now = FClock();
    try {
        // With the device known to be lost, nothing is started; the retry below covers that.
        if (FDeviceOK)
            StartRecording(P, Now, Source);
    } catch (...) {
        if (!Error)
            Error = std::current_exception();
    }
    if (!IsRecording())
        FHourRule.PlanRetry(P, Source, Now, 0);
    if (Error)
        std::rethrow_exception(Error);
}

bool TRecordingController::GetLevels(float& L, float& R) const {
    // Levels read zero while there is no recorder or a start is on its thread.
    if (!FRecorder || FPendingStart) {
        L = R = 0.0f;
        return false;
    }
    return FRecorder->GetLevels(L, R);
}

/*
 * Keeps at most one open gap, by its log ticket FOpenGap. The gap is ended by AudioCame once a
 * recording begun after it delivers its first frame, or by RunEnded. Dropped audio and forward
 * clock steps during a recording are written as closed gaps at once. AccountEndedHour reads an
 * hour's coverage from the shared database only after the hour and SettleSeconds have passed and
 * the log is not waiting.
 */
#include "control/recording/ContinuityLedger.h"

#include "control/recording/RecordingLog.h"
#include "data/uData.h"

#include <cmath>
#include <utility>

QDateTime MomentOf(int64_t Nanoseconds) {
    // Rounds to the nearest millisecond: 1,499,999 ns gives 1 ms, and 1,500,000 ns gives 2 ms.
    return QDateTime::fromMSecsSinceEpoch((Nanoseconds + 500'000) / 1'000'000);
}

int64_t NanosecondsOf(const QDateTime& Moment) {
    // Exact only to the millisecond, as MomentOf is.
    return Moment.toMSecsSinceEpoch() * 1'000'000;
}

TContinuityLedger::TContinuityLedger(TRecordingLog& Log, std::unique_ptr<TLogData>& Data,
                                     TClock Clock, TElapsedClock Elapsed)
    : FLog(Log), FData(Data), FClockWatch(std::move(Clock), std::move(Elapsed)) {}

void TContinuityLedger::OpenGap(const QDateTime& From, TGapCause Cause) {
    // While a gap is open, a second cause is ignored, and the gap keeps its first start.
    if (FOpenGap != 0)
        return;
    FOpenGap = FLog.GapBegan(From, GapCauseCode(Cause));
    FGapEndsWithAudio = false;
}

void TContinuityLedger::OpenGapAfterAudio(TGapCause Cause, const QDateTime& Otherwise) {
    const QDateTime From = FLastAudioEnd.isValid() ? FLastAudioEnd : Otherwise;
    if (From.isValid())
        OpenGap(From, Cause);
}

void TContinuityLedger::RecordingBegan() {
    FDroppedSeen = 0;
    // Only a gap already open when this recording begins is ended by its first audio; a gap opened
    // while it runs waits for the next recording.
    FGapEndsWithAudio = FOpenGap != 0;
}

void TContinuityLedger::AudioCame(const std::optional<int64_t>& FirstFrame) {
    if (FOpenGap == 0 || !FGapEndsWithAudio || !FirstFrame)
        return;
    // Exchanging the ticket for 0 makes later ticks of the same recording end nothing.
    FLog.GapEnded(std::exchange(FOpenGap, 0), MomentOf(*FirstFrame));
    FGapEndsWithAudio = false;
}

void TContinuityLedger::RunEnded(const QDateTime& Moment) {
    if (FOpenGap != 0)
        FLog.GapEnded(std::exchange(FOpenGap, 0), Moment);
}

void TContinuityLedger::NoteDropped(const QDateTime& Moment, double Dropped) {
    // Where in the file the audio went missing is not known to the millisecond; it was lost
    // since the last tick.
    const double Lost = Dropped - FDroppedSeen;
    // Dropped is counted from the start of the recording, so only the increase is new. Example:
    // 2.5 s at the last tick and 2.8 s now give a 300 ms gap ending at Moment. An increase under 1
    // ms does not advance FDroppedSeen, so small increases add up until they count.
    if (Lost < 0.001)
        return;
    FDroppedSeen = Dropped;
    FLog.GapBegan(Moment.addMSecs(-std::llround(Lost * 1000)), GapCauseCode(TGapCause::Dropped),
                  Moment);
}

std::optional<TClockStep> TContinuityLedger::WatchClock(bool Recording) {
    const std::optional<TClockStep> Step = FClockWatch.Tick();
    // A file's audio goes on while the clock jumps over the time between: that time holds none
    // of it.
    if (Step && Step->Milliseconds > 0 && Recording)
        FLog.GapBegan(Step->Before, GapCauseCode(TGapCause::Clock), Step->After);
    return Step;
}

// Example: the hour that began at 10:00 is read from 11:00:05 onward, which is 3600 +
// SettleSeconds after its start.
std::optional<TCoverageHour> TContinuityLedger::AccountEndedHour(const QDateTime& Moment) {
    // A log that falls behind is waited for.
    if (!FHourToAccount || !FData || FLog.Waiting() ||
        FHourToAccount->secsTo(Moment) < 3600 + SettleSeconds)
        return std::nullopt;
    TCoverageHour Hour;
    try {
        // Reads under TBusyWait with the log's LockWaitMilliseconds.
        TBusyWait Wait(*FData, TRecordingLog::LockWaitMilliseconds);
        Hour = ReadCoverageHour(*FData, *FHourToAccount, Moment);
    } catch (const EDatabaseError&) {
        // FHourToAccount is kept, so the next tick tries this hour again.
        return std::nullopt;
    }
    // Cleared only after a successful read, so each hour is returned once.
    FHourToAccount.reset();
    return Hour;
}

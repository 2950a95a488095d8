#pragma once

#include "base/uTypes.h"
#include "control/evidence/Coverage.h"
#include "control/recording/ClockHour.h"
#include "control/recording/RetryPolicy.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>

class TLogData;

// The hour rule's memory: the clock hour it last acted on, the schedule as last read, and the
// recording wanted in this hour that does not run and is tried again. The controller asks it
// what is due and acts; this holds no recording of its own.
//
// Lives on the thread of the clock tick.
class THourRule {
public:
    // Reads the schedule from the database Data holds (empty: none open; nothing is scheduled).
    explicit THourRule(std::unique_ptr<TLogData>& Data);

    // Whether Moment lies in another clock hour than the one last acted on (or taken as
    // handled): at the hour, or after the clock stepped or the machine slept across it.
    bool Due(const QDateTime& Moment) const { return ClockHourOf(Moment) != FHandled; }
    // The clock hour of Moment is acted on.
    void Handled(const QDateTime& Moment) { FHandled = ClockHourOf(Moment); }
    // The hour last acted on; none before the first.
    const std::optional<TClockHour>& HandledHour() const { return FHandled; }
    // A new run: no hour acted on, no retry.
    void Reset();

    // The preset the schedule names for the local day of the week and hour of Moment, into P.
    // While another program holds the database, the cell as it was read last; the engine's
    // error when it was never read.
    bool FindScheduledPreset(const QDateTime& Moment, TPreset& P);
    // In the last minute of an hour, once: reads the next hour's cell ahead, so that a database
    // another program holds at the hour does not keep that hour from being recorded.
    void ReadNextHourAhead(const QDateTime& Moment);

    // Why audio went missing at the hour when the recording of Ended stopped and the one of Next
    // started: its writes failed, or the next hour captures at another rate or channel count
    // (and so in a capture of its own), or else the capture was restarted.
    static TGapCause GapAtHour(bool WriteFailed, const TPreset& Ended, const TPreset& Next);

    // P with Source is wanted in the hour of Moment but does not run: tried again every
    // RetrySeconds within that hour, once AwaitFreeBytes are free (0: at once).
    void PlanRetry(const TPreset& P, const QString& Source, const QDateTime& Moment,
                   int64_t AwaitFreeBytes);
    void ForgetRetry() { FRetry.reset(); }
    const std::optional<TRetryPolicy>& Retry() const { return FRetry; }
    // Whether the planned retry is to be tried at Moment with FreeBytes free: the try is then
    // counted as made. A retry whose hour has ended is forgotten.
    bool RetryDue(const QDateTime& Moment, int64_t FreeBytes);

private:
    std::unique_ptr<TLogData>& FData;
    std::optional<TClockHour> FHandled;
    // The schedule's cells (day of the week, hour) as last read, with their presets.
    std::map<std::pair<int, int>, std::optional<TPreset>> FScheduleRead;
    std::optional<TClockHour> FReadAhead;
    std::optional<TRetryPolicy> FRetry;
};

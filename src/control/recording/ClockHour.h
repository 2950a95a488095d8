#pragma once

#include <QDateTime>
#include <cstdint>

// The clock hour a moment falls in, as the local clock names it: its wall-clock hour and the
// offset from UTC in force. The autumn hour that the clock shows twice is two hours here, as
// it is two hours of audio; a moment reached by a step of the clock falls in its own hour
// like any other.
struct TClockHour {
    int64_t WallHour = 0; // whole hours of local wall-clock time since the epoch
    int32_t OffsetSeconds = 0;
    bool operator==(const TClockHour&) const = default;
};

TClockHour ClockHourOf(const QDateTime& Moment);

// The first moment (ms since the epoch) of the clock hour after the one that holds Ms: the next
// full hour of the wall clock, or the change of the offset from UTC when that comes first (the
// autumn hour that repeats, the spring hour that is skipped, a shift by half an hour).
int64_t NextHourStart(int64_t Ms);

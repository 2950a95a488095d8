/*
 * Keeps the retry timing of one wanted recording: the constructor fixes its clock hour and first
 * due moment, Due weighs hour, moment and free room, and Tried pushes the next moment on.
 */
#include "control/recording/RetryPolicy.h"

#include <utility>

TRetryPolicy::TRetryPolicy(TPreset P, QString Source, const QDateTime& Moment,
                           int64_t AwaitFreeBytes)
    : FPreset(std::move(P)), FSource(std::move(Source)), FHour(ClockHourOf(Moment)),
      FNext(Moment.addSecs(RetrySeconds)), FAwaitFreeBytes(AwaitFreeBytes) {}

bool TRetryPolicy::Expired(const QDateTime& Moment) const {
    return ClockHourOf(Moment) != FHour;
}

// With AwaitFreeBytes 0 the room is never checked; an unknown free space (-1) never reaches a
// positive wait, so such a retry stays undue.
bool TRetryPolicy::Due(const QDateTime& Moment, int64_t FreeBytes) const {
    return !Expired(Moment) && Moment >= FNext &&
           (FAwaitFreeBytes == 0 || FreeBytes >= FAwaitFreeBytes);
}

void TRetryPolicy::Tried(const QDateTime& Moment) {
    FNext = Moment.addSecs(RetrySeconds);
}

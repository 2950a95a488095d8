#include "control/recording/ClockHour.h"

namespace {

constexpr int64_t HourMs = 3600 * 1000;

int32_t OffsetAt(int64_t Ms) {
    return QDateTime::fromMSecsSinceEpoch(Ms).offsetFromUtc();
}

} // namespace

TClockHour ClockHourOf(const QDateTime& Moment) {
    const QDateTime Local = Moment.toLocalTime();
    const int32_t Offset = Local.offsetFromUtc();
    const int64_t Wall = Local.toSecsSinceEpoch() + Offset;
    // Floor division: wall-clock times before 1970 stay in their own hour.
    const int64_t Hour = Wall >= 0 ? Wall / 3600 : (Wall - 3599) / 3600;
    return {Hour, Offset};
}

int64_t NextHourStart(int64_t Ms) {
    const int32_t Offset = OffsetAt(Ms);
    const int64_t Wall = Ms + int64_t{Offset} * 1000;
    const int64_t IntoHour = (Wall % HourMs + HourMs) % HourMs;
    const int64_t FullHour = Ms + HourMs - IntoHour;
    if (OffsetAt(FullHour - 1) == Offset)
        return FullHour;
    // The offset changes within the hour: find the first millisecond with the new one.
    int64_t Same = Ms, Changed = FullHour - 1;
    while (Changed - Same > 1) {
        const int64_t Middle = Same + (Changed - Same) / 2;
        (OffsetAt(Middle) == Offset ? Same : Changed) = Middle;
    }
    return Changed;
}

/*
 * Reads the kernel's clock status, writes the Dutch texts for a clock step and for an
 * unsynchronised clock, and lets TClockWatch compare the wall clock with the monotonic clock at
 * each tick.
 */
#include "control/recording/ClockWatch.h"

#include "control/alerts/Trouble.h"
#include "control/recording/StatusText.h"

#include <cstdlib>
#include <sys/timex.h>
#include <utility>

std::optional<TClockStatus> KernelClockStatus() {
    timex Status{};
    Status.modes = 0; // read only
    // Returns the clock state, or -1 when the call fails.
    const int State = ::adjtimex(&Status);
    if (State == -1)
        return std::nullopt;
    // The TIME_ERROR state or the STA_UNSYNC flag counts as unsynchronised; maxerror is kept in
    // microseconds.
    return TClockStatus{State != TIME_ERROR && (Status.status & STA_UNSYNC) == 0,
                        static_cast<int64_t>(Status.maxerror)};
}

QString ClockStepText(const TClockStep& Step) {
    // The size comes from the absolute value and the direction from the sign: -3200 ms gives 3.2 s
    // to SecondsText with the word teruggezet.
    return QStringLiteral("De klok is %1 %2.")
        .arg(SecondsText(static_cast<double>(std::llabs(Step.Milliseconds)) / 1000.0),
             Step.Milliseconds > 0 ? QStringLiteral("vooruitgezet") : QStringLiteral("teruggezet"));
}

QString ClockUnsyncedText(const QDateTime& Since, int64_t MaxErrorMicroseconds) {
    return QStringLiteral("De klok van deze computer is sinds %1 niet gelijkgezet met een "
                          "tijdserver; opnametijden kunnen afwijken (maximale fout %2).")
        .arg(ControlText::ClockTime(Since),
             SecondsText(static_cast<double>(MaxErrorMicroseconds) / 1e6));
}

TClockWatch::TClockWatch(TClock Clock, TElapsedClock Elapsed, TClockProbe Probe)
    : FClock(std::move(Clock)), FElapsed(std::move(Elapsed)), FProbe(std::move(Probe)) {}

std::optional<TClockStep> TClockWatch::Tick() {
    const int64_t Elapsed = FElapsed();
    const QDateTime Wall = FClock();
    FTickedAt = Elapsed;
    // The first tick always probes; later ticks probe once ProbeMilliseconds of monotonic time
    // have passed.
    if (!FProbedAt || Elapsed - *FProbedAt >= ProbeMilliseconds) {
        FProbedAt = Elapsed;
        FCurrent = FProbe();
        // A status that cannot be read also clears the start of the unsynchronised period, so
        // UnsyncedSeconds reads 0.
        if (!FCurrent || FCurrent->Synced)
            FUnsyncedSince.reset();
        else if (!FUnsyncedSince)
            FUnsyncedSince = Elapsed;
    }
    // Stays constant while both clocks advance together; slewing moves it only slowly.
    const int64_t Offset = Wall.toMSecsSinceEpoch() - Elapsed;
    const std::optional<int64_t> Last = std::exchange(FOffset, Offset);
    // The first tick only sets the baseline. Example: Last 1000 and Offset 2500 give a step of
    // 1500, which is reported; a change of exactly 1000 is not.
    if (!Last || std::llabs(Offset - *Last) <= StepMilliseconds)
        return std::nullopt;
    const int64_t Step = Offset - *Last;
    // Before is Wall minus the step, so After minus Before equals Milliseconds.
    return TClockStep{Step, Wall.addMSecs(-Step), Wall};
}

double TClockWatch::UnsyncedSeconds() const {
    return FUnsyncedSince ? static_cast<double>(FTickedAt - *FUnsyncedSince) / 1000.0 : 0;
}

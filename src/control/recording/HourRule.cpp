#include "control/recording/HourRule.h"

#include "control/recording/RecordingLog.h"
#include "data/uData.h"

THourRule::THourRule(std::unique_ptr<TLogData>& Data) : FData(Data) {}

void THourRule::Reset() {
    FHandled.reset();
    FRetry.reset();
}

bool THourRule::FindScheduledPreset(const QDateTime& Moment, TPreset& P) {
    if (!FData)
        return false;
    // Moments are read on the local clock, as the log stores them, whatever zone they carry.
    const QDateTime Local = Moment.toLocalTime();
    const std::pair<int, int> Cell{Local.date().dayOfWeek(), Local.time().hour()};
    std::optional<TPreset> Found;
    try {
        TBusyWait Wait(*FData, TRecordingLog::LockWaitMilliseconds);
        const int32_t Id = FData->GetSchedulePreset(Cell.first, Cell.second);
        if (Id != 0 && FData->GetPreset(Id, P))
            Found = P;
        FScheduleRead[Cell] = Found;
    } catch (const EDatabaseError&) {
        // Another program holds the database: the hour is recorded as the schedule said when
        // it was last read, rather than not at all.
        const auto Known = FScheduleRead.find(Cell);
        if (Known == FScheduleRead.end())
            throw;
        Found = Known->second;
    }
    if (Found)
        P = *Found;
    return Found.has_value();
}

void THourRule::ReadNextHourAhead(const QDateTime& Moment) {
    const QDateTime Local = Moment.toLocalTime();
    if (Local.time().minute() != 59 || FReadAhead == ClockHourOf(Moment))
        return;
    FReadAhead = ClockHourOf(Moment);
    TPreset Ignored;
    try {
        FindScheduledPreset(Local.addSecs(60), Ignored);
    } catch (const EDatabaseError&) {
        // Read again at the hour itself.
    }
}

TGapCause THourRule::GapAtHour(bool WriteFailed, const TPreset& Ended, const TPreset& Next) {
    if (WriteFailed)
        return TGapCause::Write;
    if (Next.SampleRate != Ended.SampleRate || Next.Channels != Ended.Channels)
        return TGapCause::FormatChange;
    return TGapCause::Capture;
}

void THourRule::PlanRetry(const TPreset& P, const QString& Source, const QDateTime& Moment,
                          int64_t AwaitFreeBytes) {
    FRetry.emplace(P, Source, Moment, AwaitFreeBytes);
}

bool THourRule::RetryDue(const QDateTime& Moment, int64_t FreeBytes) {
    if (!FRetry)
        return false;
    if (FRetry->Expired(Moment)) {
        FRetry.reset();
        return false;
    }
    if (!FRetry->Due(Moment, FreeBytes))
        return false;
    FRetry->Tried(Moment);
    return true;
}

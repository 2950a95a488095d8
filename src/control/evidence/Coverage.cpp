/*
 * Builds the coverage ledger of a local day, hour by hour. The day is split at clock-hour starts,
 * and each scheduled hour is cut at Now. MeasurePassed splits that part at every edge of a file or
 * gap and counts each piece as recorded or missing, with a cause. ReadCoverage and
 * ReadCoverageHour fill the input from the log. CoverageText and CoverageJson print the result in
 * tenths of seconds, rounded so that each line adds up.
 */
#include "control/evidence/Coverage.h"

#include "base/RegionalText.h"
#include "control/recording/ClockHour.h"
#include "data/LongestRecording.h"

#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

// [First, Last) in milliseconds since the epoch.
struct TSpan {
    // Holds checks whether a whole piece lies inside the span. It is only ever asked about pieces
    // between two neighbouring cuts, which are either fully inside or fully outside.
    int64_t First = 0;
    int64_t Last = 0;
    bool Holds(int64_t From, int64_t To) const { return First <= From && To <= Last; }
};

// A gap row as the ledger reads it: its span and cause, and which row began latest.
struct TCauseSpan {
    TSpan Span;
    TGapCause Cause = TGapCause::NotRunning;
    // Pairs compare in order, so the gap that started later wins. On equal starts the higher id
    // wins. This is the unclipped start, so a gap that began before the span still ranks by its
    // true beginning.
    std::pair<int64_t, int64_t> Began; // its start, then its id
};

// Gives local time, so the gaps and hour edges carry the offset in force at each moment.
QDateTime LocalAt(int64_t Ms) {
    return QDateTime::fromMSecsSinceEpoch(Ms);
}

// From local midnight to the next.
std::pair<QDateTime, QDateTime> DaySpan(const QDate& Day) {
    return {QDateTime(Day, QTime(0, 0)), QDateTime(Day.addDays(1), QTime(0, 0))};
}

// The local clock hours of Day in order, each as [First, Last).
QVector<TSpan> HoursOfDay(const QDate& Day) {
    const auto [From, To] = DaySpan(Day);
    const int64_t DayEnd = To.toMSecsSinceEpoch();
    QVector<TSpan> Hours;
    for (int64_t Start = From.toMSecsSinceEpoch(); Start < DayEnd;) {
        // The last span of the day is cut at the next local midnight, so no hour spills into the
        // following day.
        const int64_t End = std::min(NextHourStart(Start), DayEnd);
        Hours.append({Start, End});
        Start = End;
    }
    return Hours;
}

// These causes mean audio was lost while a file was still being written. A piece they cover counts
// as missing even when a file holds it.
bool InsideAFile(TGapCause Cause) {
    return Cause == TGapCause::Dropped || Cause == TGapCause::Clock;
}

TSpanCoverage MeasurePassed(const TSpan& Passed, const TCoverageInput& Input) {
    TSpanCoverage Result;
    const int64_t Now = Input.Now.toMSecsSinceEpoch();
    const auto Clipped = [&Passed](int64_t First, int64_t Last) {
        return TSpan{std::max(First, Passed.First), std::min(Last, Passed.Last)};
    };

    // The span's own ends are cuts, so the pieces always tile [First, Last) exactly.
    QVector<int64_t> Cuts{Passed.First, Passed.Last};
    QVector<TSpan> Files;
    for (const TAudioTimes& File : Input.Recordings) {
        // A recording with no valid start claims no audio.
        if (!File.Start.isValid())
            continue;
        const TSpan Span =
            Clipped(File.Start.toMSecsSinceEpoch(), AudioEnd(File, Input.Now).toMSecsSinceEpoch());
        if (Span.First < Span.Last) {
            Files.append(Span);
            Cuts << Span.First << Span.Last;
        }
    }
    QVector<TCauseSpan> Causes;
    for (const TGapRow& Row : Input.Gaps) {
        // A cause this version does not know explains nothing to it.
        const std::optional<TGapCause> Cause = GapCauseFromCode(Row.Cause);
        if (!Cause || !Row.From.isValid())
            continue;
        const int64_t First = Row.From.toMSecsSinceEpoch();
        // A gap with no end lasts until Now. After clipping, it counts only within the passed
        // span.
        const TSpan Span = Clipped(First, Row.To.isValid() ? Row.To.toMSecsSinceEpoch() : Now);
        if (Span.First < Span.Last) {
            Causes.append({Span, *Cause, {First, Row.Id}});
            Cuts << Span.First << Span.Last;
        }
    }
    std::sort(Cuts.begin(), Cuts.end());
    // Duplicate cuts would make empty pieces, so each cut is kept once.
    Cuts.erase(std::unique(Cuts.begin(), Cuts.end()), Cuts.end());

    // Between two neighbouring cuts every file and gap either holds all the time or none of it.
    for (qsizetype I = 0; I + 1 < Cuts.size(); ++I) {
        const int64_t From = Cuts[I], To = Cuts[I + 1];
        const bool InFile = std::any_of(Files.begin(), Files.end(),
                                        [&](const TSpan& File) { return File.Holds(From, To); });
        const TCauseSpan* Latest = nullptr;
        for (const TCauseSpan& Gap : Causes)
            if (Gap.Span.Holds(From, To) && (!Latest || Latest->Began < Gap.Began))
                Latest = &Gap;
        // The cause a piece reports comes from the latest-begun gap. Whether it is missing at all
        // depends on any in-file cause covering it, even an older one.
        const bool LostInFile = std::any_of(Causes.begin(), Causes.end(), [&](const auto& Gap) {
            return InsideAFile(Gap.Cause) && Gap.Span.Holds(From, To);
        });
        if (InFile && !LostInFile) {
            Result.RecordedMs += To - From;
            continue;
        }
        Result.MissingMs += To - From;
        // Missing time that no gap explains counts as not-running. For example, a file from 14:00
        // to 14:20 and a capture gap from 14:20 to 14:25 give cuts at 14:00, 14:20, 14:25 and
        // 15:00. That is 20 minutes recorded, 5 minutes capture and 35 minutes not-running.
        const TGapCause Cause = Latest ? Latest->Cause : TGapCause::NotRunning;
        // Neighbouring pieces with the same cause join into one gap. Without this, every file edge
        // inside a gap would split it.
        if (!Result.Gaps.isEmpty() && Result.Gaps.last().Cause == Cause &&
            Result.Gaps.last().To.toMSecsSinceEpoch() == From)
            Result.Gaps.last().To = LocalAt(To);
        else
            Result.Gaps.append({LocalAt(From), LocalAt(To), Cause});
    }
    return Result;
}

TCoverageHour ComputeHour(const TSpan& Hour, bool Scheduled, const TCoverageInput& Input) {
    TCoverageHour Result;
    Result.Start = LocalAt(Hour.First);
    Result.End = LocalAt(Hour.Last);
    Result.Hour = Result.Start.time().hour();
    Result.Scheduled = Scheduled;
    // Only the part of the hour before Now is measured. An hour that has not begun, or that is not
    // scheduled, keeps zero seconds and no gaps.
    const TSpan Passed{Hour.First, std::min<int64_t>(Hour.Last, Input.Now.toMSecsSinceEpoch())};
    if (!Scheduled || Passed.Last <= Passed.First)
        return Result;
    TSpanCoverage Measured = MeasurePassed(Passed, Input);
    Result.RecordedMs = Measured.RecordedMs;
    Result.MissingMs = Measured.MissingMs;
    Result.Gaps = std::move(Measured.Gaps);
    // The seconds come from the whole milliseconds, so they add up just as the milliseconds do.
    Result.RecordedSeconds = static_cast<double>(Result.RecordedMs) / 1000;
    Result.MissingSeconds = static_cast<double>(Result.MissingMs) / 1000;
    return Result;
}

int64_t Tenths(int64_t Ms) {
    // Rounds to the nearest tenth, with half going up: 12449 ms gives 124 and 12450 ms gives 125.
    return (Ms + 50) / 100;
}

// Tenths as "3587,6" with the regional decimal separator.
QString TenthsText(int64_t Value) {
    // The tenths are split by integer division: 35876 prints as 3587, the separator, then 6.
    return QString::number(Value / 10) + QLocale().decimalPoint() + QString::number(Value % 10);
}

// Tenths as "3587.6", as JSON writes numbers.
QByteArray TenthsJson(int64_t Value) {
    return QByteArray::number(Value / 10) + '.' + QByteArray::number(Value % 10);
}

// "14:20:03,120" on the 24-hour clock with the regional separators.
QString MomentText(const QDateTime& Moment) {
    const QTime Time = Moment.time();
    return TimeDisplayText(Time) + QLocale().decimalPoint() +
           QStringLiteral("%1").arg(Time.msec(), 3, 10, QLatin1Char('0'));
}

// "14:00", and "02:00 (+01:00)" for an hour whose clock hour the day has twice.
QString HourLabel(const TCoverageHour& Hour, const TCoverageDay& Day) {
    const QString Label = QStringLiteral("%1%2%3")
                              .arg(Hour.Hour, 2, 10, QLatin1Char('0'))
                              .arg(TimeSeparator())
                              .arg(QStringLiteral("00"));
    const bool Repeated = std::count_if(Day.Hours.begin(), Day.Hours.end(),
                                        [&](const auto& H) { return H.Hour == Hour.Hour; }) > 1;
    if (!Repeated)
        return Label;
    // The offset in minutes becomes hours and minutes: 3600 seconds is 60 minutes, which prints as
    // +01 and 00 joined by TimeSeparator.
    const int32_t Minutes = Hour.Start.offsetFromUtc() / 60;
    return Label + QStringLiteral(" (%1%2%3%4)")
                       .arg(QChar(Minutes < 0 ? u'-' : u'+'))
                       .arg(std::abs(Minutes) / 60, 2, 10, QLatin1Char('0'))
                       .arg(TimeSeparator())
                       .arg(std::abs(Minutes) % 60, 2, 10, QLatin1Char('0'));
}

QString GapsText(const TCoverageHour& Hour) {
    QStringList Parts;
    for (const TCoverageGap& Gap : Hour.Gaps)
        Parts << MomentText(Gap.From) + u'\u2013' + MomentText(Gap.To) + u' ' +
                     GapCauseDutch(Gap.Cause);
    return Parts.join(QStringLiteral("; "));
}

// Rows of cells, each column as wide as its widest cell and two blanks apart; the last cell
// of a row is not padded.
QString TableText(const QVector<QStringList>& Rows) {
    QVector<qsizetype> Widths;
    for (const QStringList& Row : Rows)
        for (qsizetype I = 0; I < Row.size(); ++I) {
            if (Widths.size() <= I)
                Widths.append(0);
            // Each column's width is that of its widest cell. Rows with fewer cells, such as
            // unscheduled hours, only widen the columns they have.
            Widths[I] = std::max(Widths[I], Row[I].size());
        }
    QString Text;
    for (const QStringList& Row : Rows) {
        QString Line;
        for (qsizetype I = 0; I < Row.size(); ++I)
            Line += I + 1 < Row.size() ? Row[I].leftJustified(Widths[I] + 2) : Row[I];
        // trimmed removes the padding left when the last cells of a row are empty.
        Text += Line.trimmed() + u'\n';
    }
    return Text;
}

} // namespace

QString GapCauseCode(TGapCause Cause) {
    for (const TGapCauseNames& Names : GapCauses)
        if (Names.Cause == Cause)
            return QString::fromUtf8(Names.Code.data(), qsizetype(Names.Code.size()));
    // A cause missing from GapCauses gives an empty code. GapCauseDutch and GapCauseFromCode
    // likewise give an empty text or none.
    return {};
}

QString GapCauseDutch(TGapCause Cause) {
    for (const TGapCauseNames& Names : GapCauses)
        if (Names.Cause == Cause)
            return QString::fromUtf8(Names.Dutch.data(), qsizetype(Names.Dutch.size()));
    return {};
}

std::optional<TGapCause> GapCauseFromCode(const QString& Code) {
    for (const TGapCauseNames& Names : GapCauses)
        if (Code == QLatin1String(Names.Code.data(), qsizetype(Names.Code.size())))
            return Names.Cause;
    return std::nullopt;
}

TSpanCoverage MeasureSpan(const QDateTime& From, const QDateTime& To, const TCoverageInput& Input) {
    const TSpan Passed{From.toMSecsSinceEpoch(),
                       std::min<int64_t>(To.toMSecsSinceEpoch(), Input.Now.toMSecsSinceEpoch())};
    // An empty or reversed span, or one that starts at or after Now, measures as zero with no
    // gaps.
    return Passed.First < Passed.Last ? MeasurePassed(Passed, Input) : TSpanCoverage{};
}

QDateTime AudioEnd(const TAudioTimes& File, const QDateTime& Now) {
    if (File.End.isValid())
        return File.End;
    // An end that was never written counts up to Now, but no further than LongestRecordingMs after
    // the start.
    return std::min(Now, File.Start.addMSecs(LongestRecordingMs));
}

TCoverageHour::TState TCoverageHour::State() const {
    // The order of these checks matters. An unscheduled hour has zero times too, and a scheduled
    // hour with zero passed time can only be one that has not begun.
    if (!Scheduled)
        return TState::NotScheduled;
    if (RecordedMs + MissingMs == 0)
        return TState::Future;
    if (MissingMs == 0)
        return TState::Full;
    return RecordedMs == 0 ? TState::Missing : TState::Partial;
}

TCoverageDay ComputeCoverage(const QDate& Day, const TCoverageInput& Input) {
    TCoverageDay Result{Day, {}};
    for (const TSpan& Hour : HoursOfDay(Day)) {
        const int ClockHour = LocalAt(Hour.First).time().hour();
        // The schedule is looked up by clock hour, so both entries of an hour the autumn repeats
        // use the same schedule cell.
        Result.Hours.append(ComputeHour(Hour, Input.Scheduled[size_t(ClockHour)], Input));
    }
    return Result;
}

TCoverageDay ReadCoverage(TLogData& Data, const QDate& Day, const QDateTime& Now) {
    const auto [From, To] = DaySpan(Day);
    TCoverageInput Input;
    Input.Recordings = Data.AudioTimesOverlapping(From, To);
    Input.Gaps = Data.GapsOverlapping(From, To);
    // The weekly schedule keeps no history: a past day is measured against the schedule in
    // force now.
    for (int Hour = 0; Hour < 24; ++Hour)
        Input.Scheduled[size_t(Hour)] = Data.GetSchedulePreset(Day.dayOfWeek(), Hour) != 0;
    Input.Now = Now;
    return ComputeCoverage(Day, Input);
}

TCoverageHour ReadCoverageHour(TLogData& Data, const QDateTime& HourStart, const QDateTime& Now) {
    const int64_t At = HourStart.toMSecsSinceEpoch();
    const QDate Day = HourStart.toLocalTime().date();
    const QVector<TSpan> Hours = HoursOfDay(Day);
    const auto Hour = std::find_if(Hours.begin(), Hours.end(),
                                   [At](const TSpan& H) { return H.First <= At && At < H.Last; });
    // If no hour of HourStart's local day holds it, the span runs from HourStart to NextHourStart
    // of it.
    const TSpan Span = Hour == Hours.end() ? TSpan{At, NextHourStart(At)} : *Hour;
    const QDateTime From = LocalAt(Span.First), To = LocalAt(Span.Last);
    TCoverageInput Input;
    Input.Recordings = Data.AudioTimesOverlapping(From, To);
    Input.Gaps = Data.GapsOverlapping(From, To);
    Input.Now = Now;
    const int ClockHour = From.time().hour();
    const bool Scheduled = Data.GetSchedulePreset(Day.dayOfWeek(), ClockHour) != 0;
    return ComputeHour(Span, Scheduled, Input);
}

int64_t MissingTenths(const TCoverageHour& Hour) {
    return Tenths(Hour.MissingMs);
}

int64_t RecordedTenths(const TCoverageHour& Hour) {
    // The recorded tenths are the rounded total minus the rounded missing. For example, 1249 ms
    // recorded and 1249 ms missing round to 2.5 s in total and 1.2 s missing, so 1.3 s is printed
    // as recorded instead of 1.2.
    return Tenths(Hour.RecordedMs + Hour.MissingMs) - MissingTenths(Hour);
}

QString CoverageText(const TCoverageDay& Day) {
    QVector<QStringList> Rows{{QStringLiteral("Uur"), QStringLiteral("Gepland"),
                               QStringLiteral("Opgenomen"), QStringLiteral("Ontbreekt"),
                               QStringLiteral("Oorzaak")}};
    int ScheduledHours = 0;
    int64_t Recorded = 0, Missing = 0;
    for (const TCoverageHour& Hour : Day.Hours) {
        const QString Label = HourLabel(Hour, Day);
        switch (Hour.State()) {
        case TCoverageHour::TState::NotScheduled:
            Rows.append({Label, QStringLiteral("nee")});
            continue;
        case TCoverageHour::TState::Future:
            Rows.append({Label, QStringLiteral("ja"), QString(), QString(),
                         QStringLiteral("nog niet begonnen")});
            ++ScheduledHours;
            continue;
        default:
            break;
        }
        // The totals add the tenths printed on each line, so the total line equals the sum of the
        // lines above it. Future hours count as scheduled hours but add no seconds.
        ++ScheduledHours;
        Recorded += RecordedTenths(Hour);
        Missing += MissingTenths(Hour);
        Rows.append({Label, QStringLiteral("ja"), TenthsText(RecordedTenths(Hour)) + " s",
                     TenthsText(MissingTenths(Hour)) + " s", GapsText(Hour)});
    }
    Rows.append({QStringLiteral("Totaal"), QStringLiteral("%1 uur").arg(ScheduledHours),
                 TenthsText(Recorded) + " s", TenthsText(Missing) + " s"});
    return TableText(Rows);
}

QByteArray CoverageJson(const TCoverageDay& Day) {
    // Every text written here is a date, a time or a cause code: none needs escaping.
    const auto Quoted = [](const QString& Text) { return '"' + Text.toUtf8() + '"'; };
    QByteArrayList Hours;
    for (const TCoverageHour& Hour : Day.Hours) {
        QByteArrayList Gaps;
        for (const TCoverageGap& Gap : Hour.Gaps)
            Gaps << "{\"from\": " + Quoted(ExactTimeText(Gap.From)) +
                        ", \"to\": " + Quoted(ExactTimeText(Gap.To)) +
                        ", \"cause\": " + Quoted(GapCauseCode(Gap.Cause)) + '}';
        // TenthsJson always writes a point, whatever the region, so the numbers stay valid JSON.
        Hours << "{\"hour\": " + QByteArray::number(Hour.Hour) +
                     ", \"start\": " + Quoted(ExactTimeText(Hour.Start)) +
                     ", \"scheduled\": " + (Hour.Scheduled ? "true" : "false") +
                     ", \"recorded_s\": " + TenthsJson(RecordedTenths(Hour)) +
                     ", \"missing_s\": " + TenthsJson(MissingTenths(Hour)) + ", \"gaps\": [" +
                     Gaps.join(", ") + "]}";
    }
    return "{\"date\": " + Quoted(Day.Date.toString(Qt::ISODate)) + ", \"hours\": [" +
           Hours.join(", ") + "]}";
}

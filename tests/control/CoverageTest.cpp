/*
 * Tests the hourly coverage ledger. The parameterised cases give recording files and gap rows as
 * clock texts on one day. InputOf turns them into a TCoverageInput, ComputeCoverage splits the day
 * into hours, and the test checks each listed hour and then rules that every case must keep.
 * CoverageTexts renders a sample day as a Dutch table and as JSON under the nl_NL locale, and
 * restores the previous default locale afterwards. CoverageStore writes the schedule, audio times
 * and gaps into a temporary SQLite log, then checks that ReadCoverage and ReadCoverageHour read
 * them back alike.
 */
#include "control/evidence/Coverage.h"
#include "support/SqlHelpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace {

// A moment of a case: "14:20:03.120" on the case's day at +01:00, "02:30:00.000+02:00" with its
// own offset, or a whole ISO moment; "" is no moment (an end not written yet).
QDateTime At(const char* Day, const char* Text) {
    const QString T = QString::fromLatin1(Text);
    // An empty text gives a null QDateTime; for a file's To or a gap's To, this stands for a row
    // whose end was never written.
    if (T.isEmpty())
        return {};
    if (T.contains(u'T'))
        return ExactTimeFromText(T);
    // Without its own '+' offset, a clock text gets the winter offset, so At("2026-03-05",
    // "14:20:03.120") reads "2026-03-05T14:20:03.120+01:00".
    return ExactTimeFromText(QString::fromLatin1(Day) + u'T' + T +
                             (T.contains(u'+') ? QString() : QStringLiteral("+01:00")));
}

// One shape serves both file rows and gap rows. Cause keeps its empty default for files.
struct TSpanText {
    const char* From;
    const char* To;
    const char* Cause = ""; // for gap rows
};

// Index is the position in Day.Hours, not the clock hour: on the autumn day, index 3 is the second
// 02:00 (+01:00). Gaps use the text form that GapText builds.
struct TExpectedHour {
    int Index;         // in the day's list
    const char* Start; // with its offset
    int64_t RecordedMs;
    int64_t MissingMs;
    std::vector<const char*> Gaps; // "14:20:03.120-14:20:15.520 capture"
    TCoverageHour::TState State;
};

// Only the hours listed in Hours are compared one by one. HourCount is 23, 24 or 25 depending on
// the day's offset change, and the loop after the listed hours checks every hour.
struct TCoverageCase {
    const char* Name;
    const char* Day;
    const char* Now;
    std::vector<TSpanText> Files;
    std::vector<TSpanText> Gaps;
    // Entries index Input.Scheduled directly by clock hour.
    std::vector<int> Unscheduled; // every other hour is scheduled
    int HourCount;
    std::vector<TExpectedHour> Hours;
};

using S = TCoverageHour::TState;

// Times are Amsterdam's (+01:00 in winter, +02:00 in summer). 2026-03-05 is a Thursday.
const TCoverageCase Cases[] = {
    {"FullHourAcrossACutAtTheHour",
     "2026-03-05",
     "2026-03-06T12:00:00.000+01:00",
     {{"13:00:00.000", "14:00:00.020"}, {"14:00:00.020", "15:00:00.010"}},
     {},
     {},
     24,
     {{12,
       "2026-03-05T12:00:00.000+01:00",
       0,
       3600000,
       {"12:00:00.000-13:00:00.000 not-running"},
       S::Missing},
      {13, "2026-03-05T13:00:00.000+01:00", 3600000, 0, {}, S::Full},
      {14, "2026-03-05T14:00:00.000+01:00", 3600000, 0, {}, S::Full}}},
    {"CaptureGapInTheMiddle",
     "2026-03-05",
     "2026-03-06T12:00:00.000+01:00",
     {{"14:00:00.000", "14:20:03.120"}, {"14:20:15.520", "15:00:00.000"}},
     {{"14:20:03.120", "14:20:15.520", "capture"}},
     {},
     24,
     {{14,
       "2026-03-05T14:00:00.000+01:00",
       3587600,
       12400,
       {"14:20:03.120-14:20:15.520 capture"},
       S::Partial}}},
    {"DroppedAudioInsideAFile",
     "2026-03-05",
     "2026-03-06T12:00:00.000+01:00",
     {{"14:00:00.000", "15:00:00.000"}},
     {{"14:30:00.000", "14:30:02.500", "dropped"}},
     {},
     24,
     {{14,
       "2026-03-05T14:00:00.000+01:00",
       3597500,
       2500,
       {"14:30:00.000-14:30:02.500 dropped"},
       S::Partial}}},
    {"ForwardClockStepInsideAFile",
     "2026-03-05",
     "2026-03-06T12:00:00.000+01:00",
     {{"14:00:00.000", "15:00:00.000"}},
     {{"14:10:00.000", "14:12:00.000", "clock"}},
     {},
     24,
     {{14,
       "2026-03-05T14:00:00.000+01:00",
       3480000,
       120000,
       {"14:10:00.000-14:12:00.000 clock"},
       S::Partial}}},
    {"ManualStopStillOpenRunsUntilNow",
     "2026-03-05",
     "2026-03-05T14:30:00.000+01:00",
     {{"14:00:00.000", "14:10:00.000"}},
     {{"14:10:00.000", "", "stopped"}},
     {},
     24,
     {{14,
       "2026-03-05T14:00:00.000+01:00",
       600000,
       1200000,
       {"14:10:00.000-14:30:00.000 stopped"},
       S::Partial},
      {15, "2026-03-05T15:00:00.000+01:00", 0, 0, {}, S::Future}}},
    {"TimeNoFileAndNoGapExplainsIsNotRunning",
     "2026-03-05",
     "2026-03-06T12:00:00.000+01:00",
     {{"14:00:00.000", "14:30:00.000"}, {"14:45:00.000", "15:00:00.000"}},
     {},
     {},
     24,
     {{14,
       "2026-03-05T14:00:00.000+01:00",
       2700000,
       900000,
       {"14:30:00.000-14:45:00.000 not-running"},
       S::Partial}}},
    {"OverlappingGapsTheLatestBegunExplainsAndLikeNeighboursMerge",
     "2026-03-05",
     "2026-03-06T12:00:00.000+01:00",
     {{"14:00:00.000", "14:10:00.000"}, {"14:50:00.000", "15:00:00.000"}},
     {{"14:10:00.000", "14:40:00.000", "capture"},
      {"14:20:00.000", "14:30:00.000", "write"},
      {"14:35:00.000", "14:50:00.000", "capture"}},
     {},
     24,
     {{14,
       "2026-03-05T14:00:00.000+01:00",
       1200000,
       2400000,
       {"14:10:00.000-14:20:00.000 capture", "14:20:00.000-14:30:00.000 write",
        "14:30:00.000-14:50:00.000 capture"},
       S::Partial}}},
    {"AutumnDayHasTwoHoursAtTwo",
     "2026-10-25",
     "2026-10-26T12:00:00.000+01:00",
     {{"01:00:00.000+02:00", "02:00:00.000+02:00"},
      {"02:00:00.000+02:00", "02:00:00.000+01:00"},
      {"02:00:00.000+01:00", "02:30:00.000+01:00"}},
     {},
     {},
     25,
     {{1, "2026-10-25T01:00:00.000+02:00", 3600000, 0, {}, S::Full},
      {2, "2026-10-25T02:00:00.000+02:00", 3600000, 0, {}, S::Full},
      {3,
       "2026-10-25T02:00:00.000+01:00",
       1800000,
       1800000,
       {"02:30:00.000-03:00:00.000 not-running"},
       S::Partial},
      {4,
       "2026-10-25T03:00:00.000+01:00",
       0,
       3600000,
       {"03:00:00.000-04:00:00.000 not-running"},
       S::Missing}}},
    {"SpringDayHasNoHourAtTwo",
     "2026-03-29",
     "2026-03-30T12:00:00.000+02:00",
     {{"01:30:00.000+01:00", "03:30:00.000+02:00"}},
     {},
     {},
     23,
     {{1,
       "2026-03-29T01:00:00.000+01:00",
       1800000,
       1800000,
       {"01:00:00.000-01:30:00.000 not-running"},
       S::Partial},
      {2,
       "2026-03-29T03:00:00.000+02:00",
       1800000,
       1800000,
       {"03:30:00.000-04:00:00.000 not-running"},
       S::Partial}}},
    {"UnscheduledHourCountsNothing",
     "2026-03-05",
     "2026-03-06T12:00:00.000+01:00",
     {{"14:00:00.000", "15:00:00.000"}},
     {{"13:50:00.000", "14:10:00.000", "capture"}},
     {14},
     24,
     {{14, "2026-03-05T14:00:00.000+01:00", 0, 0, {}, S::NotScheduled},
      {13,
       "2026-03-05T13:00:00.000+01:00",
       0,
       3600000,
       {"13:00:00.000-13:50:00.000 not-running", "13:50:00.000-14:00:00.000 capture"},
       S::Missing}}},
    {"TodaysHourWhileItRecords",
     "2026-03-05",
     "2026-03-05T14:30:00.250+01:00",
     {{"14:00:00.000", ""}},
     {},
     {},
     24,
     {{13,
       "2026-03-05T13:00:00.000+01:00",
       0,
       3600000,
       {"13:00:00.000-14:00:00.000 not-running"},
       S::Missing},
      {14, "2026-03-05T14:00:00.000+01:00", 1800250, 0, {}, S::Full},
      {15, "2026-03-05T15:00:00.000+01:00", 0, 0, {}, S::Future}}},
    // A run that ended without writing the end leaves the row open; the days after it must not
    // count as recorded.
    {"AnEndNeverWrittenClaimsNoMoreThanARecordingCanLast",
     "2026-03-05",
     "2026-03-09T12:00:00.000+01:00",
     {{"10:00:00.000", ""}},
     {},
     {},
     24,
     {{12, "2026-03-05T12:00:00.000+01:00", 3600000, 0, {}, S::Full},
      {13,
       "2026-03-05T13:00:00.000+01:00",
       0,
       3600000,
       {"13:00:00.000-14:00:00.000 not-running"},
       S::Missing}}},
};

// Ids are counted across files and then gaps, so every row is distinct: two files and one gap get
// ids 1, 2 and 3.
TCoverageInput InputOf(const TCoverageCase& C) {
    TCoverageInput Input;
    int Id = 0;
    for (const TSpanText& File : C.Files) {
        TAudioTimes T;
        T.RecordingId = ++Id;
        T.Start = At(C.Day, File.From);
        T.End = At(C.Day, File.To);
        Input.Recordings.append(T);
    }
    for (const TSpanText& Gap : C.Gaps)
        Input.Gaps.append(
            {++Id, At(C.Day, Gap.From), At(C.Day, Gap.To), QString::fromLatin1(Gap.Cause)});
    // Every hour is marked scheduled before the case's exceptions are cleared; reversing the two
    // steps would lose the exceptions.
    Input.Scheduled.fill(true);
    for (int Hour : C.Unscheduled)
        Input.Scheduled[size_t(Hour)] = false;
    Input.Now = ExactTimeFromText(QString::fromLatin1(C.Now));
    return Input;
}

// Characters 11 to 22 of an ISO text such as "2026-03-05T14:20:03.120+01:00" are "14:20:03.120".
// The offset is dropped, so gaps in either 02:00 hour of autumn print alike.
QString GapText(const TCoverageGap& Gap) {
    return ExactTimeText(Gap.From).mid(11, 12) + u'-' + ExactTimeText(Gap.To).mid(11, 12) + u' ' +
           GapCauseCode(Gap.Cause);
}

class Coverage : public testing::TestWithParam<TCoverageCase> {};

TEST_P(Coverage, EveryPassedMillisecondIsRecordedOrMissingWithItsCause) {
    const TCoverageCase& C = GetParam();
    const TCoverageInput Input = InputOf(C);
    const TCoverageDay Day = ComputeCoverage(QDate::fromString(C.Day, Qt::ISODate), Input);
    // This assertion guards the E.Index lookups below, which are not bounds-checked.
    ASSERT_EQ(Day.Hours.size(), C.HourCount);
    for (const TExpectedHour& E : C.Hours) {
        SCOPED_TRACE(E.Start);
        const TCoverageHour& H = Day.Hours[E.Index];
        EXPECT_EQ(ExactTimeText(H.Start), E.Start);
        EXPECT_EQ(H.RecordedMs, E.RecordedMs);
        EXPECT_EQ(H.MissingMs, E.MissingMs);
        QStringList Gaps;
        for (const TCoverageGap& Gap : H.Gaps)
            Gaps << GapText(Gap);
        QStringList Expected;
        for (const char* Gap : E.Gaps)
            Expected << QString::fromLatin1(Gap);
        EXPECT_EQ(Gaps, Expected);
        // State is derived from the hour's fields rather than stored, so it is checked after them.
        EXPECT_EQ(H.State(), E.State);
    }
    // Whatever the case: the hours follow each other without a hole from midnight to
    // midnight, and in each the recorded and the missing part make up the passed part exactly.
    EXPECT_EQ(Day.Hours.first().Start, QDateTime(Day.Date, QTime(0, 0)));
    // Together with the chaining check below, this proves that the hours tile the local day from
    // midnight to the next midnight, whatever its length.
    EXPECT_EQ(Day.Hours.last().End, QDateTime(Day.Date.addDays(1), QTime(0, 0)));
    for (qsizetype I = 0; I < Day.Hours.size(); ++I) {
        const TCoverageHour& H = Day.Hours[I];
        SCOPED_TRACE(ExactTimeText(H.Start).toStdString());
        if (I > 0) {
            EXPECT_EQ(H.Start, Day.Hours[I - 1].End);
        }
        // In autumn, two hours both carry Hour 2, which is why the cases address hours by index.
        EXPECT_EQ(H.Hour, H.Start.time().hour());
        // A scheduled hour counts time from its start to the earlier of its end and Now, clamped
        // at 0 for hours not yet begun; an unscheduled hour counts nothing. In
        // ManualStopStillOpenRunsUntilNow, Now is 14:30, so hour 14 passes 1,800,000 ms = 600,000
        // recorded + 1,200,000 missing.
        const int64_t Passed =
            H.Scheduled ? std::max<int64_t>(0, H.Start.msecsTo(std::min(H.End, Input.Now))) : 0;
        EXPECT_EQ(H.RecordedMs + H.MissingMs, Passed);
        // The seconds fields must be the exact millisecond quotients, not separately rounded
        // values.
        EXPECT_EQ(H.RecordedSeconds, H.RecordedMs / 1000.0);
        EXPECT_EQ(H.MissingSeconds, H.MissingMs / 1000.0);
        int64_t InGaps = 0;
        for (qsizetype G = 0; G < H.Gaps.size(); ++G) {
            const TCoverageGap& Gap = H.Gaps[G];
            // Each gap lies inside its hour, ends no later than Now, and is not empty.
            EXPECT_LT(Gap.From, Gap.To);
            EXPECT_LE(H.Start, Gap.From);
            EXPECT_LE(Gap.To, std::min(H.End, Input.Now));
            if (G > 0) {
                // Touching neighbours may share a cause only if a stretch lies between them, so
                // touching same-cause gaps must arrive merged, as in the overlapping-gaps case.
                EXPECT_TRUE(H.Gaps[G - 1].To < Gap.From || H.Gaps[G - 1].Cause != Gap.Cause);
            }
            InGaps += Gap.From.msecsTo(Gap.To);
        }
        // The missing time equals the sum of the gaps, so every missing millisecond carries a
        // cause.
        EXPECT_EQ(InGaps, H.MissingMs);
    }
}

// Each case's Name becomes the test name, so names must be unique and made of identifier
// characters.
INSTANTIATE_TEST_SUITE_P(Cases, Coverage, testing::ValuesIn(Cases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A day with one gap of 12.35 s at 14:20 (the rest of the day until Now recorded), hour 3
// unscheduled, and Now in the hour of 16.
TCoverageDay SampleDay() {
    TCoverageInput Input;
    TAudioTimes Whole;
    Whole.RecordingId = 1;
    Whole.Start = ExactTimeFromText("2026-03-05T00:00:00.000+01:00");
    Whole.End = ExactTimeFromText("2026-03-05T16:30:00.000+01:00");
    Input.Recordings = {Whole};
    Input.Gaps = {{1, ExactTimeFromText("2026-03-05T14:20:03.120+01:00"),
                   ExactTimeFromText("2026-03-05T14:20:15.470+01:00"), "dropped"}};
    Input.Scheduled.fill(true);
    Input.Scheduled[3] = false;
    // Now at 16:45 makes hour 16 count 30 min recorded and 15 min not-running, with the last 15
    // min not yet passed; hour 17 onwards lies in the future.
    Input.Now = ExactTimeFromText("2026-03-05T16:45:00.000+01:00");
    return ComputeCoverage(QDate(2026, 3, 5), Input);
}

class CoverageTexts : public testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QStringLiteral("nl_NL"))); }
    void TearDown() override { QLocale::setDefault(Saved); }
    // Saved is built with the fixture, before SetUp changes the default, so it holds the locale
    // that was in force before and TearDown can restore it.
    const QLocale Saved;
};

// The printed recorded and missing seconds add up to the hour's 3600,0 although each rounded
// alone would not (3587,65 and 12,35).
TEST_F(CoverageTexts, TheTableHasALinePerHourAndATotal) {
    const QStringList Lines = CoverageText(SampleDay()).split(u'\n');
    // Splitting on '\n' after the final line break yields one empty last element.
    ASSERT_EQ(Lines.size(), 1 + 24 + 1 + 1); // heading, hours, total, the final line break
    EXPECT_EQ(Lines[0], "Uur     Gepland  Opgenomen  Ontbreekt  Oorzaak");
    // An unscheduled hour prints only "nee", with no seconds and no cause.
    EXPECT_EQ(Lines[1 + 3], "03:00   nee");
    EXPECT_EQ(Lines[1 + 13], "13:00   ja       3600,0 s   0,0 s");
    EXPECT_EQ(
        Lines[1 + 14],
        "14:00   ja       3587,6 s   12,4 s     14:20:03,120\u201314:20:15,470 audio verloren");
    EXPECT_EQ(
        Lines[1 + 16],
        "16:00   ja       1800,0 s   900,0 s    16:30:00,000\u201316:45:00,000 programma liep "
        "niet");
    // An hour after Now prints no seconds, only that it has not begun.
    EXPECT_EQ(Lines[1 + 17], "17:00   ja                             nog niet begonnen");
    // 23 scheduled hours (hour 3 excluded) passed 56,700 s up to 16:45. The missing 912.35 s and
    // the recorded 55,787.65 s print as 912,4 and 55787,6, which still sum to 56700,0.
    EXPECT_EQ(Lines[25], "Totaal  23 uur   55787,6 s  912,4 s");
    EXPECT_EQ(Lines[26], "");
}

TEST_F(CoverageTexts, TheRepeatedAutumnHourShowsItsOffset) {
    TCoverageInput Input;
    Input.Scheduled.fill(true);
    Input.Now = ExactTimeFromText("2026-10-26T00:00:00.000+01:00");
    // With no recordings at all, every passed hour is missing; only the hour labels matter here.
    const QStringList Lines = CoverageText(ComputeCoverage(QDate(2026, 10, 25), Input)).split('\n');
    // Only the two 02:00 hours name their offset. Other lines pad the label with spaces to the
    // same width, so the columns stay aligned.
    EXPECT_TRUE(Lines[1 + 2].startsWith("02:00 (+02:00)  ja ")) << Lines[3].toStdString();
    EXPECT_TRUE(Lines[1 + 3].startsWith("02:00 (+01:00)  ja ")) << Lines[4].toStdString();
    EXPECT_TRUE(Lines[1 + 4].startsWith("03:00           ja ")) << Lines[5].toStdString();
}

TEST_F(CoverageTexts, TheJsonNamesEveryHourWithItsGaps) {
    const QByteArray Json = CoverageJson(SampleDay());
    // The JSON writes decimal points even under nl_NL, so its numbers do not follow the default
    // locale.
    EXPECT_TRUE(Json.startsWith("{\"date\": \"2026-03-05\", \"hours\": [{\"hour\": 0, \"start\": "
                                "\"2026-03-05T00:00:00.000+01:00\", \"scheduled\": true, "
                                "\"recorded_s\": 3600.0, \"missing_s\": 0.0, \"gaps\": []}, "))
        << Json.toStdString();
    EXPECT_TRUE(Json.contains("{\"hour\": 14, \"start\": \"2026-03-05T14:00:00.000+01:00\", "
                              "\"scheduled\": true, \"recorded_s\": 3587.6, \"missing_s\": 12.4, "
                              "\"gaps\": [{\"from\": \"2026-03-05T14:20:03.120+01:00\", \"to\": "
                              "\"2026-03-05T14:20:15.470+01:00\", \"cause\": \"dropped\"}]}"))
        << Json.toStdString();
    QJsonParseError Error;
    const QJsonDocument Doc = QJsonDocument::fromJson(Json, &Error);
    ASSERT_EQ(Error.error, QJsonParseError::NoError) << Error.errorString().toStdString();
    const QJsonArray Hours = Doc.object().value("hours").toArray();
    ASSERT_EQ(Hours.size(), 24);
    // An unscheduled hour reports 0.0 recorded even though the file covers it.
    EXPECT_FALSE(Hours[3].toObject().value("scheduled").toBool());
    EXPECT_EQ(Hours[3].toObject().value("recorded_s").toDouble(), 0.0);
    // The stretch after the file ended at 16:30 has no gap row, so it is reported as not-running.
    EXPECT_EQ(Hours[16].toObject().value("gaps").toArray()[0].toObject().value("cause"),
              "not-running");
}

// The ledger read from the store: the day's rows, the schedule of its weekday, and one hour on
// its own as the controller reads it at the end of an hour.
TEST(CoverageStore, ReadsTheDayAndOneHourFromTheDatabase) {
    QTemporaryDir Dir;
    TLogData Data(Dir.filePath("log.sqlite"));
    for (int Hour = 0; Hour < 24; ++Hour)
        Data.SetSchedulePreset(4, Hour, Hour == 3 ? 0 : 1); // Thursday
    Data.SetSchedulePreset(5, 3, 1);                        // Friday
    TAudioTimes File;
    File.RecordingId = 7;
    // This file begins 10 ms before midnight, yet hour 0 still comes out Full: only the part
    // inside the day counts.
    File.Start = ExactTimeFromText("2026-03-04T23:59:59.990+01:00");
    File.End = ExactTimeFromText("2026-03-05T01:00:00.000+01:00");
    File.SampleRate = 48000;
    Data.SetAudioTimes(File);
    File.RecordingId = 8;
    File.Start = ExactTimeFromText("2026-03-05T14:00:00.000+01:00");
    File.End = ExactTimeFromText("2026-03-05T15:00:00.000+01:00");
    Data.SetAudioTimes(File);
    Data.LogGap(ExactTimeFromText("2026-03-05T14:59:00.000+01:00"),
                ExactTimeFromText("2026-03-05T15:10:00.000+01:00"), "capture");
    Data.LogGap(ExactTimeFromText("2026-03-05T14:30:00.000+01:00"),
                ExactTimeFromText("2026-03-05T14:30:01.000+01:00"), "dropped");
    // Now lies on the next morning, so every hour of the 5th has passed in full.
    const QDateTime Now = ExactTimeFromText("2026-03-06T09:00:00.000+01:00");

    const TCoverageDay Day = ReadCoverage(Data, QDate(2026, 3, 5), Now);
    ASSERT_EQ(Day.Hours.size(), 24);
    EXPECT_EQ(Day.Hours[0].State(), TCoverageHour::TState::Full);
    EXPECT_EQ(Day.Hours[3].State(), TCoverageHour::TState::NotScheduled);
    // Hour 14 is 3,600,000 ms less the 1,000 ms dropped at 14:30.
    EXPECT_EQ(Day.Hours[14].RecordedMs, 3599000);
    EXPECT_EQ(Day.Hours[15].Gaps.first().Cause, TGapCause::Capture);
    // Hour 15 opens with the capture gap that runs to 15:10, and its last gap is not-running,
    // because no file covers the rest of that hour.
    EXPECT_EQ(Day.Hours[15].Gaps.last().Cause, TGapCause::NotRunning);

    // Reading one hour on its own, from its start, must agree with the same hour read as part of
    // the whole day.
    const TCoverageHour Hour =
        ReadCoverageHour(Data, ExactTimeFromText("2026-03-05T14:00:00.000+01:00"), Now);
    EXPECT_EQ(Hour.Start, Day.Hours[14].Start);
    EXPECT_EQ(Hour.End, Day.Hours[14].End);
    EXPECT_EQ(Hour.RecordedMs, Day.Hours[14].RecordedMs);
    EXPECT_EQ(Hour.MissingMs, Day.Hours[14].MissingMs);
    ASSERT_EQ(Hour.Gaps.size(), 1);
    EXPECT_EQ(Hour.Gaps[0].Cause, TGapCause::Dropped);
    // 03:00 on Friday is scheduled by the Friday cell, lies before Now and has no file, so all of
    // it is missing.
    const TCoverageHour Night =
        ReadCoverageHour(Data, ExactTimeFromText("2026-03-06T03:00:00.000+01:00"), Now);
    EXPECT_TRUE(Night.Scheduled);
    EXPECT_EQ(Night.State(), TCoverageHour::TState::Missing);
}

} // namespace

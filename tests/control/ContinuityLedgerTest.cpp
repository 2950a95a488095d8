#include "control/recording/ContinuityLedger.h"
#include "control/recording/RecordingLog.h"
#include "data/uData.h"
#include "support/SqlHelpers.h"

#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A ledger over a log in a database of its own, with a wall clock (Now) and a monotonic one
// (Elapsed) that the test moves apart to step the wall clock.
class ContinuityLedger : public testing::Test {
protected:
    static QDateTime At(const char* Utc) {
        return QDateTime::fromString(QString::fromLatin1(Utc), Qt::ISODateWithMs);
    }
    static QString Ms(const char* Utc) { return QString::number(At(Utc).toMSecsSinceEpoch()); }
    static QString Cause(TGapCause C) { return GapCauseCode(C); }

    // The gaps as (from_ms, to_ms, cause) rows, oldest first.
    QList<QStringList> Gaps() const {
        return SqlRows(Data->Connection(),
                       QStringLiteral("SELECT from_ms, to_ms, cause FROM gaps ORDER BY id"));
    }

    QTemporaryDir Dir;
    std::unique_ptr<TLogData> Data =
        std::make_unique<TLogData>(Dir.filePath(QStringLiteral("log.sqlite")));
    TRecordingLog Log{Data};
    QDateTime Now = At("2026-03-05T13:00:00Z");
    int64_t Elapsed = 0;
    TContinuityLedger Ledger{Log, Data, [this] { return Now; }, [this] { return Elapsed; }};
};

} // namespace

// A gap opens where the last file's audio ended and keeps its first cause; it ends with the
// first audio of the recording that began after it, not before that audio came.
TEST_F(ContinuityLedger, AGapKeepsItsFirstCauseAndEndsWithTheNextAudio) {
    Ledger.FileEnded(At("2026-03-05T13:10:00.250Z"));
    Ledger.OpenGapAfterAudio(TGapCause::Capture, At("2026-03-05T13:10:02Z"));
    Ledger.OpenGap(At("2026-03-05T13:10:03Z"), TGapCause::Stopped);
    EXPECT_TRUE(Ledger.GapOpen());
    Ledger.AudioCame(NanosecondsOf(At("2026-03-05T13:10:04Z"))); // no recording began yet
    Ledger.RecordingBegan();
    Ledger.AudioCame(std::nullopt);
    EXPECT_EQ(Gaps(), (QList<QStringList>{
                          {Ms("2026-03-05T13:10:00.250Z"), "NULL", Cause(TGapCause::Capture)}}));
    Ledger.AudioCame(NanosecondsOf(At("2026-03-05T13:10:05.500Z")));
    Ledger.AudioCame(NanosecondsOf(At("2026-03-05T13:10:09Z")));
    EXPECT_FALSE(Ledger.GapOpen());
    EXPECT_EQ(Gaps(),
              (QList<QStringList>{{Ms("2026-03-05T13:10:00.250Z"), Ms("2026-03-05T13:10:05.500Z"),
                                   Cause(TGapCause::Capture)}}));
}

// Before any file ended, a gap opens at the moment given, or not at all; one still open when
// the run ends ends there.
TEST_F(ContinuityLedger, WithoutAnEndedFileTheGapStartsAtTheMomentGiven) {
    Ledger.OpenGapAfterAudio(TGapCause::Stopped);
    EXPECT_FALSE(Ledger.GapOpen());
    Ledger.OpenGapAfterAudio(TGapCause::VolumeFull, At("2026-03-05T13:20:00Z"));
    Ledger.RunEnded(At("2026-03-05T13:25:00Z"));
    Ledger.RunEnded(At("2026-03-05T13:26:00Z"));
    EXPECT_EQ(Gaps(), (QList<QStringList>{{Ms("2026-03-05T13:20:00Z"), Ms("2026-03-05T13:25:00Z"),
                                           Cause(TGapCause::VolumeFull)}}));
}

// Audio the capture dropped is a gap ending at the tick that saw it, as long as what was newly
// lost; a new recording counts its drops from nothing.
TEST_F(ContinuityLedger, DroppedAudioIsAGapOfWhatWasNewlyLost) {
    Ledger.RecordingBegan();
    Ledger.NoteDropped(At("2026-03-05T13:30:00Z"), 0.5);
    Ledger.NoteDropped(At("2026-03-05T13:30:00.250Z"), 0.5);
    Ledger.NoteDropped(At("2026-03-05T13:30:01Z"), 1.25);
    Ledger.RecordingBegan();
    Ledger.NoteDropped(At("2026-03-05T13:40:00Z"), 0.2);
    const QString Dropped = Cause(TGapCause::Dropped);
    EXPECT_EQ(Gaps(), (QList<QStringList>{
                          {Ms("2026-03-05T13:29:59.500Z"), Ms("2026-03-05T13:30:00Z"), Dropped},
                          {Ms("2026-03-05T13:30:00.250Z"), Ms("2026-03-05T13:30:01Z"), Dropped},
                          {Ms("2026-03-05T13:39:59.800Z"), Ms("2026-03-05T13:40:00Z"), Dropped}}));
}

// A step of the wall clock is told whether a recording runs or not; only a step forward inside
// a running recording's audio is a gap, of exactly the time stepped over.
TEST_F(ContinuityLedger, OnlyAStepForwardWhileRecordingIsAGap) {
    const struct {
        int64_t StepMs;
        bool Recording;
        bool Gap;
    } Cases[] = {{10'000, true, true}, {-10'000, true, false}, {10'000, false, false}};
    for (const auto& Case : Cases) {
        EXPECT_FALSE(Ledger.WatchClock(Case.Recording)); // the first tick, or one without a step
        const QDateTime Before = Now.addMSecs(250);
        Elapsed += 250;
        Now = Before.addMSecs(Case.StepMs);
        const int Earlier = static_cast<int>(Gaps().size());
        const std::optional<TClockStep> Step = Ledger.WatchClock(Case.Recording);
        ASSERT_TRUE(Step) << Case.StepMs;
        EXPECT_EQ(Step->Milliseconds, Case.StepMs);
        const QList<QStringList> Rows = Gaps().mid(Earlier);
        if (Case.Gap)
            EXPECT_EQ(Rows, (QList<QStringList>{{QString::number(Before.toMSecsSinceEpoch()),
                                                 QString::number(Now.toMSecsSinceEpoch()),
                                                 Cause(TGapCause::Clock)}}));
        else
            EXPECT_TRUE(Rows.isEmpty()) << Case.StepMs << " " << Case.Recording;
        Elapsed += 250;
        Now = Now.addMSecs(250);
    }
}

// An hour that ended is read once, and only when its last rows have had their seconds to be
// written.
TEST_F(ContinuityLedger, AnEndedHourIsAccountedOnceAfterItsRowsSettled) {
    EXPECT_FALSE(Ledger.AccountEndedHour(At("2026-03-05T15:00:00Z")));
    Ledger.HourEnded(At("2026-03-05T13:00:00Z"));
    EXPECT_FALSE(Ledger.AccountEndedHour(At("2026-03-05T14:00:04.900Z")));
    const std::optional<TCoverageHour> Hour = Ledger.AccountEndedHour(At("2026-03-05T14:00:05Z"));
    ASSERT_TRUE(Hour);
    EXPECT_EQ(Hour->Start, At("2026-03-05T13:00:00Z"));
    EXPECT_FALSE(Ledger.AccountEndedHour(At("2026-03-05T14:00:06Z")));
}

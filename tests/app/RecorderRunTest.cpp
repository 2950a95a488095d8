#include "app/RecorderRun.h"
#include "control/recording/RecordingSession.h"
#include "support/RecordingFixture.h"

#include <QFile>

namespace {

class RecorderRun : public testing::Test, public TRecordingFixture {};

} // namespace

// Ending the run finishes the running recording and logs its length, in the database it then
// releases; ending it again, and destroying it, changes nothing more.
TEST_F(RecorderRun, EndingTheRunFinishesTheRecordingFirst) {
    ScheduleAll(Wav.Id);
    Now = Amsterdam("2026-03-05T13:20:00Z");
    TRecorderRun Run(*Config, Clock());
    const TRunStart Started = Run.Start();
    EXPECT_TRUE(Started.Errors.isEmpty()) << Started.Errors.join(' ').toStdString();
    EXPECT_TRUE(Started.WebTexts.isEmpty());
    ASSERT_TRUE(Run.Session().Controller().IsRecording());
    Now = Amsterdam("2026-03-05T13:20:09Z");
    Run.Shutdown();
    EXPECT_FALSE(Run.Session().Running());
    EXPECT_EQ(Run.Session().Data(), nullptr);
    Now = Amsterdam("2026-03-05T13:20:30Z");
    Run.Shutdown();
    EXPECT_EQ(LogRows(),
              (QList<QStringList>{{"2026-03-05 14:20:00", "1", "05032026141.wav", "9"}}));
}

// A run that cannot record (its recordings folder cannot be made) says so at the start and is
// still ended as a whole: the windowless mode stops it that way at once.
TEST_F(RecorderRun, ARunThatCannotRecordIsStillEndedAsAWhole) {
    QFile Blocker(Dir.filePath(QStringLiteral("bestand")));
    ASSERT_TRUE(Blocker.open(QIODevice::WriteOnly));
    Blocker.close();
    Config->SetRootFolder(Blocker.fileName() + QStringLiteral("/Opnames"));
    Now = Amsterdam("2026-03-05T13:20:00Z");
    TRecorderRun Run(*Config, Clock());
    const TRunStart Started = Run.Start();
    ASSERT_EQ(Started.Errors.size(), 1);
    EXPECT_TRUE(Started.Errors.first().startsWith(QStringLiteral("De opnamemap ")));
    EXPECT_FALSE(Run.Session().CanRecord());
    ASSERT_TRUE(Run.Session().Running());
    Run.Shutdown();
    EXPECT_FALSE(Run.Session().Running());
    EXPECT_EQ(Run.Session().Data(), nullptr);
}

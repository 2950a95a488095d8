#include "control/recording/FileLife.h"
#include "audio/uRecorder.h"
#include "control/recording/ContinuityLedger.h"
#include "control/recording/PreparedFile.h"
#include "control/recording/RecordingLog.h"
#include "control/recording/RecordingNames.h"
#include "control/recording/StatusText.h"
#include "support/RecordingFixture.h"

#include <QFile>
#include <chrono>
#include <thread>

namespace {

// The life of one file alone: a recorder on the scripted device, started by the test as the
// controller would, and the file's life over the fixture's log.
class FileLife : public testing::Test, public TRecordingFixture {
protected:
    FileLife() {
        QObject::connect(&Life, &TFileLife::Started,
                         [this](const TRecordingEvent& E) { Started << E.FilePath; });
        QObject::connect(&Life, &TFileLife::Stopped,
                         [this](const TRecordingEvent& E) { Stopped << E.FilePath; });
    }

    // Starts Wav at Now, as the controller's start does, and hands the file to the life.
    void Begin() {
        Now = Amsterdam("2026-03-05T12:59:50Z");
        Recorder = std::make_unique<TRecorder>(Clock());
        ASSERT_TRUE(Recorder->InitDevice({0}));
        const QString Folder = RecordingFolder(Config->RootFolder(), Now);
        const QString Name = RecordingFileName(Now, 1, Wav.Format);
        ASSERT_TRUE(QDir().mkpath(Folder));
        ASSERT_TRUE(Recorder->Start(Wav, Folder + Name));
        Life.Began({Wav, Now, ControlText::ByClock, 1}, Name, Folder + Name);
    }

    // The cut's outcome at the first moment of the next hour, once the recording thread made it
    // (the scripted audio comes in real time).
    TFileLife::TCutOutcome SettleAtTheHour() {
        SetClock("2026-03-05T13:00:00.100Z");
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        TFileLife::TCutOutcome Outcome = TFileLife::TCutOutcome::Waiting;
        while (Outcome == TFileLife::TCutOutcome::Waiting &&
               std::chrono::steady_clock::now() < Deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            Outcome = Life.SettleCut(Now, ClockHourOf(Now));
        }
        return Outcome;
    }

    // Sets the clock to Utc and reads it: the scripted audio comes from there on.
    void SetClock(const char* Utc) {
        Now = Amsterdam(Utc);
        Clock()();
    }

    // Arms the cut at 14:00 into the next hour's file, a moment before it.
    void PrepareCutIntoNextHour() {
        SetClock("2026-03-05T12:59:59.800Z");
        const QDateTime At = Amsterdam("2026-03-05T13:00:00Z");
        Life.PrepareCut(At, TWantedStart{Wav, At, ControlText::ByClock, 1}, Config->RootFolder());
    }

    QString NotePath() const { return Dir.filePath(TPreparedFile::NoteName); }

    std::unique_ptr<TRecorder> Recorder;
    TRecordingLog Log{Data};
    TContinuityLedger Ledger{Log, Data, Clock(), [this] { return Now.toMSecsSinceEpoch(); }};
    TFileLife Life{Recorder,  Log, Ledger, Clock(), [this] { return Now.toMSecsSinceEpoch(); },
                   Dir.path()};
    QStringList Started;
    QStringList Stopped;
};

} // namespace

// A cut into the next hour's file ends the first file at the hour and logs both, each with its
// own length; the note of the file made ahead is gone once the log names it.
TEST_F(FileLife, TheCutAtTheHourLogsTheFileItEndedAndTheOneItBegan) {
    Begin();
    PrepareCutIntoNextHour();
    ASSERT_TRUE(Life.CutPending());
    EXPECT_TRUE(QFile::exists(NotePath()));
    EXPECT_EQ(SettleAtTheHour(), TFileLife::TCutOutcome::WentOn);
    EXPECT_FALSE(Life.CutPending());
    EXPECT_FALSE(QFile::exists(NotePath()));
    const QString Next = DayFolder("2026/03/05") + "05032026141.wav";
    EXPECT_EQ(Started, (QStringList{DayFolder("2026/03/05") + "05032026131.wav", Next}));
    EXPECT_EQ(Stopped, QStringList{DayFolder("2026/03/05") + "05032026131.wav"});
    Now = Amsterdam("2026-03-05T13:00:30.100Z");
    Life.Stop();
    EXPECT_EQ(Stopped.last(), Next);
    EXPECT_EQ(LogRows(),
              (QList<QStringList>{{"2026-03-05 13:59:50", "1", "05032026131.wav", "10"},
                                  {"2026-03-05 14:00:00", "1", "05032026141.wav", "30"}}));
}

// A cut whose clock was set back far before it is taken back, with the file it made ahead and
// the note of it; the recording goes on in its file.
TEST_F(FileLife, ACutLeftFarAheadBySettingTheClockBackIsTakenBack) {
    Begin();
    PrepareCutIntoNextHour();
    ASSERT_TRUE(Life.CutPending());
    const QString Next = DayFolder("2026/03/05") + "05032026141.wav";
    EXPECT_TRUE(QFile::exists(Next));
    Life.TakeBackStaleCut(Amsterdam("2026-03-05T12:59:59.900Z"), true, Config->RootFolder());
    EXPECT_TRUE(Life.CutPending()) << "a cut due in seconds stays";
    Now = Amsterdam("2026-03-05T12:30:00Z");
    Life.TakeBackStaleCut(Now, true, Config->RootFolder());
    EXPECT_FALSE(Life.CutPending());
    EXPECT_FALSE(QFile::exists(Next));
    EXPECT_FALSE(QFile::exists(NotePath()));
    EXPECT_EQ(Recorder->State(), rsRecording);
    EXPECT_NE(Life.Ticket(), 0);
}

// A stop after the cut was made and before it was taken up logs the cut first; the stop then
// ends the file the cut began.
TEST_F(FileLife, AStopAfterTheCutWasMadeLogsBothFiles) {
    Begin();
    PrepareCutIntoNextHour();
    SetClock("2026-03-05T13:00:01Z");
    // The recording thread made the cut once the current file's audio begins at the hour.
    const int64_t At = NanosecondsOf(Amsterdam("2026-03-05T13:00:00Z"));
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Recorder->FirstFrameTime().value_or(0) < At &&
           std::chrono::steady_clock::now() < Deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(Recorder->FirstFrameTime().value_or(0), At);
    Life.Stop();
    EXPECT_FALSE(Life.CutPending());
    EXPECT_EQ(Life.Ticket(), 0);
    EXPECT_EQ(Stopped.size(), 2);
    EXPECT_EQ(LogRows().size(), 2);
    EXPECT_EQ(LogRows().last().at(2), "05032026141.wav");
}

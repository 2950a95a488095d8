#include "control/retention/Archiver.h"

#include "base/uConfig.h"
#include "control/alerts/TroubleTracker.h"
#include "control/recording/RecordingSession.h"
#include "data/uData.h"
#include "soundlib/ScriptedBackend.h"
#include "support/Presets.h"
#include "support/SqlHelpers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <signal.h>

using namespace std::chrono_literals;

namespace {

const QDateTime HourStart(QDate(2026, 3, 5), QTime(14, 0));

// Runs the event loop until Done, for up to Timeout; whether Done became true.
bool SpinUntil(const std::function<bool()>& Done, std::chrono::milliseconds Timeout = 10s) {
    QElapsedTimer Waited;
    Waited.start();
    while (!Done()) {
        if (Waited.elapsed() > Timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

QString ReadText(const QString& Path) {
    QFile F(Path);
    return F.open(QIODevice::ReadOnly) ? QString::fromUtf8(F.readAll()) : QString();
}

// Whether the process Pid has ended (a zombie nobody reaped yet counts as ended).
bool Gone(pid_t Pid) {
    if (::kill(Pid, 0) != 0)
        return true;
    const QString Stat = ReadText(QStringLiteral("/proc/%1/stat").arg(Pid));
    return Stat.section(u')', -1).trimmed().startsWith(u'Z');
}

// A settings folder, a log with sealed recordings, a clock the test moves and an archiver over
// them whose tries the test counts.
class Archiver : public testing::Test {
protected:
    Archiver() { Settings.SetArchiveCommand(Script(QStringLiteral("exit 0"))); }

    // An executable shell script with Body, in a folder whose name has a blank; the command
    // line that runs it.
    QString Script(const QString& Body) {
        const QString Path = Dir.filePath(QStringLiteral("mijn scripts/kopie%1.sh").arg(++Scripts));
        QDir().mkpath(QFileInfo(Path).path());
        QFile F(Path);
        EXPECT_TRUE(F.open(QIODevice::WriteOnly));
        F.write(("#!/bin/sh\n" + Body + "\n").toUtf8());
        F.close();
        F.setPermissions(F.permissions() | QFileDevice::ExeOwner);
        return "'" + Path + "'";
    }

    // Logs the recording of the hour that starts at Start, seals it unless told not to, and
    // returns its id.
    int32_t Record(const QDateTime& Start, bool Sealed = true) {
        const QString Name = Start.toString("ddMMyyyyHH") + "1.mp3";
        const QString Path = Dir.filePath("Opnames/" + Name);
        const int32_t Id = Data->LogRecording(Preset(afMP3, 44100, 2, 128), Start, 1, Name, Path);
        TAudioTimes Times;
        Times.RecordingId = Id;
        Times.Start = Start;
        Times.End = Start.addSecs(3600);
        Times.SampleRate = 44100;
        Data->SetAudioTimes(Times);
        if (Sealed)
            Data->AddSeal({Id, QString(64, QChar(u'a' + Id)), 1000, Times.End, QString(64, '0')});
        return Id;
    }

    // A new archiver on the log, as after a restart; its runs are counted.
    void Restart() {
        Subject = std::make_unique<TArchiver>(
            Settings, Data, [this] { return Now; }, TimeLimit);
        QObject::connect(Subject.get(), &TArchiver::RunEnded,
                         [this](const QString& Text, const QString&, bool Failed) {
                             Runs << Text;
                             Failures += Failed;
                         });
    }

    // Wakes the archiver and waits until every try that is due has ended.
    void RunDue() {
        Subject->Wake();
        do {
            ASSERT_TRUE(SpinUntil([&] { return !Subject->Running(); }));
            // The outcome is taken up and the next look made.
            QCoreApplication::processEvents();
        } while (Subject->Running());
    }

    QTemporaryDir Dir;
    TConfig Settings{Dir.path()};
    std::unique_ptr<TLogData> Data = std::make_unique<TLogData>(Dir.filePath("log.sqlite"));
    QDateTime Now = HourStart.addSecs(3605);
    std::chrono::milliseconds TimeLimit = 10s;
    std::unique_ptr<TArchiver> Subject;
    QStringList Runs;
    int Failures = 0;
    int Scripts = 0;
};

} // namespace

// Each sealed recording is handed to the command, the lowest id first and one at a time, with
// its file, hash and times in the environment; the command line is split without a shell, so a
// quoted path with a blank works. Exit 0 is kept as the copy's moment, which lets the retention
// rules at the file; a recording that is not sealed waits.
TEST_F(Archiver, HandsEachSealedRecordingToTheCommandAndKeepsTheCopy) {
    const QString Out = Dir.filePath("uit.txt");
    Settings.SetArchiveCommand(
        Script("{ env | grep '^VANTOR_' | sort; echo \"ARG=$1\"; echo; } >> \"$2\"") +
        " '$(geen shell)' '" + Out + "'");
    const int32_t First = Record(HourStart);
    const int32_t Unsealed = Record(HourStart.addSecs(3600), false);
    const int32_t Second = Record(HourStart.addSecs(7200));
    // The retention rules, on a connection of their own, see which files wait for a copy.
    const auto Awaiting = [this] {
        TLogData Retention(Dir.filePath("log.sqlite"), TLogData::TOpen::Existing);
        QList<bool> Result;
        for (const TLoggedFile& Row : Retention.Recordings().LoggedFilesAfter({}, {}, 10))
            Result << Row.AwaitsCopy;
        return Result;
    };
    EXPECT_EQ(Awaiting(), (QList<bool>{true, false, true}));
    Restart();
    RunDue();
    EXPECT_EQ(Failures, 0) << Runs.join('\n').toStdString();
    EXPECT_EQ(Subject->Pending(), 0);

    const auto Expected = [&](int32_t Id, const char* Start, const char* End) {
        return "VANTOR_END=" + QString(End) + "\nVANTOR_FILE=" + Data->RecordingFile(Id)->Path +
               "\nVANTOR_SHA256=" + QString(64, QChar(u'a' + Id)) +
               "\nVANTOR_START=" + QString(Start) + "\nARG=$(geen shell)\n\n";
    };
    EXPECT_EQ(ReadText(Out),
              Expected(First, "2026-03-05T14:00:00+01:00", "2026-03-05T15:00:00+01:00") +
                  Expected(Second, "2026-03-05T16:00:00+01:00", "2026-03-05T17:00:00+01:00"));
    EXPECT_EQ(Data->ArchivedAt(First), Now);
    EXPECT_EQ(Data->ArchivedAt(Second), Now);
    EXPECT_FALSE(Data->ArchivedAt(Unsealed));
    EXPECT_EQ(Awaiting(), (QList<bool>{false, false, false}));
}

// A failed try is tried again after one minute, then two, four, ... up to an hour; a look
// before the pause ended runs nothing. The tries and their pauses are kept in the log, so a new
// archiver (a restart) goes on where the last one was.
TEST_F(Archiver, FailuresAreTriedAgainAfterDoublingPausesAlsoAfterARestart) {
    Settings.SetArchiveCommand(Script("exit 3"));
    const int32_t Id = Record(HourStart);
    Restart();
    const QDateTime FirstFailure = Now;
    const int Pauses[] = {1, 2, 4, 8, 16, 32, 60, 60, 60};
    for (int Try = 0; Try < int(std::size(Pauses)); ++Try) {
        SCOPED_TRACE(Try);
        RunDue();
        EXPECT_EQ(Failures, Try + 1);
        EXPECT_TRUE(Runs.back().endsWith("uitgevoerd, afsluitcode 3")) << Runs.back().toStdString();
        EXPECT_EQ(Now.secsTo(Subject->NextTry()), Pauses[Try] * 60);
        EXPECT_EQ(Subject->Failure().Since, FirstFailure);
        // Just before the pause ends, a look (a new seal, a restart) runs nothing.
        Now = Subject->NextTry().addSecs(-1);
        Restart();
        Subject->Wake();
        QCoreApplication::processEvents();
        EXPECT_FALSE(Subject->Running());
        EXPECT_EQ(Subject->NextTry(), Now.addSecs(1));
        Now = Now.addSecs(1);
    }
    // A clock put back by more than the longest pause leaves no try waiting for it.
    Now = Now.addSecs(-3 * 3600);
    RunDue();
    EXPECT_EQ(Failures, int(std::size(Pauses)) + 1);
    EXPECT_FALSE(Data->ArchivedAt(Id));
    EXPECT_EQ(Subject->Pending(), 1);
}

// Failing for an hour from the first failed try is trouble of the kind "archive", naming the
// recording and how its last try failed; a copy that succeeds ends it, and makes the other
// waiting recordings go at once.
TEST_F(Archiver, FailingForAnHourIsTroubleThatACopyEnds) {
    Settings.SetArchiveCommand(Script("exit 1"));
    const int32_t First = Record(HourStart);
    Restart();
    TTroubleTracker Tracker;
    const auto Update = [&] {
        TTroubleSigns Signs;
        Signs.Archive = Subject->Failure();
        return Tracker.Update(Now, Signs);
    };
    const QDateTime FirstFailure = Now;
    RunDue();
    const int32_t Second = Record(HourStart.addSecs(3600));
    RunDue();
    while (FirstFailure.secsTo(Subject->NextTry()) < TTroubleTracker::ArchiveFailingSeconds) {
        Now = Subject->NextTry();
        RunDue();
        EXPECT_TRUE(Update().Began.empty());
    }
    Now = FirstFailure.addSecs(TTroubleTracker::ArchiveFailingSeconds);
    const TTroubleTracker::TChange Began = Update();
    ASSERT_EQ(Began.Began.size(), 1u);
    const TTrouble& Trouble = Began.Began.front();
    EXPECT_EQ(Trouble.Kind, TTroubleKind::Archive);
    EXPECT_EQ(Trouble.Since, FirstFailure);
    EXPECT_EQ(Trouble.File, Data->RecordingFile(First)->Path);
    EXPECT_TRUE(Trouble.Text.startsWith("Archiveren mislukt sinds ")) << Trouble.Text.toStdString();
    EXPECT_TRUE(Trouble.Text.endsWith("afsluitcode 1")) << Trouble.Text.toStdString();

    // The place is back: the next try succeeds, and the other recording goes straight after.
    Settings.SetArchiveCommand(Script("exit 0"));
    Now = Subject->NextTry();
    RunDue();
    ASSERT_TRUE(SpinUntil([&] { return Subject->Pending() == 0 && !Subject->Running(); }));
    EXPECT_TRUE(Data->ArchivedAt(First));
    EXPECT_TRUE(Data->ArchivedAt(Second));
    EXPECT_FALSE(Subject->Failure().Since.isValid());
    const TTroubleTracker::TChange Ended = Update();
    ASSERT_EQ(Ended.Ended.size(), 1u);
    EXPECT_EQ(Ended.Ended.front().Kind, TTroubleKind::Archive);
}

// A command that hangs is killed at its time limit with whatever it started, and counts as a
// failed try.
TEST_F(Archiver, ACommandThatHangsIsKilledAtItsTimeLimit) {
    const QString PidFile = Dir.filePath("pid");
    Settings.SetArchiveCommand(Script("sleep 60 & echo $! > \"$1\"; wait") + " '" + PidFile + "'");
    TimeLimit = 1s;
    Record(HourStart);
    Restart();
    QElapsedTimer Took;
    Took.start();
    RunDue();
    EXPECT_LT(Took.elapsed(), 8000);
    EXPECT_EQ(Failures, 1);
    EXPECT_TRUE(Runs.back().endsWith("was na 1 s nog niet klaar en is gestopt"))
        << Runs.back().toStdString();
    const pid_t Sleeper = ReadText(PidFile).trimmed().toInt();
    ASSERT_GT(Sleeper, 0);
    EXPECT_TRUE(SpinUntil([&] { return Gone(Sleeper); }, 5s))
        << "what the command started is ended with it";
    EXPECT_EQ(Now.secsTo(Subject->NextTry()), 60);
}

// A command that cannot run is a failed try with the reason, tried again like any other; an
// empty command is no command: nothing is copied and nothing waits.
TEST_F(Archiver, ACommandThatCannotRunIsAFailedTry) {
    Record(HourStart);
    const struct {
        QString Command;
        QString Text;
    } Cases[] = {
        {"/bestaat/niet/kopie --snel", "Archiefopdracht niet gevonden: /bestaat/niet/kopie"},
        {"kopie-die-niet-bestaat", "Archiefopdracht niet gevonden: kopie-die-niet-bestaat"},
        {"'/tmp", "Archiefopdracht ongeldig (aanhalingsteken niet gesloten): '/tmp"},
        {"'" + Dir.path() + "'",
         "Archiefopdracht kan niet worden gestart (geen uitvoerbaar programma): " + Dir.path()},
    };
    Restart();
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Command.toStdString());
        Settings.SetArchiveCommand(C.Command);
        Now = Subject->NextTry().isValid() ? Subject->NextTry() : Now;
        RunDue();
        EXPECT_EQ(Runs.back(), C.Text);
        EXPECT_EQ(Subject->Pending(), 1);
        EXPECT_TRUE(Subject->NextTry() > Now);
    }
    EXPECT_EQ(Failures, int(std::size(Cases)));

    Settings.SetArchiveCommand("  ");
    Now = Subject->NextTry();
    Subject->Wake();
    QCoreApplication::processEvents();
    EXPECT_FALSE(Subject->Running());
    EXPECT_EQ(Subject->Pending(), 0);
    EXPECT_FALSE(Subject->NextTry().isValid());
    EXPECT_FALSE(Subject->Failure().Since.isValid());
}

// The session copies what was sealed before it started; at shutdown, after the recording, a copy
// still going is killed and not counted as a try, so the next start tries it again at once. A
// copy failing for an hour is trouble the controller raises on its tick, in the events log too.
TEST_F(Archiver, TheSessionCopiesStopsAtShutdownAndRaisesLastingFailures) {
    soundlib::InstallScriptedBackend({});
    Settings.SetRootFolder(Dir.filePath("Opnames"));
    Settings.SetDatabasePath(Dir.filePath("log.sqlite"));
    Settings.SetAutoRecord(false);
    TAlarmSettings Alarm;
    Alarm.ClockUnsyncedMinutes = 0; // this machine's clock is not what is tested
    Settings.SetAlarm(Alarm);
    const int32_t Id = Record(HourStart);
    Data.reset();
    const QString PidFile = Dir.filePath("pid");
    Settings.SetArchiveCommand(Script("sleep 60 & echo $! > \"$1\"; wait") + " '" + PidFile + "'");
    const TClock Clock = [this] { return Now; };
    const auto NoLimit = [](const QString&) { return int64_t{1} << 40; };
    {
        TRecordingSession Session(Settings, Clock, NoLimit);
        Session.Start();
        ASSERT_TRUE(SpinUntil([&] { return ReadText(PidFile).trimmed().toInt() > 0; }));
        Session.Shutdown();
        EXPECT_TRUE(SpinUntil([&] { return Gone(ReadText(PidFile).trimmed().toInt()); }, 5s));
    }
    TLogData Log(Dir.filePath("log.sqlite"));
    EXPECT_EQ(SqlRows(Log.Connection(), "SELECT * FROM archive_retries"), QList<QStringList>());
    EXPECT_FALSE(Log.ArchivedAt(Id));

    Settings.SetArchiveCommand(Script("exit 4"));
    TRecordingSession Session(Settings, Clock, NoLimit);
    Session.Start();
    ASSERT_TRUE(SpinUntil([&] {
        return SqlRows(Log.Connection(), "SELECT attempts FROM archive_retries") ==
               QList<QStringList>{{"1"}};
    }));
    // The next look, which learns the failure, follows the try.
    QCoreApplication::processEvents();
    QStringList Began;
    QObject::connect(&Session.Controller(), &TRecordingController::TroubleBegan,
                     [&Began](const TTrouble& T) { Began << TroubleKindName(T.Kind); });
    Now = Now.addSecs(TTroubleTracker::ArchiveFailingSeconds - 1);
    Session.Controller().TimerClockTimer();
    EXPECT_EQ(Began, QStringList());
    Now = Now.addSecs(1);
    Session.Controller().TimerClockTimer();
    EXPECT_EQ(Began, QStringList{"archive"});
    EXPECT_EQ(SqlRows(Log.Connection(), "SELECT event, kind, filepath FROM events WHERE "
                                        "event = 'begin'"),
              (QList<QStringList>{{"begin", "archive", Log.RecordingFile(Id)->Path}}));
    Session.Shutdown();
}

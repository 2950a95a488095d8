#include "control/evidence/Seal.h"
#include "audio/WavFormat.h"
#include "base/uConfig.h"
#include "control/alerts/EventJournal.h"
#include "control/evidence/SealCheck.h"
#include "control/evidence/Sealer.h"
#include "control/recording/RecordingSession.h"
#include "data/uData.h"
#include "soundlib/ScriptedBackend.h"
#include "support/DatabaseLock.h"
#include "support/ScheduledStore.h"
#include "support/SealFixture.h"
#include "support/SqlHelpers.h"
#include "support/TestWallClock.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTimeZone>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

QDateTime Amsterdam(const char* Utc) {
    return QDateTime::fromString(QString::fromLatin1(Utc), Qt::ISODateWithMs)
        .toTimeZone(QTimeZone("Europe/Amsterdam"));
}

QStringList ProblemTexts(const TSealCheck& Check) {
    QStringList Texts;
    for (const TSealProblem& Problem : Check.Problems)
        Texts << Problem.Text;
    return Texts;
}

} // namespace

// A run across the hour: every file a recording completed is sealed with what sha256sum prints
// for it, the last one by the shutdown; the hour switch goes on while the sealer is stuck on a
// file it cannot finish reading; a file that cannot be read is an event and gets no seal; and
// the chain holds.
TEST(SealSession, EveryCompletedFileIsSealedWithoutHoldingUpTheHour) {
    QTemporaryDir Dir;
    auto WallClock = std::make_shared<TTestWallClock>();
    soundlib::TScript Script;
    Script.Signal = soundlib::ToneSignal(1000, 0.5);
    Script.WallClock = [WallClock] { return WallClock->Now(); };
    soundlib::InstallScriptedBackend(Script);
    TConfig Settings(Dir.path());
    Settings.SetRootFolder(Dir.filePath("Opnames"));
    Settings.SetDatabasePath(Dir.filePath("Eigen.sqlite"));
    // An earlier "recording" whose file never ends until the test writes it: a named pipe.
    const QString Pipe = Dir.filePath("pijp.wav");
    ASSERT_EQ(::mkfifo(QFile::encodeName(Pipe).constData(), 0600), 0);
    const QString Folder = Dir.filePath("geen-bestand.wav");
    ASSERT_TRUE(QDir().mkpath(Folder));
    int32_t PipeId = 0, FolderId = 0;
    {
        TLogData Setup(Settings.DatabasePath());
        ScheduleWavEveryHour(Setup);
        PipeId =
            Setup.LogRecording(TPreset(), Amsterdam("2026-03-05T10:00:00Z"), 1, "pijp.wav", Pipe);
        FolderId = Setup.LogRecording(TPreset(), Amsterdam("2026-03-05T11:00:00Z"), 1,
                                      "geen-bestand.wav", Folder);
    }
    QDateTime Now = Amsterdam("2026-03-05T12:59:58Z");
    TRecordingSession Session(
        Settings,
        [&Now, WallClock] {
            WallClock->Set(Now);
            return Now;
        },
        [](const QString&) { return int64_t{1} << 40; });
    QStringList Completed;
    QObject::connect(&Session.Controller(), &TRecordingController::RecordingStopped,
                     [&](const TRecordingEvent& R) { Completed << R.FilePath; });
    QSignalSpy Sealed(&Session.Sealer(), &TSealer::Sealed);
    const auto TickUntil = [&](const char* Utc) {
        const QDateTime Until = Amsterdam(Utc);
        while (Now < Until) {
            Now = std::min(Now.addMSecs(250), Until);
            Session.Controller().TimerClockTimer();
            SettleCut(Session.Controller(), Now);
            QCoreApplication::processEvents();
        }
    };
    // The pipe's writer; it gives up waiting after a while, so that a sealer that held up the
    // tick fails the test instead of hanging it.
    std::promise<void> HourPassed;
    std::thread Writer([&Pipe, Passed = HourPassed.get_future()] {
        Passed.wait_for(std::chrono::seconds(30));
        const int Fd = ::open(QFile::encodeName(Pipe).constData(), O_WRONLY);
        ASSERT_GE(Fd, 0);
        EXPECT_EQ(::write(Fd, "abc", 3), 3);
        ::close(Fd);
    });

    EXPECT_TRUE(Session.Start().isEmpty());
    Session.Sealer().Seal(Settings.DatabasePath(), Pipe);
    Session.Sealer().Seal(Settings.DatabasePath(), Folder);
    TickUntil("2026-03-05T13:00:10Z");
    ASSERT_EQ(Completed.size(), 1) << "the hour switched while the sealer read the pipe";
    EXPECT_TRUE(Session.RunningFile().endsWith("05032026141.wav"));
    EXPECT_FALSE(Session.Data()->SealOf(PipeId)) << "the pipe is still being read";
    HourPassed.set_value();
    Writer.join();
    TickUntil("2026-03-05T13:00:20Z");
    Session.Shutdown();

    TLogData Data(Settings.DatabasePath());
    EXPECT_EQ(Data.SealOf(PipeId)->Sha256,
              QCryptographicHash::hash("abc", QCryptographicHash::Sha256).toHex());
    EXPECT_FALSE(Data.SealOf(FolderId));
    const QList<QStringList> Events =
        SqlRows(Data.Connection(), "SELECT event, kind, text, filepath FROM events WHERE "
                                   "kind='seal'");
    ASSERT_EQ(Events.size(), 1);
    EXPECT_TRUE(Events[0][2].contains(Folder)) << Events[0][2].toStdString();
    EXPECT_EQ(Events[0][3], Folder);
    ASSERT_EQ(Completed.size(), 2);
    QStringList SealedFiles;
    for (const QList<QVariant>& Signal : Sealed)
        SealedFiles << Signal[1].toString();
    EXPECT_EQ(SealedFiles, QStringList({Pipe}) + Completed);
    for (const QString& Path : Completed) {
        const QList<QStringList> Ids =
            SqlRows(Data.Connection(), "SELECT id FROM recordings WHERE filepath='" + Path + "'");
        ASSERT_EQ(Ids.size(), 1) << Path.toStdString();
        const std::optional<TSealRow> Seal = Data.SealOf(Ids[0][0].toInt());
        ASSERT_TRUE(Seal) << Path.toStdString();
        EXPECT_EQ(Seal->Sha256, TSealFixture::Sha256Sum(Path)) << Path.toStdString();
        EXPECT_EQ(Seal->Bytes, QFileInfo(Path).size());
    }
    // The pipe is no file to check again.
    EXPECT_EQ(ProblemTexts(CheckSeals(Data, {}, {})),
              QStringList("Gewijzigd: " + Pipe + " (geen gewoon bestand meer)."));
}

// At the start, what an earlier run completed and did not seal (it ended while hashing) and
// what it left cut short (repaired now) is sealed; what was logged before the first seal
// stays as it was.
TEST(SealSession, TheStartSealsWhatAnEarlierRunLeftUnsealed) {
    soundlib::InstallScriptedBackend(soundlib::TScript());
    TSealFixture F;
    const QString Older = F.AddFile("ouder.wav", "van voor de zegels");
    F.Seal({F.AddFile("verzegeld.wav", "verzegeld")});
    const QString Completed = F.AddFile("voltooid.wav", "voltooid, niet verzegeld");
    // A WAV file whose header still says it holds nothing: the run ended without a stop.
    const TWavHeader Header = MakeWavHeader({1, 8000}, 0);
    const QByteArray Wav(reinterpret_cast<const char*>(Header.data()), qsizetype(Header.size()));
    const QString CutShort = F.Dir.filePath("afgebroken.wav");
    {
        QFile File(CutShort);
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        File.write(Wav + QByteArray(3 * 16000, '\x01'));
    }
    TPreset P;
    P.Format = afWAV;
    F.Data.LogRecording(P, QDateTime(QDate(2026, 3, 5), QTime(14, 0)), 1, "afgebroken.wav",
                        CutShort);
    TConfig Settings(F.Dir.path());
    Settings.SetRootFolder(F.Dir.filePath("Opnames"));
    Settings.SetAutoRecord(false);
    ASSERT_EQ(Settings.DatabasePath(), F.DbPath());

    TRecordingSession Session(Settings);
    EXPECT_TRUE(Session.Start().isEmpty());
    Session.Shutdown();

    QStringList Sealed;
    for (const TSealedRecording& S : F.Data.SealedRecordings()) {
        Sealed << S.Recording.FilePath;
        EXPECT_EQ(S.Seal.Sha256, TSealFixture::Sha256Sum(S.Recording.FilePath));
    }
    EXPECT_EQ(Sealed, QStringList({F.Dir.filePath("verzegeld.wav"), Completed, CutShort}));
    EXPECT_FALSE(Sealed.contains(Older));
    EXPECT_TRUE(CheckSeals(F.Data, {}, {}).Problems.isEmpty());
}

// The link follows the layout the header describes, and a file sealed after a later
// recording's still takes its place in the order of the ids: the chain holds either way.
TEST(Sealer, ChainsInTheOrderOfTheRecordingsWhateverTheOrderOfSealing) {
    TSealFixture F;
    const QString A = F.AddFile("a.wav", "eerste"), B = F.AddFile("b.wav", "tweede"),
                  C = F.AddFile("c.wav", "derde");
    F.Seal({B});
    F.Seal({C, A});

    const QVector<TSealedRecording> Seals = F.Data.SealedRecordings();
    ASSERT_EQ(Seals.size(), 3);
    QString Previous(64, u'0');
    for (const TSealedRecording& S : Seals) {
        const QByteArray Text =
            (QStringList{Previous, QString::number(S.Seal.RecordingId), S.Recording.FileName,
                         S.Recording.StartText, QString::number(S.Seal.Bytes), S.Seal.Sha256}
                 .join(u'\n'))
                .toUtf8();
        EXPECT_EQ(S.Seal.Chain, QCryptographicHash::hash(Text, QCryptographicHash::Sha256).toHex());
        EXPECT_EQ(S.Seal.Sha256, TSealFixture::Sha256Sum(S.Recording.FilePath));
        Previous = S.Seal.Chain;
    }
    EXPECT_EQ(Seals[0].Recording.FilePath, A);
    EXPECT_TRUE(CheckSeals(F.Data, {}, {}).Problems.isEmpty());
}

// A file that cannot be read, and one the log does not name, get no seal and are told once,
// naming the file.
TEST(Sealer, AFileThatCannotBeSealedIsToldByName) {
    TSealFixture F;
    const QString Missing = F.Log(F.Dir.filePath("weg.wav"));
    const QString Folder = F.Log(F.Dir.filePath("map.wav"));
    ASSERT_TRUE(QDir().mkpath(Folder));
    const QString Unlogged = F.Dir.filePath("onbekend.wav");
    TSealer Sealer;
    QSignalSpy Failed(&Sealer, &TSealer::SealFailed);
    for (const QString& Path : {Missing, Folder, Unlogged})
        Sealer.Seal(F.DbPath(), Path);
    Sealer.Finish();

    ASSERT_EQ(Failed.size(), 3);
    for (int I = 0; I < 3; ++I)
        EXPECT_TRUE(Failed[I][0].toString().contains(Failed[I][1].toString()))
            << Failed[I][0].toString().toStdString();
    EXPECT_EQ(
        QStringList({Failed[0][1].toString(), Failed[1][1].toString(), Failed[2][1].toString()}),
        QStringList({Missing, Folder, Unlogged}));
    EXPECT_TRUE(F.Data.SealedRecordings().isEmpty());
}

// A file whose seal the database refused keeps its place: the file handed in after it, which
// the database takes once the lock is gone, is still sealed after it.
TEST(Sealer, AFileTriedAgainKeepsItsPlaceBeforeTheLaterOnes) {
    TSealFixture F;
    const QString First = F.AddFile("eerste.wav", "eerste"),
                  Second = F.AddFile("tweede.wav", "tweede");
    TSealer Sealer;
    QSignalSpy Sealed(&Sealer, &TSealer::Sealed);
    {
        // Held longer than the sealer waits for a lock: the first try of the first file is
        // refused, and the lock is gone before it is tried again.
        TDatabaseLock Lock(F.DbPath(), 3);
        Sealer.Seal(F.DbPath(), First);
        Sealer.Seal(F.DbPath(), Second);
    }
    Sealer.Finish();

    QStringList SealedFiles;
    for (const QList<QVariant>& Signal : Sealed)
        SealedFiles << Signal[1].toString();
    EXPECT_EQ(SealedFiles, QStringList({First, Second}));
    EXPECT_TRUE(CheckSeals(F.Data, {}, {}).Problems.isEmpty());
}

// What a check of the seals finds after each kind of damage, and what it leaves alone.
TEST(SealCheck, NamesEachDamageAndNothingElse) {
    struct TCase {
        const char* Name;
        std::function<void(TSealFixture&, const QStringList& Files)> Damage;
        QStringList Expected; // %1..%3: the three files
        QDateTime From;
    };
    const auto Sql = [](TSealFixture& F, const QString& Statement) {
        SqlRows(F.Data.Connection(), Statement);
    };
    const auto Retained = [](TSealFixture& F, const QString& Path) {
        F.Data.LogEvent(QDateTime::currentDateTime(), TEventWord::Deleted, EventKind::Retention,
                        "verwijderd", Path);
    };
    const QString Broken =
        "Keten verbroken bij %1: een zegel ervoor of dit zegel zelf is verwijderd of gewijzigd.";
    const QString Changed = "Gewijzigd: %1 (de inhoud is niet meer wat verzegeld is).";
    const QString Missing = "Ontbreekt: %1 (niet door het opruimen verwijderd).";
    const std::vector<TCase> Cases = {
        {"untouched", [](TSealFixture&, const QStringList&) {}, {}, {}},
        {"one byte changed",
         [](TSealFixture&, const QStringList& Files) {
             QFile File(Files[1]);
             ASSERT_TRUE(File.open(QIODevice::ReadWrite));
             File.seek(3);
             File.write("X");
         },
         {Changed.arg("%2")},
         {}},
        {"a seal removed",
         [&](TSealFixture& F, const QStringList&) {
             Sql(F, "DELETE FROM seals WHERE recording_id=2");
         },
         {Broken.arg("%3")},
         {}},
        {"a seal's hash altered with the file",
         [&](TSealFixture& F, const QStringList& Files) {
             QFile File(Files[0]);
             ASSERT_TRUE(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
             File.write("vervalst");
             File.close();
             Sql(F, "UPDATE seals SET sha256='" + TSealFixture::Sha256Sum(Files[0]) +
                        "', bytes=8 WHERE recording_id=1");
         },
         {Broken.arg("%1")},
         {}},
        {"a recording's start altered",
         [&](TSealFixture& F, const QStringList&) {
             Sql(F, "UPDATE recordings SET rec_dt='2026-03-05 09:00:00' WHERE id=3");
         },
         {Broken.arg("%3")},
         {}},
        {"a file gone that retention did not delete",
         [](TSealFixture&, const QStringList& Files) { QFile::remove(Files[2]); },
         {Missing.arg("%3")},
         {}},
        {"a file retention deleted",
         [&](TSealFixture& F, const QStringList& Files) {
             QFile::remove(Files[2]);
             Retained(F, Files[2]);
         },
         {},
         {}},
        {"a changed file outside the span",
         [](TSealFixture&, const QStringList& Files) {
             QFile File(Files[0]);
             ASSERT_TRUE(File.open(QIODevice::Append));
             File.write("!");
         },
         {},
         QDateTime(QDate(2026, 3, 5), QTime(11, 0))},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TSealFixture F;
        const QStringList Files = {F.AddFile("a.wav", "eerste opname"),
                                   F.AddFile("b.wav", "tweede opname"),
                                   F.AddFile("c.wav", "derde opname")};
        F.Seal(Files);
        Case.Damage(F, Files);
        QStringList Expected;
        for (const QString& Line : Case.Expected)
            Expected << QString(Line)
                            .replace("%1", Files[0])
                            .replace("%2", Files[1])
                            .replace("%3", Files[2]);
        EXPECT_EQ(ProblemTexts(CheckSeals(F.Data, Case.From, {})), Expected);
    }
}

#include "data/uData.h"
#include "support/SqlHelpers.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class DbConnectionTest : public testing::Test {
protected:
    QTemporaryDir Dir;
    QString DbPath() const { return Dir.path() + "/Vantor2026.sqlite"; }
    static QString BusyTimeout(const TLogData& Data) {
        return SqlRows(Data.Connection(), "PRAGMA busy_timeout").value(0).value(0);
    }
};

} // namespace

// The run's own connection outlasts another program's short write; a thread's own connection
// waits briefly, and a scope that waits otherwise gives it back its own wait, not the run's.
TEST_F(DbConnectionTest, EachConnectionKeepsTheBusyWaitOfItsKind) {
    TLogData Own(DbPath());
    TLogData Thread(DbPath(), TLogData::TOpen::Existing);
    EXPECT_EQ(BusyTimeout(Own), "5000");
    EXPECT_EQ(BusyTimeout(Thread), "2000");
    for (TLogData* Data : {&Own, &Thread}) {
        const QString Before = BusyTimeout(*Data);
        {
            TBusyWait Wait(*Data, 250);
            EXPECT_EQ(BusyTimeout(*Data), "250");
        }
        EXPECT_EQ(BusyTimeout(*Data), Before);
    }
}

// A statement is kept prepared, but a read that stops early holds no lock: another connection
// can write at once, with no wait at all.
TEST_F(DbConnectionTest, AReadLeftUnfinishedHoldsNoLock) {
    TLogData Data(DbPath());
    TLogData Other(DbPath(), TLogData::TOpen::Existing);
    TBusyWait NoWait(Other, 0);
    for (int Round = 0; Round < 2; ++Round) {
        {
            TRows Rows = Data.Db().Run(QStringLiteral("SELECT id FROM presets ORDER BY id"));
            ASSERT_TRUE(Rows.Next());
            EXPECT_EQ(Rows.Value(0).toInt(), 1);
        }
        EXPECT_NO_THROW(Other.SetSchedulePreset(1, Round, 2)) << "round " << Round;
    }
    EXPECT_EQ(Data.GetSchedulePreset(1, 1), 2);
}

// Every word of the events log is stored as the Dutch word that the events window shows and
// that older versions wrote, and the files of one word are found by it.
TEST_F(DbConnectionTest, EventWordsAreStoredAsTheirDutchWords) {
    TLogData Data(DbPath());
    const QDateTime At = QDateTime::fromString("2026-03-05T14:00:00", Qt::ISODate);
    const QList<QPair<TEventWord, QString>> Words = {
        {TEventWord::Begin, "begin"},       {TEventWord::End, "einde"},
        {TEventWord::Notice, "melding"},    {TEventWord::Step, "stap"},
        {TEventWord::Command, "opdracht"},  {TEventWord::Repair, "herstel"},
        {TEventWord::Deleted, "verwijderd"}};
    QList<QStringList> Expected;
    for (const auto& [Word, Text] : Words) {
        Data.LogEvent(At, Word, "retention", "tekst", "/opnames/" + Text + ".wav");
        Expected << QStringList{Text, "/opnames/" + Text + ".wav"};
    }
    EXPECT_EQ(SqlRows(Data.Connection(), "SELECT event, filepath FROM events ORDER BY id"),
              Expected);
    EXPECT_EQ(Data.EventFilePaths(TEventWord::Deleted, "retention"),
              QSet<QString>{"/opnames/verwijderd.wav"});
}

/*
 * Runs the built program as a child process with --coverage and checks its table and JSON reports
 * of one day, and then its refusals. The CoverageCommand fixture makes a data folder whose
 * database schedules hours 14 and 15, holds two files of the 14 o'clock hour with a logged gap
 * between them, and holds nothing for 15. The table test runs while the folder lock and a database
 * lock are both held. The refusal test checks each exit code and message on standard error, and
 * that nothing was created along the way.
 */
#include "base/uConfig.h"
#include "control/recording/FolderLock.h"
#include "data/uData.h"
#include "support/DatabaseLock.h"
#include "support/SqlHelpers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct TRun {
    int Code = -1;
    QString Out;
    QString Err;
};

// The real program without a display, on the Amsterdam clock with Dutch number separators.
TRun RunProgram(const QStringList& Arguments) {
    // Removing the display variables keeps the program from opening a window; TZ and LC_ALL fix
    // the local clock and the decimal comma that the expected text depends on.
    QProcess P;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.remove("DISPLAY");
    Env.remove("WAYLAND_DISPLAY");
    Env.remove("QT_QPA_PLATFORM");
    Env.insert("TZ", "Europe/Amsterdam");
    Env.insert("LC_ALL", "nl_NL.UTF-8");
    P.setProcessEnvironment(Env);
    P.start(VANTOR_EXE, Arguments);
    // A program that hangs fails the test after 30 s; one that crashes reports exit code -1.
    if (!P.waitForFinished(30000))
        ADD_FAILURE() << "vantor2026 did not finish";
    return {P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1,
            QString::fromUtf8(P.readAllStandardOutput()),
            QString::fromUtf8(P.readAllStandardError())};
}

QDateTime At(const char* Text) {
    return ExactTimeFromText(QString::fromLatin1(Text));
}

// A data folder whose database schedules hours 14 and 15 of Tuesdays, holds a file of the
// hour of 14 on Tuesday 5 March 2024 with a lost capture of 12.4 s, and nothing of 15.
class CoverageCommand : public testing::Test {
protected:
    void SetUp() override {
        TConfig Settings(Dir.path());
        Db = Settings.DatabasePath();
        TLogData Data(Db);
        // These calls make hours 14 and 15 of Tuesdays planned, and 5 March 2024 is a Tuesday.
        Data.SetSchedulePreset(2, 14, 1);
        Data.SetSchedulePreset(2, 15, 1);
        // The files cover 14:00:00 to 14:20:03.120 and 14:20:15.520 to 15:00:00, which leaves 12.4
        // s missing and 3600 - 12.4 = 3587.6 s recorded for the 14 o'clock hour.
        for (const auto& [Id, From, To] :
             {std::tuple{1, "2024-03-05T14:00:00.000+01:00", "2024-03-05T14:20:03.120+01:00"},
              std::tuple{2, "2024-03-05T14:20:15.520+01:00", "2024-03-05T15:00:00.000+01:00"}}) {
            TAudioTimes File;
            File.RecordingId = Id;
            File.Start = At(From);
            File.End = At(To);
            File.SampleRate = 44100;
            Data.SetAudioTimes(File);
        }
        // The logged cause "capture" appears as "geluidsserver weg" in the table and as "capture"
        // in the JSON.
        Data.LogGap(At("2024-03-05T14:20:03.120+01:00"), At("2024-03-05T14:20:15.520+01:00"),
                    "capture");
    }

    QTemporaryDir Dir;
    QString Db;
};

// The table names each hour; the missing stretches with their causes; the folder's claim,
// held by a recording copy, is no hindrance, nor is a lock on the database held for a second.
TEST_F(CoverageCommand, PrintsTheDayAsATableBesideARunningCopy) {
    TFolderLock Claim(Dir.path());
    ASSERT_TRUE(Claim.TryLock());
    TDatabaseLock Busy(Db, 1);
    const TRun Run = RunProgram({"--coverage", "2024-03-05", "--data-dir", Dir.path()});
    ASSERT_EQ(Run.Code, 0) << Run.Err.toStdString();
    const QStringList Lines = Run.Out.split(u'\n');
    // The 27 lines are the header, 24 hours, the total, and the empty string that split gives
    // after the final newline, so the hour h sits at index 1 + h.
    ASSERT_EQ(Lines.size(), 27) << Run.Out.toStdString();
    EXPECT_EQ(Lines[0], "Uur     Gepland  Opgenomen  Ontbreekt  Oorzaak");
    // An unplanned hour shows only "nee", with no other columns.
    EXPECT_EQ(Lines[1 + 13], "13:00   nee");
    EXPECT_EQ(Lines[1 + 14], "14:00   ja       3587,6 s   12,4 s     "
                             "14:20:03,120\u201314:20:15,520 geluidsserver weg");
    // A planned hour with no file at all counts the full 3600 s as missing, with the cause given
    // as the program not running.
    EXPECT_EQ(Lines[1 + 15], "15:00   ja       0,0 s      3600,0 s   "
                             "15:00:00,000\u201316:00:00,000 programma liep niet");
    // The missing total is 12.4 + 3600.0 = 3612.4 s over the 2 planned hours.
    EXPECT_EQ(Lines[25], "Totaal  2 uur    3587,6 s   3612,4 s");
    EXPECT_TRUE(Run.Err.isEmpty()) << Run.Err.toStdString();
}

TEST_F(CoverageCommand, PrintsTheDayAsJson) {
    // The "--coverage=day" form must be taken just like the separate argument.
    const TRun Run = RunProgram({"--coverage=2024-03-05", "--json", "--data-dir", Dir.path()});
    ASSERT_EQ(Run.Code, 0) << Run.Err.toStdString();
    QJsonParseError Error;
    const QJsonObject Day = QJsonDocument::fromJson(Run.Out.toUtf8(), &Error).object();
    ASSERT_EQ(Error.error, QJsonParseError::NoError) << Run.Out.toStdString();
    EXPECT_EQ(Day.value("date"), "2024-03-05");
    const QJsonArray Hours = Day.value("hours").toArray();
    ASSERT_EQ(Hours.size(), 24);
    // The array index is the hour of the day, so Hours[14] is the hour that holds the gap.
    const QJsonObject Hour = Hours[14].toObject();
    EXPECT_EQ(Hour.value("start"), "2024-03-05T14:00:00.000+01:00");
    EXPECT_EQ(Hour.value("recorded_s").toDouble(), 3587.6);
    EXPECT_EQ(Hour.value("missing_s").toDouble(), 12.4);
    const QJsonObject Gap = Hour.value("gaps").toArray()[0].toObject();
    EXPECT_EQ(Gap.value("from"), "2024-03-05T14:20:03.120+01:00");
    EXPECT_EQ(Gap.value("to"), "2024-03-05T14:20:15.520+01:00");
    EXPECT_EQ(Gap.value("cause"), "capture");
    EXPECT_EQ(Hours[15].toObject().value("gaps").toArray()[0].toObject().value("cause"),
              "not-running");
}

// What cannot give a ledger is said in Dutch on standard error, with nothing on standard
// output: 1 for a day or database that is wrong, 2 for a wrong command line.
TEST(CoverageCommandRefuses, WhatGivesNoLedger) {
    QTemporaryDir Dir;
    const QString Empty = Dir.filePath("leeg");
    ASSERT_TRUE(QDir().mkpath(Empty));
    const QString NoDatabase = Dir.filePath("geen-database");
    ASSERT_TRUE(QDir().mkpath(NoDatabase));
    // The test expects this folder to count as having settings but no database, unlike Empty,
    // which gets the message that there is no settings file.
    TConfig{NoDatabase};
    const QString NotADatabase = Dir.filePath("tekst");
    ASSERT_TRUE(QDir().mkpath(NotADatabase));
    TConfig{NotADatabase};
    // A file of plain text stands where the database belongs, so opening it must fail with a
    // message rather than a crash.
    QFile Text(NotADatabase + "/Vantor2026.sqlite");
    ASSERT_TRUE(Text.open(QIODevice::WriteOnly));
    Text.write(QByteArray("Dit is geen database, alleen wat tekst.\n").repeated(100));
    Text.close();
    const QString Missing = Dir.filePath("bestaat-niet");
    // The day cases cover a date that does not exist, a different format and trailing characters;
    // the last four give exit code 2 for wrong combinations of options.
    const struct {
        QStringList Arguments;
        int Code;
        QString Error;
    } Cases[] = {
        {{"--coverage", "2024-02-30", "--data-dir", Empty}, 1, "2024-02-30 is geen datum"},
        {{"--coverage", "5-3-2024", "--data-dir", Empty}, 1, "5-3-2024 is geen datum"},
        {{"--coverage", "2024-03-05x", "--data-dir", Empty}, 1, "2024-03-05x is geen datum"},
        {{"--coverage", "2024-03-05", "--data-dir", Missing}, 1, "De map " + Missing},
        {{"--coverage", "2024-03-05", "--data-dir", Empty}, 1, "Er is geen instellingenbestand"},
        {{"--coverage", "2024-03-05", "--data-dir", NoDatabase}, 1, "Er is geen database"},
        {{"--coverage", "2024-03-05", "--data-dir", NotADatabase},
         1,
         "het bestand is geen database"},
        {{"--coverage"}, 2, "--coverage verwacht een dag"},
        {{"--coverage", "--json"}, 2, "--coverage verwacht een dag"},
        {{"--json"}, 2, "--json hoort bij --coverage"},
        {{"--coverage", "2024-03-05", "--headless"}, 2, "--coverage gaat niet samen"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Arguments.join(' ').toStdString());
        const TRun Run = RunProgram(C.Arguments);
        EXPECT_EQ(Run.Code, C.Code);
        EXPECT_TRUE(Run.Err.contains(C.Error)) << Run.Err.toStdString();
        // Standard output stays empty on every refusal, so scripts never read half a report.
        EXPECT_TRUE(Run.Out.isEmpty()) << Run.Out.toStdString();
    }
    // Nothing was made on the way.
    EXPECT_FALSE(QFileInfo::exists(Missing));
    // Empty must still hold nothing, so a refused run makes no settings file there.
    EXPECT_EQ(QDir(Empty).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    // A refused run must not create the database it was looking for.
    EXPECT_FALSE(QFileInfo::exists(NoDatabase + "/Vantor2026.sqlite"));
}

} // namespace

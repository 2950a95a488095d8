#include "base/uConfig.h"
#include "control/alerts/EventJournal.h"
#include "support/SealFixture.h"
#include "support/SqlHelpers.h"

#include <QProcess>
#include <csignal>
#include <unistd.h>

namespace {

struct TRun {
    int Code = -1; // -1: ended by a signal
    QString Out;
    QString Err;
};

// The real program on the Amsterdam clock; its standard output closed at once when
// CloseOutput.
TRun RunProgram(const QStringList& Arguments, bool CloseOutput = false) {
    QProcess P;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.remove("DISPLAY");
    Env.remove("WAYLAND_DISPLAY");
    Env.insert("TZ", "Europe/Amsterdam");
    P.setProcessEnvironment(Env);
    P.start(VANTOR_EXE, Arguments);
    if (CloseOutput)
        P.closeReadChannel(QProcess::StandardOutput);
    if (!P.waitForFinished(60000))
        ADD_FAILURE() << "vantor2026 did not finish";
    return {P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1,
            QString::fromUtf8(P.readAllStandardOutput()),
            QString::fromUtf8(P.readAllStandardError())};
}

// A data folder with three sealed files, at 10, 11 and 12 o'clock on 5 March 2026.
class VerifyCommand : public testing::Test, public TSealFixture {
protected:
    void SetUp() override {
        const TConfig Settings(Dir.path());
        ASSERT_EQ(Settings.DatabasePath(), DbPath());
        Files = {AddFile("a.wav", "eerste opname"), AddFile("b.wav", "tweede opname"),
                 AddFile("c.wav", "derde opname")};
        Seal(Files);
    }
    TRun Verify(QStringList Span = {}, bool CloseOutput = false) {
        return RunProgram(QStringList{"--verify"} + Span + QStringList{"--data-dir", Dir.path()},
                          CloseOutput);
    }
    QStringList Files;
};

} // namespace

// Untouched files hold, into a pipe without a progress line; each kind of damage is a line
// that names the file, and the exit code says whether anything was found.
TEST_F(VerifyCommand, HoldsOnUntouchedFilesAndNamesEveryDamage) {
    TRun Run = Verify();
    EXPECT_EQ(Run.Code, 0) << Run.Err.toStdString();
    EXPECT_EQ(Run.Out, "In orde: 3 verzegelde bestanden ongewijzigd, de keten van zegels is "
                       "heel.\n");
    EXPECT_EQ(Run.Err, "") << "no progress into a pipe";

    {
        QFile File(Files[1]);
        ASSERT_TRUE(File.open(QIODevice::ReadWrite));
        File.seek(0);
        File.write("T");
    }
    QFile::remove(Files[2]);
    SqlExecOnFile(DbPath(), {"UPDATE seals SET bytes=99 WHERE recording_id=1"});
    Run = Verify();
    EXPECT_EQ(Run.Code, 1);
    EXPECT_EQ(Run.Out.split('\n', Qt::SkipEmptyParts),
              (QStringList{"Keten verbroken bij " + Files[0] +
                               ": een zegel ervoor of dit zegel zelf is verwijderd of gewijzigd.",
                           "Gewijzigd: " + Files[0] + " (de inhoud is niet meer wat verzegeld is).",
                           "Gewijzigd: " + Files[1] + " (de inhoud is niet meer wat verzegeld is).",
                           "Ontbreekt: " + Files[2] + " (niet door het opruimen verwijderd).",
                           "4 problemen gevonden in 3 verzegelde bestanden."}));

    // Only the span asked for is read again; the chain is followed whole.
    Run = Verify({"2026-03-05 11:30:00", "2026-03-05"});
    EXPECT_EQ(Run.Code, 1);
    EXPECT_FALSE(Run.Out.contains("Gewijzigd: " + Files[1])) << Run.Out.toStdString();
    EXPECT_TRUE(Run.Out.contains("Ontbreekt: " + Files[2])) << Run.Out.toStdString();
    EXPECT_TRUE(Run.Out.contains("Keten verbroken")) << Run.Out.toStdString();
}

// A file the retention rules deleted is no problem; a seal removed breaks the chain.
TEST_F(VerifyCommand, TellsARemovedSealButNotAFileRetentionDeleted) {
    QFile::remove(Files[0]);
    Data.LogEvent(QDateTime::currentDateTime(), TEventWord::Deleted, EventKind::Retention,
                  "verwijderd", Files[0]);
    EXPECT_EQ(Verify().Code, 0);

    SqlExecOnFile(DbPath(), {"DELETE FROM seals WHERE recording_id=2"});
    const TRun Run = Verify();
    EXPECT_EQ(Run.Code, 1);
    EXPECT_TRUE(Run.Out.startsWith("Keten verbroken bij " + Files[2])) << Run.Out.toStdString();
}

// A span that is no time is refused by name; a reader that goes away ends nothing by a signal.
TEST_F(VerifyCommand, RefusesABadSpanAndOutlivesAClosedPipe) {
    TRun Run = Verify({"gisteren"});
    EXPECT_EQ(Run.Code, 1);
    EXPECT_TRUE(Run.Err.contains("gisteren is geen tijd")) << Run.Err.toStdString();
    Run = Verify({"2026-03-06", "2026-03-05"});
    EXPECT_EQ(Run.Code, 1);
    EXPECT_TRUE(Run.Err.contains("ligt niet na het begin")) << Run.Err.toStdString();

    QFile::remove(Files[1]);
    Run = Verify({}, true);
    EXPECT_NE(Run.Code, -1) << "ended by SIGPIPE";
}

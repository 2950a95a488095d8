#include "base/uConfig.h"
#include "control/accounts/Accounts.h"
#include "data/uData.h"
#include "support/SqlHelpers.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct TRun {
    int Code = -1;
    QString Out;
    QString Err;
};

// The real program without a display, called through sudo by jan, with Input on its standard
// input (a pipe).
TRun RunProgram(const QStringList& Arguments, const QByteArray& Input = {}) {
    QProcess P;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.remove("DISPLAY");
    Env.remove("WAYLAND_DISPLAY");
    Env.remove("QT_QPA_PLATFORM");
    Env.insert("TZ", "Europe/Amsterdam");
    Env.insert("LC_ALL", "nl_NL.UTF-8");
    Env.insert("SUDO_USER", "jan");
    P.setProcessEnvironment(Env);
    P.start(VANTOR_EXE, Arguments);
    P.write(Input);
    P.closeWriteChannel();
    if (!P.waitForFinished(30000))
        ADD_FAILURE() << "vantor2026 did not finish";
    return {P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1,
            QString::fromUtf8(P.readAllStandardOutput()),
            QString::fromUtf8(P.readAllStandardError())};
}

// A data folder the program ran in: its settings file and its database.
class UserCommand : public testing::Test {
protected:
    void SetUp() override {
        TConfig Settings(Dir.path());
        Db = Settings.DatabasePath();
        TLogData{Db};
    }

    TRun Run(QStringList Arguments, const QByteArray& Input = {}) {
        return RunProgram(Arguments << "--data-dir" << Dir.path(), Input);
    }

    QTemporaryDir Dir;
    QString Db;
};

} // namespace

// Through a pipe: an account is added with the first line as its password (kept only as a hash
// that matches it), a second of the same name in another case is refused, the list shows the
// role in Dutch, removing works in any case once; each change is an event naming who did it.
TEST_F(UserCommand, AddsListsAndRemovesAccounts) {
    TRun Added = Run({"--user-add", "Anna", "--role", "editor"}, "wachtwoord-van-anna\nrest\n");
    ASSERT_EQ(Added.Code, 0) << Added.Err.toStdString();
    EXPECT_EQ(Added.Out, "Account Anna (redacteur) toegevoegd.\n");
    EXPECT_TRUE(Added.Err.isEmpty()) << Added.Err.toStdString();
    {
        TLogData Second(Db, TLogData::TOpen::Existing);
        TAccountStore& Accounts = Second.Accounts();
        const std::optional<TUserRow> Anna = Accounts.FindUser("Anna");
        ASSERT_TRUE(Anna);
        EXPECT_TRUE(Anna->PasswordHash.startsWith("$argon2id$"));
        EXPECT_TRUE(VerifyPassword(Anna->PasswordHash, TPassword("wachtwoord-van-anna")));
        const std::optional<TSignedInUser> SignedIn =
            SignIn(Accounts, "anna", TPassword("wachtwoord-van-anna"),
                   ExactTimeFromText("2026-03-06T09:30:00.000+01:00"));
        ASSERT_TRUE(SignedIn);
        EXPECT_EQ(SignedIn->Role, TUserRole::Editor);
    }

    const TRun Twice = Run({"--user-add=anna", "--role=admin"}, "nog-een-wachtwoord\n");
    EXPECT_EQ(Twice.Code, 1);
    EXPECT_TRUE(Twice.Err.contains("Er is al een account met de naam anna"))
        << Twice.Err.toStdString();
    ASSERT_EQ(Run({"--user-add", "bert", "--role", "listener"}, "zonder-regeleinde").Code, 0);

    const TRun Listed = Run({"--user-list"});
    ASSERT_EQ(Listed.Code, 0) << Listed.Err.toStdString();
    const QStringList Lines = Listed.Out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(Lines.size(), 3) << Listed.Out.toStdString();
    EXPECT_TRUE(Lines[0].startsWith("Naam  Rol         Aangemaakt")) << Lines[0].toStdString();
    EXPECT_TRUE(Lines[1].startsWith("Anna  redacteur   20")) << Lines[1].toStdString();
    EXPECT_TRUE(Lines[1].contains(QRegularExpression("2026-03-06 09.30.00$")))
        << Lines[1].toStdString();
    EXPECT_TRUE(Lines[2].startsWith("bert  luisteraar  20")) << Lines[2].toStdString();
    EXPECT_TRUE(Lines[2].endsWith("nooit")) << Lines[2].toStdString();

    const TRun Removed = Run({"--user-remove", "ANNA"});
    EXPECT_EQ(Removed.Code, 0) << Removed.Err.toStdString();
    EXPECT_EQ(Removed.Out, "Account ANNA verwijderd.\n");
    const TRun Again = Run({"--user-remove", "anna"});
    EXPECT_EQ(Again.Code, 1);
    EXPECT_TRUE(Again.Err.contains("Er is geen account met de naam anna"))
        << Again.Err.toStdString();

    TLogData Data(Db);
    const QList<QStringList> Events =
        SqlRows(Data.Connection(), "SELECT event, kind, text FROM events ORDER BY id");
    ASSERT_EQ(Events.size(), 3);
    EXPECT_EQ(Events[0].mid(0, 2), (QStringList{"melding", "account"}));
    // Through sudo the events name the one who called it as well.
    EXPECT_TRUE(Events[0][2].startsWith("Account Anna (redacteur) toegevoegd door "))
        << Events[0][2].toStdString();
    EXPECT_TRUE(Events[0][2].endsWith(" (via sudo door jan).")) << Events[0][2].toStdString();
    EXPECT_TRUE(Events[2][2].startsWith("Account ANNA verwijderd door "))
        << Events[2][2].toStdString();
    for (const QStringList& Event : Events)
        EXPECT_FALSE(Event.join(' ').contains("wachtwoord")) << Event.join(' ').toStdString();
}

// What cannot be done is said in Dutch on standard error and changes nothing: 1 for a name,
// role, password or folder that is wrong, 2 for a wrong command line.
TEST_F(UserCommand, RefusesWhatCannotBeAnAccount) {
    const struct {
        QStringList Arguments;
        QByteArray Input;
        int Code;
        QString Error;
    } Cases[] = {
        {{"--user-add", "anna", "--role", "beheerder"},
         "wachtwoord\n",
         1,
         "Onbekende rol beheerder"},
        {{"--user-add", "anna:x", "--role", "admin"}, "wachtwoord\n", 1, "dubbelepunt"},
        {{"--user-add", "anna", "--role", "admin"}, "kort\n", 1, "minder dan 8 tekens"},
        {{"--user-add", "anna", "--role", "admin"}, "wachtwoord\r\n", 1, "stuurteken"},
        {{"--user-add", "anna", "--role", "admin"}, "", 1, "geen wachtwoord op de standaardinvoer"},
        {{"--user-remove", "niemand"}, "", 1, "Er is geen account met de naam niemand"},
        {{"--user-add", "anna"}, "wachtwoord\n", 2, "--user-add verwacht een rol"},
        {{"--user-list", "--role", "admin"}, "", 2, "--role hoort bij --user-add"},
        {{"--user-list", "--headless"}, "", 2, "De accountopdrachten gaan niet samen"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Arguments.join(' ').toStdString());
        const TRun Result = Run(C.Arguments, C.Input);
        EXPECT_EQ(Result.Code, C.Code);
        EXPECT_TRUE(Result.Err.contains(C.Error)) << Result.Err.toStdString();
        EXPECT_TRUE(Result.Out.isEmpty()) << Result.Out.toStdString();
    }
    const TRun Listed = Run({"--user-list"});
    EXPECT_EQ(Listed.Out, "Er zijn geen accounts.\n");
    TLogData Data(Db);
    EXPECT_TRUE(SqlRows(Data.Connection(), "SELECT * FROM events").isEmpty());
}

// Without a settings file there is no folder the program ran in: nothing is made there.
TEST(UserCommandFolder, NeedsAFolderTheProgramRanIn) {
    QTemporaryDir Dir;
    const TRun Run = RunProgram({"--user-list", "--data-dir", Dir.path()});
    EXPECT_EQ(Run.Code, 1);
    EXPECT_TRUE(Run.Err.contains("Er is geen instellingenbestand")) << Run.Err.toStdString();
    EXPECT_TRUE(QDir(Dir.path()).isEmpty());
}

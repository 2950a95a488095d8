#include "control/accounts/Accounts.h"
#include "support/DatabaseLock.h"
#include "support/SqlHelpers.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Whether Reason is the one Expected begins, or none when Expected is empty.
bool ReasonMatches(const QString& Reason, const char* Expected) {
    return *Expected ? Reason.startsWith(QString::fromUtf8(Expected)) : Reason.isEmpty();
}

} // namespace

// The stored text is an Argon2id hash that holds nothing of the password, and only the
// password it was made of matches it; two hashes of one password differ by their salt.
TEST(Accounts, APasswordIsKeptAsAnArgon2idHashOnly) {
    const TPassword Password("Geheim-wachtwoord-42");
    const QString Hash = HashPassword(Password);
    EXPECT_TRUE(Hash.startsWith("$argon2id$")) << Hash.toStdString();
    for (qsizetype From = 0; From + 4 <= qsizetype(Password.View().size()); ++From)
        EXPECT_FALSE(Hash.contains(QString::fromLatin1(Password.View().substr(From, 4).data(), 4)))
            << Hash.toStdString();
    EXPECT_NE(HashPassword(Password), Hash);

    EXPECT_TRUE(VerifyPassword(Hash, Password));
    for (const char* Wrong :
         {"geheim-wachtwoord-42", "Geheim-wachtwoord-4", "Geheim-wachtwoord-42 ", ""})
        EXPECT_FALSE(VerifyPassword(Hash, TPassword(Wrong))) << Wrong;
    for (const char* NoHash : {"", "Geheim-wachtwoord-42", "$argon2id$v=19$kapot"})
        EXPECT_FALSE(VerifyPassword(QString::fromLatin1(NoHash), Password)) << NoHash;
}

TEST(Accounts, NameRules) {
    const struct {
        QString Name;
        const char* Error; // the start of the reason, or "" when the name is allowed
    } Cases[] = {
        {"anna", ""},
        {"Anna de Vries", ""},
        {"Zoë", ""},
        {QString(64, u'x'), ""},
        {" anna", ""},
        {"", "De naam is leeg"},
        {QString(65, u'x'), "De naam is langer dan 64 tekens"},
        {"   ", "De naam bestaat alleen uit spaties"},
        {"anna:admin", "De naam bevat een dubbelepunt"},
        {"anna\nbert", "De naam bevat een regeleinde"},
        {"anna\t", "De naam bevat een regeleinde"},
        {QString::fromUtf8("anna\u0085"), "De naam bevat een regeleinde"},
        // Characters count, not UTF-16 units; none may change how the rest shows.
        {QString::fromUtf8("\U0001F3B5").repeated(64), ""},
        {QString::fromUtf8("\U0001F3B5").repeated(65), "De naam is langer dan 64 tekens"},
        {QString::fromUtf8("anna\u2028bert"), "De naam bevat een regeleinde"},
        {QString::fromUtf8("anna\u202Etreb"), "De naam bevat een regeleinde"},
        {QString::fromUtf8("anna\u2066"), "De naam bevat een regeleinde"},
        {QStringLiteral("anna") + QChar(0xd800), "De naam bevat een ongeldig teken"},
    };
    for (const auto& C : Cases)
        EXPECT_TRUE(ReasonMatches(UserNameError(C.Name), C.Error))
            << C.Name.toStdString() << ": " << UserNameError(C.Name).toStdString();
}

TEST(Accounts, PasswordRules) {
    const struct {
        std::string Password;
        const char* Error; // the start of the reason, or "" when the password is allowed
    } Cases[] = {
        {"12345678", ""},
        {"wacht woord:met:dubbelepunten", ""},
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", ""}, // eight é
        {std::string(1024, 'x'), ""},
        {"1234567", "Het wachtwoord heeft minder dan 8 tekens"},
        {"", "Het wachtwoord heeft minder dan 8 tekens"},
        // Seven characters in fourteen bytes: characters count, not bytes.
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "Het wachtwoord heeft minder"},
        {std::string(1025, 'x'), "Het wachtwoord is langer dan 1024 bytes"},
        {"wachtwoord\r", "Het wachtwoord bevat een stuurteken"},
        {"wacht\twoord", "Het wachtwoord bevat een stuurteken"},
        {std::string("wacht\0woord", 11), "Het wachtwoord bevat een stuurteken"},
        {"wachtwoord\xc2\x85", "Het wachtwoord bevat een stuurteken"},
        {"wachtwoord\xff", "Het wachtwoord is geen geldige UTF-8"},
        {"wachtwoord\xc3", "Het wachtwoord is geen geldige UTF-8"},
        {"wachtwoord\xc0\xae", "Het wachtwoord is geen geldige UTF-8"},     // overlong '.'
        {"wachtwoord\xed\xa0\x80", "Het wachtwoord is geen geldige UTF-8"}, // a surrogate
    };
    for (const auto& C : Cases) {
        const QString Error = PasswordError(TPassword(C.Password));
        EXPECT_TRUE(ReasonMatches(Error, C.Error))
            << C.Password.size() << " bytes: " << Error.toStdString();
    }
}

TEST(Accounts, RolesAndWhatTheyMayDo) {
    const struct {
        TUserRole Role;
        const char* Code;
        const char* Dutch;
        bool Edit;
        bool Events;
    } Cases[] = {
        {TUserRole::Listener, "listener", "luisteraar", false, false},
        {TUserRole::Editor, "editor", "redacteur", true, false},
        {TUserRole::Admin, "admin", "beheerder", true, true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Code);
        EXPECT_EQ(UserRoleName(C.Role), C.Code);
        EXPECT_EQ(UserRoleDutchName(C.Role), C.Dutch);
        EXPECT_EQ(UserRoleFromName(C.Code), C.Role);
        EXPECT_TRUE(MayListen(C.Role));
        EXPECT_EQ(MayEdit(C.Role), C.Edit);
        EXPECT_EQ(MaySeeEvents(C.Role), C.Events);
    }
    for (const char* Unknown : {"Admin", "beheerder", "", "root"})
        EXPECT_FALSE(UserRoleFromName(Unknown)) << Unknown;
}

// Signing in gives the account, its name as stored and its role, for its own password in any
// case of its name, and notes the moment; a wrong password, an unknown name or a role the program
// does not know give none and note nothing.
TEST(Accounts, SignInGivesTheRoleOfAnAccountWhosePasswordMatches) {
    QTemporaryDir Dir;
    const QString DbPath = Dir.path() + "/Vantor2026.sqlite";
    TLogData Data(DbPath);
    const QDateTime Created = QDateTime::currentDateTime();
    const TPassword Password("juist-wachtwoord");
    ASSERT_TRUE(Data.AddUser({"Anna", "editor", HashPassword(Password), Created, {}},
                             UserAddedEvent("Anna", TUserRole::Editor, "root", Created)));
    ASSERT_TRUE(Data.AddUser({"Bert", "baas", HashPassword(Password), Created, {}},
                             UserAddedEvent("Bert", TUserRole::Admin, "root", Created)));
    TLogData Second(DbPath, TLogData::TOpen::Existing);
    TAccountStore& Accounts = Second.Accounts();
    const QDateTime Moment = ExactTimeFromText("2026-03-06T09:30:00.000+01:00");

    EXPECT_FALSE(SignIn(Accounts, "Anna", TPassword("fout-wachtwoord"), Moment));
    EXPECT_FALSE(SignIn(Accounts, "Carla", Password, Moment));
    EXPECT_FALSE(SignIn(Accounts, "Bert", Password, Moment));
    EXPECT_FALSE(Accounts.FindUser("Anna")->LastLoginAt.isValid());
    EXPECT_FALSE(Accounts.FindUser("Bert")->LastLoginAt.isValid());

    const std::optional<TSignedInUser> Anna = SignIn(Accounts, "anna", Password, Moment);
    ASSERT_TRUE(Anna);
    EXPECT_EQ(Anna->Name, "Anna");
    EXPECT_EQ(Anna->Role, TUserRole::Editor);
    EXPECT_EQ(Accounts.FindUser("Anna")->LastLoginAt, Moment);
}

// Another program that holds the database's write lock keeps no correct password out: the
// moment of signing in is then not noted, and the next sign-in notes its own.
TEST(Accounts, AWriteLockOfAnotherProgramKeepsNoCorrectPasswordOut) {
    QTemporaryDir Dir;
    const QString DbPath = Dir.path() + "/Vantor2026.sqlite";
    TLogData Data(DbPath);
    const QDateTime Created = QDateTime::currentDateTime();
    const TPassword Password("juist-wachtwoord");
    ASSERT_TRUE(Data.AddUser({"Anna", "listener", HashPassword(Password), Created, {}},
                             UserAddedEvent("Anna", TUserRole::Listener, "root", Created)));
    TLogData Second(DbPath, TLogData::TOpen::Existing);
    TAccountStore& Accounts = Second.Accounts();
    const QDateTime Locked = ExactTimeFromText("2026-03-06T09:30:00.000+01:00");
    {
        TDatabaseLock Lock(DbPath, 5, TDatabaseLock::TKind::Immediate);
        const std::optional<TSignedInUser> Anna = SignIn(Accounts, "Anna", Password, Locked);
        ASSERT_TRUE(Anna);
        EXPECT_EQ(Anna->Role, TUserRole::Listener);
        EXPECT_FALSE(SignIn(Accounts, "Anna", TPassword("fout-wachtwoord"), Locked));
    }
    EXPECT_FALSE(Accounts.FindUser("Anna")->LastLoginAt.isValid());
    const QDateTime Later = Locked.addSecs(60);
    EXPECT_TRUE(SignIn(Accounts, "Anna", Password, Later));
    EXPECT_EQ(Accounts.FindUser("Anna")->LastLoginAt, Later);
}

// A password typed too long stays too long rather than being cut to a shorter one that would
// match.
TEST(Accounts, APasswordTooLongIsNotCut) {
    TPassword Long;
    for (std::size_t I = 0; I < TPassword::MaxBytes + 1; ++I)
        Long.Append('x');
    EXPECT_TRUE(Long.TooLong());
    EXPECT_FALSE(Long == TPassword(std::string(TPassword::MaxBytes, 'x')));

    // Nor does it sign in as the account whose password is its first MaxBytes bytes.
    QTemporaryDir Dir;
    const QString DbPath = Dir.path() + "/Vantor2026.sqlite";
    TLogData Data(DbPath);
    const QDateTime Now = QDateTime::currentDateTime();
    const TPassword Exact(std::string(TPassword::MaxBytes, 'x'));
    ASSERT_TRUE(Data.AddUser({"Anna", "editor", HashPassword(Exact), Now, {}},
                             UserAddedEvent("Anna", TUserRole::Editor, "root", Now)));
    TLogData Second(DbPath, TLogData::TOpen::Existing);
    TAccountStore& Accounts = Second.Accounts();
    EXPECT_FALSE(SignIn(Accounts, "Anna", Long, Now));
    EXPECT_TRUE(SignIn(Accounts, "Anna", Exact, Now));
}

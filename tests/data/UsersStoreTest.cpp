#include "data/uData.h"
#include "support/SqlHelpers.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QDateTime At(const char* Text) {
    return ExactTimeFromText(QString::fromLatin1(Text));
}

TEventRow Told(const QString& Text) {
    return {At("2026-03-05T14:00:00.000+01:00"), TEventWord::Notice, "account", Text, QString()};
}

class UsersStoreTest : public testing::Test {
protected:
    QTemporaryDir Dir;
    QString DbPath() const { return Dir.path() + "/Vantor2026.sqlite"; }

    QList<QStringList> Events(const TLogData& Data) const {
        return SqlRows(Data.Connection(), "SELECT event, kind, text FROM events ORDER BY id");
    }
};

} // namespace

// A name is one account in either case: a second in another case is refused without an event,
// and removing takes any case; the list keeps each name as typed, ordered regardless of case.
TEST_F(UsersStoreTest, ANameIsOneAccountInEitherCase) {
    TLogData Data(DbPath());
    const QDateTime Created = At("2026-03-05T14:00:00.123+01:00");
    EXPECT_TRUE(Data.AddUser({"anna", "listener", "$argon2id$a", Created, {}}, Told("anna")));
    EXPECT_TRUE(Data.AddUser({"Bert", "admin", "$argon2id$b", Created, {}}, Told("Bert")));
    EXPECT_TRUE(Data.AddUser({"Carla", "editor", "$argon2id$c", Created, {}}, Told("Carla")));
    EXPECT_FALSE(Data.AddUser({"Anna", "admin", "$argon2id$x", Created, {}}, Told("Anna")));

    const QVector<TUserRow> Users = Data.Users();
    ASSERT_EQ(Users.size(), 3);
    EXPECT_EQ(Users[0].Name, "anna");
    EXPECT_EQ(Users[0].Role, "listener");
    EXPECT_EQ(Users[0].PasswordHash, "$argon2id$a");
    EXPECT_EQ(Users[0].CreatedAt, Created);
    EXPECT_EQ(ExactTimeText(Users[0].CreatedAt), "2026-03-05T14:00:00.123+01:00");
    EXPECT_FALSE(Users[0].LastLoginAt.isValid());
    EXPECT_EQ(Users[1].Name, "Bert");
    EXPECT_EQ(Users[2].Name, "Carla");

    EXPECT_TRUE(Data.RemoveUser("BERT", Told("BERT weg")));
    EXPECT_FALSE(Data.RemoveUser("bert", Told("bert weg")));
    EXPECT_EQ(Data.Users().size(), 2);
    EXPECT_EQ(Events(Data), (QList<QStringList>{{"melding", "account", "anna"},
                                                {"melding", "account", "Bert"},
                                                {"melding", "account", "Carla"},
                                                {"melding", "account", "BERT weg"}}));
}

// Signing in runs on a connection of its own beside the program's: it finds the account in any
// case and notes the sign-in where the list shows it.
TEST_F(UsersStoreTest, AnOwnConnectionFindsAccountsAndNotesTheirSignIn) {
    TLogData Data(DbPath());
    ASSERT_TRUE(Data.AddUser(
        {"Anna", "editor", "$argon2id$a", At("2026-03-05T14:00:00.000+01:00"), {}}, Told("Anna")));
    TLogData Second(DbPath(), TLogData::TOpen::Existing);
    TAccountStore& Accounts = Second.Accounts();
    EXPECT_FALSE(Accounts.FindUser("bert"));
    const std::optional<TUserRow> Found = Accounts.FindUser("aNNA");
    ASSERT_TRUE(Found);
    EXPECT_EQ(Found->Name, "Anna");
    EXPECT_EQ(Found->Role, "editor");
    EXPECT_EQ(Found->PasswordHash, "$argon2id$a");

    const QDateTime SignedIn = At("2026-03-06T09:30:15.250+01:00");
    Accounts.SetLastLogin("anna", SignedIn);
    EXPECT_EQ(Data.Users().value(0).LastLoginAt, SignedIn);
    EXPECT_EQ(Accounts.FindUser("Anna")->LastLoginAt, SignedIn);
}

// An account and its event are stored together: when the event cannot be written, neither is.
TEST_F(UsersStoreTest, AnAccountIsNotStoredWithoutItsEvent) {
    TLogData Data(DbPath());
    ASSERT_TRUE(SqlRows(Data.Connection(), "DROP TABLE events").isEmpty());
    EXPECT_THROW(Data.AddUser({"anna", "listener", "$argon2id$a", QDateTime::currentDateTime(), {}},
                              Told("anna")),
                 EDatabaseError);
    EXPECT_TRUE(Data.Users().isEmpty());
}

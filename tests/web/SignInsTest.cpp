#include "web/SignIns.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using TClock = TSignIns::TClock;

const TWebAccount Anna{QStringLiteral("Anna"), QStringLiteral("$argon2id$anna")};
const TWebAccount Bert{QStringLiteral("Bert"), QStringLiteral("$argon2id$bert")};

} // namespace

// One account's sessions are capped: a new one beyond the cap ends the one used least lately,
// whichever was opened first, and leaves other accounts' sessions alone.
TEST(SignIns, AnAccountsSessionsAreCappedByTheLeastUsed) {
    TSignIns SignIns;
    const TClock::time_point Start = TClock::now();
    const QByteArray Bertie = SignIns.OpenSession(Bert, Start);
    std::vector<QByteArray> Tokens;
    for (int I = 0; I < TSignIns::SessionsPerAccount; ++I)
        Tokens.push_back(SignIns.OpenSession(Anna, Start + std::chrono::seconds(I)));
    // The first is used again, so the second is now the one used least lately.
    const TClock::time_point Later = Start + std::chrono::minutes(1);
    ASSERT_TRUE(SignIns.Session(Tokens[0], Later));
    for (int I = 0; I < 5; ++I)
        Tokens.push_back(SignIns.OpenSession(Anna, Later + std::chrono::seconds(I)));
    EXPECT_EQ(SignIns.SessionCount(), TSignIns::SessionsPerAccount + 1);
    EXPECT_TRUE(SignIns.Session(Tokens[0], Later));
    for (int I = 1; I <= 5; ++I)
        EXPECT_FALSE(SignIns.Session(Tokens[size_t(I)], Later)) << I;
    for (size_t I = 6; I < Tokens.size(); ++I)
        EXPECT_TRUE(SignIns.Session(Tokens[I], Later)) << I;
    EXPECT_TRUE(SignIns.Session(Bertie, Later));
    // A name is one account in either case.
    SignIns.OpenSession({QStringLiteral("ANNA"), Anna.PasswordHash}, Later);
    EXPECT_EQ(SignIns.SessionCount(), TSignIns::SessionsPerAccount + 1);
}

// Pruning drops the sessions idle too long and keeps the rest; a closed or forgotten session is
// gone at once.
TEST(SignIns, PruningDropsIdleSessions) {
    TSignIns SignIns;
    const TClock::time_point Start = TClock::now();
    const QByteArray Idle = SignIns.OpenSession(Anna, Start);
    const QByteArray Used = SignIns.OpenSession(Anna, Start);
    const QByteArray Closed = SignIns.OpenSession(Bert, Start);
    const TClock::time_point Late = Start + TSignIns::SessionIdle + std::chrono::minutes(1);
    ASSERT_TRUE(SignIns.Session(Used, Start + std::chrono::hours(2)));
    SignIns.CloseSession(Closed);
    EXPECT_EQ(SignIns.SessionCount(), 2);
    SignIns.Prune(Late);
    EXPECT_EQ(SignIns.SessionCount(), 1);
    EXPECT_FALSE(SignIns.Session(Idle, Late));
    EXPECT_TRUE(SignIns.Session(Used, Late));
    SignIns.Forget(QStringLiteral("anna"));
    EXPECT_EQ(SignIns.SessionCount(), 0);
    // The account's cap starts anew after it was forgotten.
    for (int I = 0; I < TSignIns::SessionsPerAccount; ++I)
        SignIns.OpenSession(Anna, Late);
    EXPECT_EQ(SignIns.SessionCount(), TSignIns::SessionsPerAccount);
}

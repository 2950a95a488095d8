#pragma once

#include "control/accounts/Accounts.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

// Who a credential of the web server stands for: the account's name as stored and its password
// hash when it signed in. Every request checks both against the database again, so that an
// account removed (or removed and made anew) is out at once.
struct TWebAccount {
    QString Name;
    QString PasswordHash;
};

// What the web server remembers of sign-ins, shared by its request threads: the sessions of the
// page's cookie, the credentials of HTTP Basic checked lately (so that a script's every request
// does not cost an Argon2id hash), and the failed sign-ins of each address. What is over is
// dropped by Prune, which the server runs now and then, so that no sign-in waits for a look at
// every session. Every method may be called from any thread; none blocks beyond a short lock,
// but ClaimSignIn, which waits up to ClaimPatience for the address's sign-in that is being
// checked, and Prune, which holds the lock while it looks at every entry.
class TSignIns {
public:
    using TClock = std::chrono::steady_clock;
    // A session ends after this long without a request.
    static constexpr std::chrono::hours SessionIdle{12};
    // The most sessions of one account: a new one beyond them ends the one used least lately.
    static constexpr int SessionsPerAccount = 20;
    // A Basic credential is taken without a new hash for this long after it was checked.
    static constexpr std::chrono::minutes BasicKept{5};
    // Sign-ins from one address that may fail before the next must wait.
    static constexpr int FreeFailures = 3;
    // The longest wait after failures; failures older than FailuresKept are forgotten.
    static constexpr std::chrono::seconds LongestWait{60};
    static constexpr std::chrono::minutes FailuresKept{15};
    static constexpr std::chrono::seconds ClaimPatience{3};

    TSignIns();

    // A new session for Account: the cookie's random token.
    QByteArray OpenSession(const TWebAccount& Account, TClock::time_point Now = TClock::now());
    // The account of the session Token, its idle time begun anew; none when there is no such
    // session or it has been idle too long.
    std::optional<TWebAccount> Session(const QByteArray& Token,
                                       TClock::time_point Now = TClock::now());
    void CloseSession(const QByteArray& Token);
    // How many sessions are held.
    int SessionCount();

    // The account a Basic credential (Name and Password) was found to be lately; none when it
    // must be checked.
    std::optional<TWebAccount> CheckedBasic(const QString& Name, const TPassword& Password,
                                            TClock::time_point Now = TClock::now());
    void RememberBasic(const QString& Name, const TPassword& Password, const TWebAccount& Account,
                       TClock::time_point Now = TClock::now());

    // Forgets every session and credential of the account Name (it is gone or changed).
    void Forget(const QString& Name);

    // How long Address must wait before its next sign-in is checked; 0 when it may try now, and
    // then the address's one check at a time is taken until ReleaseSignIn gives it back, after
    // SignInFailed or SignInSucceeded counted its outcome. Without that, sign-ins sent all at
    // once would each be checked before the first failure counted. While another sign-in of the
    // address is being checked, waits for its outcome (a script's parallel requests then find
    // their credential checked), up to ClaimPatience, and after that says 1 s.
    std::chrono::seconds ClaimSignIn(const QString& Address,
                                     TClock::time_point Now = TClock::now());
    void SignInFailed(const QString& Address, TClock::time_point Now = TClock::now());
    void SignInSucceeded(const QString& Address);
    void ReleaseSignIn(const QString& Address);

    // Drops the sessions idle too long, the Basic credentials checked too long ago and the
    // failures too old to count.
    void Prune(TClock::time_point Now = TClock::now());

private:
    // A keyed hash of Text under this run's own random key, so that the tables hold neither the
    // tokens nor the passwords, and looking them up tells nothing through its timing.
    QByteArray KeyedHash(const QByteArray& Text) const;

    struct TSession {
        TWebAccount Account;
        TClock::time_point LastUsed;
    };
    struct TBasic {
        TWebAccount Account;
        TClock::time_point CheckedAt;
    };
    struct TFailures {
        int Count = 0;
        TClock::time_point Last;
    };

    QByteArray FKey;
    std::mutex FLock;                  // guards the tables
    std::condition_variable FReleased; // a sign-in's check ended
    // Removes the session of Key from both tables. Called with FLock held.
    void DropSession(const QByteArray& Key);

    QHash<QByteArray, TSession> FSessions;
    QHash<QString, QList<QByteArray>> FSessionsOf; // the session keys of each account, by name
    QHash<QByteArray, TBasic> FBasic;
    QHash<QString, TFailures> FFailures;
    QSet<QString> FChecking; // addresses whose sign-in is being checked
};

/*
 * Keeps the web server's sign-in state, with every table guarded by FLock: session tokens,
 * recently checked Basic credentials, and failure counts per address. Tables never hold a token or
 * password, only libsodium's keyed generic hash of it under a random key made per instance.
 * FSessions maps a hash to its account and last use, and FSessionsOf lists each lower-cased
 * account name's hashes; DropSession keeps the two in step. A sign-in runs ClaimSignIn (which must
 * return zero), then SignInFailed or SignInSucceeded, then ReleaseSignIn, which wakes waiters on
 * FReleased. Prune sweeps every table for expired entries.
 */
#include "web/SignIns.h"

#include <algorithm>
#include <sodium.h>
#include <stdexcept>

namespace {

// The key of an account's sessions: a name is one in either case.
QString AccountKey(const TWebAccount& Account) {
    // Lower-casing makes "Alice" and "alice" share one session list and one SessionsPerAccount
    // cap; Forget looks the list up with the same lower-casing.
    return Account.Name.toLower();
}

} // namespace

// sodium_init must succeed before any other libsodium call, so a failure throws and no object is
// made.
TSignIns::TSignIns() : FKey(crypto_generichash_KEYBYTES, '\0') {
    if (sodium_init() < 0)
        throw std::runtime_error("De cryptografische bibliotheek libsodium kan niet starten.");
    // A fresh key each time an instance is built, so hashes and tokens from another instance never
    // match.
    randombytes_buf(FKey.data(), static_cast<size_t>(FKey.size()));
}

// Same key and text always give the same crypto_generichash_BYTES-long hash, which is how a
// presented token finds its stored entry.
QByteArray TSignIns::KeyedHash(const QByteArray& Text) const {
    QByteArray Hash(crypto_generichash_BYTES, '\0');
    crypto_generichash(
        reinterpret_cast<unsigned char*>(Hash.data()), static_cast<size_t>(Hash.size()),
        reinterpret_cast<const unsigned char*>(Text.constData()),
        static_cast<unsigned long long>(Text.size()),
        reinterpret_cast<const unsigned char*>(FKey.constData()), static_cast<size_t>(FKey.size()));
    return Hash;
}

// 32 random bytes in unpadded base64url make a 43-character token, well inside the 128-byte buffer
// SessionToken reads cookies into.
QByteArray TSignIns::OpenSession(const TWebAccount& Account, TClock::time_point Now) {
    QByteArray Random(32, '\0');
    randombytes_buf(Random.data(), static_cast<size_t>(Random.size()));
    const QByteArray Token =
        Random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // Hashed before the lock is taken, keeping the locked part short; only the hash is stored, and
    // the caller alone gets the token.
    const QByteArray Key = KeyedHash(Token);
    std::lock_guard<std::mutex> Guard(FLock);
    FSessions.insert(Key, {Account, Now});
    QList<QByteArray>& Keys = FSessionsOf[AccountKey(Account)];
    Keys.append(Key);
    // On the 21st session, the key with the oldest LastUsed among all 21 is dropped; on ties
    // min_element takes the first, which is the one added earliest.
    if (Keys.size() > SessionsPerAccount) {
        const auto Least =
            std::min_element(Keys.begin(), Keys.end(), [&](const auto& A, const auto& B) {
                return FSessions.value(A).LastUsed < FSessions.value(B).LastUsed;
            });
        DropSession(*Least);
    }
    return Token;
}

// Precondition: FLock is held. An unknown key does nothing, so closing the same token twice is
// harmless. An emptied list is erased, so FSessionsOf holds no empty entries.
void TSignIns::DropSession(const QByteArray& Key) {
    const auto Found = FSessions.constFind(Key);
    if (Found == FSessions.cend())
        return;
    const QString Owner = AccountKey(Found->Account);
    FSessions.erase(Found);
    const auto Keys = FSessionsOf.find(Owner);
    if (Keys == FSessionsOf.end())
        return;
    Keys->removeOne(Key);
    if (Keys->isEmpty())
        FSessionsOf.erase(Keys);
}

// The idle test is strict: a session last used exactly 12 hours ago still passes, and one more
// tick drops it. Success moves LastUsed to Now, so the 12 hours restart with every request.
std::optional<TWebAccount> TSignIns::Session(const QByteArray& Token, TClock::time_point Now) {
    const QByteArray Key = KeyedHash(Token);
    std::lock_guard<std::mutex> Guard(FLock);
    const auto Found = FSessions.find(Key);
    if (Found == FSessions.end())
        return std::nullopt;
    if (Now - Found->LastUsed > SessionIdle) {
        DropSession(Key);
        return std::nullopt;
    }
    Found->LastUsed = Now;
    return Found->Account;
}

void TSignIns::CloseSession(const QByteArray& Token) {
    const QByteArray Key = KeyedHash(Token);
    std::lock_guard<std::mutex> Guard(FLock);
    DropSession(Key);
}

int TSignIns::SessionCount() {
    std::lock_guard<std::mutex> Guard(FLock);
    return int(FSessions.size());
}

namespace {

// The NUL between name and password keeps "ab" with "c" apart from "a" with "bc". Lower-casing
// lets any case of the name hit the same entry.
QByteArray BasicText(const QString& Name, const TPassword& Password) {
    // The name in lower case: an account is one in either case.
    return Name.toLower().toUtf8() + '\0' +
           QByteArray(Password.View().data(), static_cast<qsizetype>(Password.View().size()));
}

} // namespace

// TooLong is refused before any hashing. An entry older than BasicKept is erased on lookup, and
// none is returned, so the caller checks the password afresh.
std::optional<TWebAccount> TSignIns::CheckedBasic(const QString& Name, const TPassword& Password,
                                                  TClock::time_point Now) {
    // A password too long was cut to its first bytes: those are no credential of their own.
    if (Password.TooLong())
        return std::nullopt;
    const QByteArray Key = KeyedHash(BasicText(Name, Password));
    std::lock_guard<std::mutex> Guard(FLock);
    const auto Found = FBasic.find(Key);
    if (Found == FBasic.end())
        return std::nullopt;
    if (Now - Found->CheckedAt > BasicKept) {
        FBasic.erase(Found);
        return std::nullopt;
    }
    return Found->Account;
}

// insert replaces an existing entry of the same key, so remembering again restarts its five
// minutes.
void TSignIns::RememberBasic(const QString& Name, const TPassword& Password,
                             const TWebAccount& Account, TClock::time_point Now) {
    const QByteArray Key = KeyedHash(BasicText(Name, Password));
    std::lock_guard<std::mutex> Guard(FLock);
    FBasic.insert(Key, {Account, Now});
}

// Sessions are found through the name index and taken out of it in one step. Basic entries have no
// index by name, so every entry is compared case-insensitively.
void TSignIns::Forget(const QString& Name) {
    const auto Same = [&Name](const TWebAccount& A) {
        return A.Name.compare(Name, Qt::CaseInsensitive) == 0;
    };
    std::lock_guard<std::mutex> Guard(FLock);
    for (const QByteArray& Key : FSessionsOf.take(Name.toLower()))
        FSessions.remove(Key);
    FBasic.removeIf([&](const auto& Entry) { return Same(Entry.value().Account); });
}

// wait_for releases FLock while waiting, and its predicate covers spurious wakeups. After a wait,
// Now is shifted by the time waited so it stays comparable with the stored Last. With Count 3 the
// wait is 1 s, with 5 it is 4 s, and from 9 Doublings stays 6, giving 64 s, cut to 60. A remainder
// of 2.3 s rounds up to 3.
std::chrono::seconds TSignIns::ClaimSignIn(const QString& Address, TClock::time_point Now) {
    std::unique_lock<std::mutex> Lock(FLock);
    if (FChecking.contains(Address)) {
        const TClock::time_point Asked = TClock::now();
        if (!FReleased.wait_for(Lock, ClaimPatience, [&] { return !FChecking.contains(Address); }))
            return std::chrono::seconds(1);
        Now += TClock::now() - Asked;
    }
    const auto Found = FFailures.constFind(Address);
    if (Found == FFailures.cend() || Found->Count < FreeFailures) {
        FChecking.insert(Address);
        return std::chrono::seconds(0);
    }
    // Each failure beyond the free ones doubles the wait, up to the longest.
    const int Doublings = std::min(Found->Count - FreeFailures, 6);
    const std::chrono::seconds Wait =
        std::min<std::chrono::seconds>(std::chrono::seconds(int64_t(1) << Doublings), LongestWait);
    const auto Left = std::chrono::ceil<std::chrono::seconds>(Found->Last + Wait - Now);
    if (Left.count() > 0)
        return Left;
    FChecking.insert(Address);
    return std::chrono::seconds(0);
}

// FFailures[Address] makes a zero entry on first use. A count whose last failure is more than
// FailuresKept old starts again, so this failure counts as 1.
void TSignIns::SignInFailed(const QString& Address, TClock::time_point Now) {
    std::lock_guard<std::mutex> Guard(FLock);
    TFailures& Failures = FFailures[Address];
    if (Failures.Count > 0 && Now - Failures.Last > FailuresKept)
        Failures.Count = 0;
    ++Failures.Count;
    Failures.Last = Now;
}

// Success removes the address's record entirely, not only its count.
void TSignIns::SignInSucceeded(const QString& Address) {
    std::lock_guard<std::mutex> Guard(FLock);
    FFailures.remove(Address);
}

// The lock is let go before notifying, so woken threads can take it at once. One condition
// variable serves every address, so all waiters wake and each re-tests its own address.
void TSignIns::ReleaseSignIn(const QString& Address) {
    {
        std::lock_guard<std::mutex> Guard(FLock);
        FChecking.remove(Address);
    }
    FReleased.notify_all();
}

// Idle keys are gathered first because DropSession erases from FSessions, which cannot happen
// while it is being iterated.
void TSignIns::Prune(TClock::time_point Now) {
    std::lock_guard<std::mutex> Guard(FLock);
    QList<QByteArray> Idle;
    for (auto Session = FSessions.cbegin(); Session != FSessions.cend(); ++Session)
        if (Now - Session->LastUsed > SessionIdle)
            Idle << Session.key();
    for (const QByteArray& Key : Idle)
        DropSession(Key);
    FBasic.removeIf([&](const auto& Entry) { return Now - Entry.value().CheckedAt > BasicKept; });
    FFailures.removeIf([&](const auto& Entry) { return Now - Entry.value().Last > FailuresKept; });
}

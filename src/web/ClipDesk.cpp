/*
 * Keeps count of the clips being made and of those each account has in hand, and keeps clip
 * manifests under random tokens, all under one mutex. A claim frees its places when it is
 * destroyed, and Made frees its making place early. Manifests are kept per owner, with the oldest
 * first, and are pruned by age on each store or lookup.
 */
#include "web/ClipDesk.h"

#include <QRandomGenerator>
#include <utility>

TClipClaim::TClipClaim(TClipDesk& Desk, const QString& Account) : FDesk(&Desk), FAccount(Account) {}

// Other loses its desk, so only the moved-to claim releases on destruction and the counts drop
// once.
TClipClaim::TClipClaim(TClipClaim&& Other) noexcept
    : FDesk(std::exchange(Other.FDesk, nullptr)), FAccount(std::move(Other.FAccount)),
      FMaking(Other.FMaking) {}

TClipClaim::~TClipClaim() {
    // Passing FMaking frees the making place too when the claim ends before Made was called.
    if (FDesk)
        FDesk->Release(FAccount, FMaking);
}

void TClipClaim::Made() {
    // The exchange makes a second Made a no-op and tells the destructor the making place is
    // already freed.
    if (!FDesk || !std::exchange(FMaking, false))
        return;
    std::lock_guard<std::mutex> Guard(FDesk->FLock);
    --FDesk->FMaking;
}

std::optional<TClipClaim> TClipDesk::Claim(const QString& Account, TRefusal& Why) {
    // Account case does not matter, so "Ann" and "ann" share one limit, and the claim stores this
    // lower-case key so that Release finds it.
    const QString Key = Account.toLower();
    std::lock_guard<std::mutex> Guard(FLock);
    // The account limit is checked first, so an account with two in hand gets AccountFull even
    // when the server is also full.
    if (FInHand.value(Key) >= PerAccount) {
        Why = TRefusal::AccountFull;
        return std::nullopt;
    }
    if (FMaking >= MakingAtOnce) {
        Why = TRefusal::ServerFull;
        return std::nullopt;
    }
    ++FMaking;
    ++FInHand[Key];
    return TClipClaim(*this, Key);
}

void TClipDesk::Release(const QString& Account, bool Making) {
    std::lock_guard<std::mutex> Guard(FLock);
    if (Making)
        --FMaking;
    if (--FInHand[Account] <= 0)
        FInHand.remove(Account);
}

QByteArray TClipDesk::KeepManifest(const QString& Owner, const QByteArray& Json,
                                   TClock::time_point Now) {
    // The 32 random bytes are filled as 8 quint32 words. Their unpadded base64url form is 43
    // characters.
    QByteArray Random(32, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(Random.data()),
                                          Random.size() / 4);
    const QByteArray Token =
        Random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    std::lock_guard<std::mutex> Guard(FLock);
    ForgetOld(Now);
    QList<TManifest>& Own = FManifests[Owner.toLower()];
    // With 100 kept, the oldest is dropped, so there are 100 again after the append.
    while (Own.size() >= ManifestsPerAccount)
        Own.removeFirst();
    Own.append({Token, Json, Now});
    return Token;
}

std::optional<QByteArray> TClipDesk::Manifest(const QString& Owner, const QByteArray& Token,
                                              TClock::time_point Now) {
    std::lock_guard<std::mutex> Guard(FLock);
    ForgetOld(Now);
    for (const TManifest& Kept : FManifests.value(Owner.toLower()))
        if (Kept.Token == Token)
            return Kept.Json;
    return std::nullopt;
}

void TClipDesk::ForgetOld(TClock::time_point Now) {
    for (auto Own = FManifests.begin(); Own != FManifests.end();) {
        // A manifest exactly ManifestKept old stays. An owner left with none is erased from the
        // hash.
        Own->removeIf([&](const TManifest& Kept) { return Now - Kept.Made > ManifestKept; });
        Own = Own->isEmpty() ? FManifests.erase(Own) : std::next(Own);
    }
}

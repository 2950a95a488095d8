#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <chrono>
#include <mutex>
#include <optional>

class TClipDesk;

// A clip's claim on the desk, from before it is made until it is sent: it holds one of the
// server's places for making a clip until Made, and one of its account's places to the end.
class TClipClaim {
public:
    TClipClaim(TClipClaim&& Other) noexcept;
    ~TClipClaim();
    TClipClaim(const TClipClaim&) = delete;
    TClipClaim& operator=(const TClipClaim&) = delete;
    TClipClaim& operator=(TClipClaim&&) = delete;

    // The clip is made: its place for making goes to the next clip.
    void Made();

private:
    friend class TClipDesk;
    TClipClaim(TClipDesk& Desk, const QString& Account);

    TClipDesk* FDesk;
    QString FAccount;
    bool FMaking = true;
};

// What the web server keeps of its clips, shared by its request threads: how many are being
// made, how many each account has in hand (being made or sent: each holds temporary space), and
// the manifests, for an hour, each account's own. Any thread; never blocks beyond a short lock.
class TClipDesk {
public:
    using TClock = std::chrono::steady_clock;
    // Clips being made at once, by all accounts together.
    static constexpr int MakingAtOnce = 2;
    // Clips one account has in hand at once.
    static constexpr int PerAccount = 2;
    static constexpr std::chrono::hours ManifestKept{1};
    static constexpr int ManifestsPerAccount = 100;

    enum class TRefusal { AccountFull, ServerFull };

    // A claim for a clip of Account (any case); none, with Why, when the account has PerAccount
    // in hand or MakingAtOnce are being made.
    std::optional<TClipClaim> Claim(const QString& Account, TRefusal& Why);

    // Keeps the manifest Json of a clip Owner made; the random token that finds it. The
    // oldest of Owner's own go beyond ManifestsPerAccount, and any older than ManifestKept.
    QByteArray KeepManifest(const QString& Owner, const QByteArray& Json,
                            TClock::time_point Now = TClock::now());
    // The manifest Token names, when Owner made it and it is still kept.
    std::optional<QByteArray> Manifest(const QString& Owner, const QByteArray& Token,
                                       TClock::time_point Now = TClock::now());

private:
    friend class TClipClaim;
    void Release(const QString& Account, bool Making);

    struct TManifest {
        QByteArray Token;
        QByteArray Json;
        TClock::time_point Made;
    };
    void ForgetOld(TClock::time_point Now);

    std::mutex FLock; // guards the fields below
    int FMaking = 0;
    QHash<QString, int> FInHand;                 // by account, in lower case
    QHash<QString, QList<TManifest>> FManifests; // by owner in lower case, the oldest first
};

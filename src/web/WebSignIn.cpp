/*
 * Settles who a request comes from, from a Basic credential or a session cookie, and rechecks that
 * account against the database on every request. Authenticate runs Credential and then Recheck.
 * Credential tries Basic first, taken from memory when checked lately and otherwise through
 * SignIn, and falls back to the session token. Recheck passes only when the stored hash still
 * matches and the role is known. SignIn allows one check per client address at a time, runs the
 * password check on FSignInLane and records each failure as an event. Every refusal is written
 * into Refusal alongside a std::nullopt return.
 */
#include "control/alerts/EventJournal.h"
#include "web/WebApi.h"
#include "web/WebServer.h"

namespace {

// The address's one sign-in check at a time, given back however the check ends (an exception of
// the database included), after its outcome was counted.
class TSignInClaim {
public:
    // Construction only remembers the address; the claim itself is taken by ClaimSignIn before
    // this object is made.
    TSignInClaim(TSignIns& SignIns, const QString& Address)
        : FSignIns(SignIns), FAddress(Address) {}
    // Runs on every way out of SignIn, including exceptions, so an address is never left blocked.
    ~TSignInClaim() { FSignIns.ReleaseSignIn(FAddress); }
    // No copies, so the claim is given back exactly once.
    TSignInClaim(const TSignInClaim&) = delete;
    TSignInClaim& operator=(const TSignInClaim&) = delete;

private:
    TSignIns& FSignIns;
    const QString FAddress;
};

// A name typed into a sign-in as an event may show it: only characters shown as they read, not
// too long.
QString Printable(const QString& Name) {
    QString Text;
    // The name is cut to MaxUserNameLength first, and any character that fails IsShownAsItReads
    // becomes '?'.
    for (const char32_t C : QStringView(Name).left(MaxUserNameLength).toUcs4())
        Text += IsShownAsItReads(C) ? QString::fromUcs4(&C, 1) : QStringLiteral("?");
    return Text;
}

// The credentials of an Authorization header of the Basic scheme (its name in any case); none
// for another scheme.
std::optional<QByteArray> BasicCredentials(const QByteArray& Authorization) {
    // For example, "basic abc" gives "abc", because the scheme name is compared without regard to
    // case, while "Bearer abc" or a header with no space gives none.
    const QByteArray Header = Authorization.trimmed();
    const qsizetype Space = Header.indexOf(' ');
    if (Space < 0 || qstricmp(Header.left(Space).constData(), "Basic") != 0)
        return std::nullopt;
    return Header.mid(Space + 1).trimmed();
}

} // namespace

std::optional<TWebCaller> TWebServer::Authenticate(TWebRequest& Request, const QString& DbPath,
                                                   TWebReply& Refusal) {
    const std::optional<TWebAccount> Account = Credential(Request, DbPath, Refusal);
    // Both kinds of credential go through Recheck, so a session outlives neither the removal of
    // its account nor a change of its password hash.
    return Account ? Recheck(Request, DbPath, *Account, Refusal) : std::nullopt;
}

std::optional<TWebCaller> TWebServer::Recheck(TWebRequest& Request, const QString& DbPath,
                                              const TWebAccount& Account, TWebReply& Refusal) {
    std::optional<TWebCaller> Caller;
    // Comparing the hash catches an account that was removed and made again under the same name,
    // because it has a new hash. A role name this build does not know also leaves Caller empty.
    if (!FData.Run(DbPath, [&](TLaneData& Data) {
            const std::optional<TUserRow> Row = Data.Accounts().FindUser(Account.Name);
            if (Row && Row->PasswordHash == Account.PasswordHash)
                if (const std::optional<TUserRole> Role = UserRoleFromName(Row->Role))
                    Caller = TWebCaller{Account, *Role};
        })) {
        // A full data lane refuses the request but leaves the remembered credentials alone.
        Refusal = ErrorReply(503, WebTooBusy);
        return std::nullopt;
    }
    if (!Caller) {
        // Drops what the server remembers for the name, so later requests with the same cookie or
        // Basic credential fail at once.
        FSignIns.Forget(Account.Name);
        Refusal = Unauthorized(Request, QStringLiteral("Dit account bestaat niet meer."));
        return std::nullopt;
    }
    // Set only after a full recheck, so HandleRequest shows exception text only to callers who
    // really signed in.
    Request.SignedIn = true;
    return Caller;
}

std::optional<TWebAccount> TWebServer::Credential(TWebRequest& Request, const QString& DbPath,
                                                  TWebReply& Refusal) {
    // When both are sent, a Basic credential wins over a cookie.
    if (const std::optional<QByteArray> Basic = BasicCredentials(Request.Header("Authorization"))) {
        const auto Decoded =
            QByteArray::fromBase64Encoding(*Basic, QByteArray::AbortOnBase64DecodingErrors);
        // A decoding failure converts to false and gives -1 here. The name ends at the first
        // colon, so "ann:a:b" gives the name "ann" and the password "a:b".
        const qsizetype Colon = Decoded ? Decoded.decoded.indexOf(':') : -1;
        if (Colon < 0) {
            Refusal = Unauthorized(Request, QStringLiteral("De aanmelding is onleesbaar."));
            return std::nullopt;
        }
        const QString Name = QString::fromUtf8(Decoded.decoded.left(Colon));
        const QByteArray Typed = Decoded.decoded.mid(Colon + 1);
        const TPassword Password(std::string_view(Typed.constData(), size_t(Typed.size())));
        // A credential checked lately is trusted without another password check.
        if (std::optional<TWebAccount> Known = FSignIns.CheckedBasic(Name, Password))
            return Known;
        return SignIn(Request, DbPath, Name, Password, Refusal);
    }
    if (const QByteArray Token = SessionToken(Request); !Token.isEmpty())
        if (std::optional<TWebAccount> Account = FSignIns.Session(Token))
            return Account;
    Refusal = Unauthorized(Request, QStringLiteral("Meld u eerst aan."));
    return std::nullopt;
}

std::optional<TWebAccount> TWebServer::SignIn(TWebRequest& Request, const QString& DbPath,
                                              const QString& Name, const TPassword& Password,
                                              TWebReply& Refusal) {
    // While the address is held back, or another check from it is running, Wait is positive and
    // the answer is a 429 with Retry-After in seconds.
    if (const auto Wait = FSignIns.ClaimSignIn(Request.Address); Wait.count() > 0) {
        Refusal = ErrorReply(429, QStringLiteral("Aanmeldingen vanaf dit adres worden afgeremd na "
                                                 "mislukte pogingen; probeer het over %1 "
                                                 "seconden opnieuw.")
                                      .arg(Wait.count()));
        Refusal.Headers.emplaceBack("Retry-After", QByteArray::number(qint64(Wait.count())));
        return std::nullopt;
    }
    const TSignInClaim Claim(FSignIns, Request.Address);
    // A parallel request with the same credential may have had it checked meanwhile.
    if (std::optional<TWebAccount> Known = FSignIns.CheckedBasic(Name, Password))
        return Known;
    std::optional<TWebAccount> Account;
    bool NoAccounts = false;
    if (!FSignInLane.Run(DbPath, [&](TLaneData& Data) {
            const QDateTime Now = QDateTime::currentDateTime();
            // The account row is read again after a successful password check, because TWebAccount
            // needs its stored hash.
            if (const auto User = ::SignIn(Data.Accounts(), Name, Password, Now))
                if (const auto Row = Data.Accounts().FindUser(User->Name)) {
                    Account = TWebAccount{Row->Name, Row->PasswordHash};
                    return;
                }
            // Counted before anything else can fail, and its event queued: the limit holds
            // also while the database refuses writes.
            FSignIns.SignInFailed(Request.Address);
            Data.Record({Now, TEventWord::Notice, EventKind::Web,
                         QStringLiteral("Mislukte aanmelding als %1 vanaf %2.")
                             .arg(Printable(Name), Request.Address),
                         QString()});
            // Read only on the failure path, where it picks between the message for no accounts at
            // all and the one for a wrong name or password.
            NoAccounts = Data.Log().Users().isEmpty();
        })) {
        Refusal = ErrorReply(503, WebTooBusy);
        return std::nullopt;
    }
    if (Account) {
        FSignIns.SignInSucceeded(Request.Address);
        // Before the claim is given back, so that the requests it held find the credential.
        FSignIns.RememberBasic(Name, Password, *Account);
        return Account;
    }
    Refusal =
        Unauthorized(Request, NoAccounts ? QStringLiteral("Er is nog geen account; maak er een met "
                                                          "vantor2026 --user-add.")
                                         : QStringLiteral("Onjuiste naam of wachtwoord."));
    return std::nullopt;
}

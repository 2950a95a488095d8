#include "control/EventJournal.h"
#include "web/WebApi.h"
#include "web/WebRequest.h"
#include "web/WebServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <civetweb.h>

namespace {

const char* const SessionCookie = "vantor_sessie";

// The address's one sign-in check at a time, given back however the check ends (an exception of
// the database included), after its outcome was counted.
class TSignInClaim {
public:
    TSignInClaim(TSignIns& SignIns, const QString& Address)
        : FSignIns(SignIns), FAddress(Address) {}
    ~TSignInClaim() { FSignIns.ReleaseSignIn(FAddress); }
    TSignInClaim(const TSignInClaim&) = delete;
    TSignInClaim& operator=(const TSignInClaim&) = delete;

private:
    TSignIns& FSignIns;
    const QString FAddress;
};

// A name typed into a sign-in as an event may show it: no control characters, not too long.
QString Printable(const QString& Name) {
    QString Text = Name.left(MaxUserNameLength);
    for (QChar& C : Text)
        if (C.category() == QChar::Other_Control)
            C = u'?';
    return Text;
}

} // namespace

std::optional<TWebAccount> TWebServer::Credential(TWebRequest& Request, const QString& DbPath,
                                                  TWebReply& Refusal) {
    const QByteArray Authorization = Request.Header("Authorization");
    if (Authorization.startsWith("Basic ")) {
        const auto Decoded = QByteArray::fromBase64Encoding(
            Authorization.mid(6).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
        const qsizetype Colon = Decoded ? Decoded.decoded.indexOf(':') : -1;
        if (Colon < 0) {
            Refusal = Unauthorized(Request, QStringLiteral("De aanmelding is onleesbaar."));
            return std::nullopt;
        }
        const QString Name = QString::fromUtf8(Decoded.decoded.left(Colon));
        const QByteArray Typed = Decoded.decoded.mid(Colon + 1);
        const TPassword Password(std::string_view(Typed.constData(), size_t(Typed.size())));
        if (std::optional<TWebAccount> Known = FSignIns.CheckedBasic(Name, Password))
            return Known;
        return SignIn(Request, DbPath, Name, Password, Refusal);
    }
    const QByteArray Cookies = Request.Header("Cookie");
    char Token[128];
    if (!Cookies.isEmpty() &&
        mg_get_cookie(Cookies.constData(), SessionCookie, Token, sizeof Token) > 0)
        if (std::optional<TWebAccount> Account = FSignIns.Session(QByteArray(Token)))
            return Account;
    Refusal = Unauthorized(Request, QStringLiteral("Meld u eerst aan."));
    return std::nullopt;
}

std::optional<TWebAccount> TWebServer::SignIn(TWebRequest& Request, const QString& DbPath,
                                              const QString& Name, const TPassword& Password,
                                              TWebReply& Refusal) {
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
            if (const auto User = ::SignIn(Data.Accounts(), Name, Password, Now))
                if (const auto Row = Data.Accounts().FindUser(User->Name)) {
                    Account = TWebAccount{Row->Name, Row->PasswordHash};
                    return;
                }
            // Counted before anything else can fail, and its event queued: the limit holds
            // also while the database refuses writes.
            FSignIns.SignInFailed(Request.Address);
            Data.Record({Now, QStringLiteral("melding"), EventKind::Web,
                         QStringLiteral("Mislukte aanmelding als %1 vanaf %2.")
                             .arg(Printable(Name), Request.Address),
                         QString()});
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

TWebReply TWebServer::Login(TWebRequest& Request, const QString& DbPath) {
    TWebReply Refusal;
    const std::optional<QByteArray> Body = ReadBody(Request, Refusal);
    if (!Body)
        return Refusal;
    const QJsonObject Fields = QJsonDocument::fromJson(*Body).object();
    if (!Fields.value(QStringLiteral("name")).isString() ||
        !Fields.value(QStringLiteral("password")).isString())
        return ErrorReply(400, QStringLiteral("Geef name en password als tekst in een "
                                              "JSON-object."));
    const QByteArray Typed = Fields.value(QStringLiteral("password")).toString().toUtf8();
    const TPassword Password(std::string_view(Typed.constData(), size_t(Typed.size())));
    const std::optional<TWebAccount> Account =
        SignIn(Request, DbPath, Fields.value(QStringLiteral("name")).toString(), Password, Refusal);
    if (!Account)
        return Refusal;
    // The role as the database holds it now.
    std::optional<TUserRole> Role;
    if (!FData.Run(DbPath, [&](TLaneData& Data) {
            if (const auto Row = Data.Accounts().FindUser(Account->Name))
                Role = UserRoleFromName(Row->Role);
        }))
        return ErrorReply(503, WebTooBusy);
    if (!Role)
        return Unauthorized(Request, QStringLiteral("Dit account bestaat niet meer."));
    const QByteArray Token = FSignIns.OpenSession(*Account);
    // Behind a reverse proxy with TLS the cookie goes over TLS only.
    const bool Secure = Request.Header("X-Forwarded-Proto") == "https";
    TWebReply Reply = JsonReply(QJsonDocument(AccountJson(Account->Name, *Role)));
    Reply.Headers.emplaceBack("Set-Cookie", QByteArray(SessionCookie) + '=' + Token +
                                                "; Path=/; HttpOnly; SameSite=Strict" +
                                                (Secure ? "; Secure" : ""));
    return Reply;
}

TWebReply TWebServer::Logout(TWebRequest& Request) {
    const QByteArray Cookies = Request.Header("Cookie");
    char Token[128];
    if (!Cookies.isEmpty() &&
        mg_get_cookie(Cookies.constData(), SessionCookie, Token, sizeof Token) > 0)
        FSignIns.CloseSession(QByteArray(Token));
    TWebReply Reply = JsonReply(QJsonDocument(QJsonObject{{QStringLiteral("ok"), true}}));
    Reply.Headers.emplaceBack("Set-Cookie", QByteArray(SessionCookie) +
                                                "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0");
    return Reply;
}

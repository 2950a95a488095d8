/*
 * Answers the account routes. Me reports the signed-in caller. Login reads a JSON name and
 * password, passes them through SignIn and then Recheck (each fills Refusal when it refuses), and
 * only then opens a session and sets its cookie. Logout closes the session named by the cookie and
 * tells the browser to drop the cookie.
 */
#include "web/WebApi.h"
#include "web/WebServer.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A signed-in account: its name as stored, its role and what the role may do.
QJsonObject AccountJson(const TWebCaller& Caller) {
    // The role is given both as its name and its Dutch name, with the two permission flags the
    // page can act on.
    return {{QStringLiteral("name"), Caller.Account.Name},
            {QStringLiteral("role"), UserRoleName(Caller.Role)},
            {QStringLiteral("role_name"), UserRoleDutchName(Caller.Role)},
            {QStringLiteral("may_edit"), MayEdit(Caller.Role)},
            {QStringLiteral("may_see_events"), MaySeeEvents(Caller.Role)}};
}

} // namespace

TWebReply TWebServer::Me(TWebCall& Call) {
    return JsonReply(QJsonDocument(AccountJson(*Call.Caller)));
}

TWebReply TWebServer::Login(TWebCall& Call) {
    TWebRequest& Request = Call.Request;
    TWebReply Refusal;
    const std::optional<QByteArray> Body = ReadBody(Request, Refusal);
    if (!Body)
        return Refusal;
    // A body that is not a JSON object gives an empty object, so it is answered by the same 400 as
    // missing or non-text fields.
    const QJsonObject Fields = QJsonDocument::fromJson(*Body).object();
    if (!Fields.value(QStringLiteral("name")).isString() ||
        !Fields.value(QStringLiteral("password")).isString())
        return ErrorReply(400, QStringLiteral("Geef name en password als tekst in een "
                                              "JSON-object."));
    // The password's UTF-8 bytes are what TPassword holds and what gets checked.
    const QByteArray Typed = Fields.value(QStringLiteral("password")).toString().toUtf8();
    const TPassword Password(std::string_view(Typed.constData(), size_t(Typed.size())));
    const QString& DbPath = Call.Status.DatabasePath;
    const std::optional<TWebAccount> Account =
        SignIn(Request, DbPath, Fields.value(QStringLiteral("name")).toString(), Password, Refusal);
    if (!Account)
        return Refusal;
    // The role as the database holds it now.
    const std::optional<TWebCaller> Caller = Recheck(Request, DbPath, *Account, Refusal);
    if (!Caller)
        return Refusal;
    // A session is opened only after Recheck confirms the account against the database.
    const QByteArray Token = FSignIns.OpenSession(*Account);
    // Behind a reverse proxy with TLS the cookie goes over TLS only.
    const bool Secure = Request.Header("X-Forwarded-Proto") == "https";
    TWebReply Reply = JsonReply(QJsonDocument(AccountJson(*Caller)));
    Reply.Headers.emplaceBack("Set-Cookie", QByteArray(SessionCookie) + '=' + Token +
                                                "; Path=/; HttpOnly; SameSite=Strict" +
                                                (Secure ? "; Secure" : ""));
    return Reply;
}

TWebReply TWebServer::Logout(TWebCall& Call) {
    if (const QByteArray Token = SessionToken(Call.Request); !Token.isEmpty())
        FSignIns.CloseSession(Token);
    TWebReply Reply = JsonReply(QJsonDocument(QJsonObject{{QStringLiteral("ok"), true}}));
    // An empty value with Max-Age=0 and the same Path replaces the Login cookie and makes the
    // browser discard it. The reply is ok even when no cookie was sent.
    Reply.Headers.emplaceBack("Set-Cookie", QByteArray(SessionCookie) +
                                                "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0");
    return Reply;
}

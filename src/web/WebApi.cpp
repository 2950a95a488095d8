/*
 * Reads the API's query parameters and throws EBadParameter for any that cannot be used, which
 * Checked turns into a 400. Also builds and reads the page cursor, formats moments, and takes the
 * session token from the Cookie header.
 */
#include "web/WebApi.h"

#include <QRegularExpression>
#include <civetweb.h>

namespace {

constexpr int DefaultPage = 50;
constexpr int LongestPage = 200;

} // namespace

QString QueryValue(const TWebRequest& Request, const char* Name) {
    return Request.Query.queryItemValue(QString::fromLatin1(Name), QUrl::FullyDecoded);
}

QDate DateParameter(const TWebRequest& Request, const char* Name) {
    const QString Text = QueryValue(Request, Name);
    if (Text.isEmpty())
        return {};
    // The pattern demands exactly YYYY-MM-DD, while isValid refuses impossible days such as month
    // 13. Only the first 40 characters of bad text are echoed.
    static const QRegularExpression Shape(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}$)"));
    const QDate Date = QDate::fromString(Text, Qt::ISODate);
    if (!Shape.match(Text).hasMatch() || !Date.isValid())
        throw EBadParameter{
            QStringLiteral("%1=%2 is geen datum zoals 2026-03-05.").arg(Name, Text.left(40))};
    return Date;
}

int LimitParameter(const TWebRequest& Request) {
    const QString Text = QueryValue(Request, "limit");
    if (Text.isEmpty())
        return DefaultPage;
    bool Ok = false;
    // Non-numeric text leaves Ok false; "0" and "201" fall outside the range. All three give the
    // same refusal.
    const int Limit = Text.toInt(&Ok);
    if (!Ok || Limit < 1 || Limit > LongestPage)
        throw EBadParameter{
            QStringLiteral("limit moet een getal van 1 tot en met %1 zijn.").arg(LongestPage)};
    return Limit;
}

// A page's "next" is the stored moment and the id of its last row.
QString NextCursor(const QString& Moment, int64_t Id) {
    // The moment text, a newline and the id in decimal, for example M, "\n", "42", become unpadded
    // base64url so the cursor fits in a query string unescaped.
    return QString::fromLatin1(
        (Moment.toUtf8() + '\n' + QByteArray::number(Id))
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

TPageStart AfterParameter(const TWebRequest& Request) {
    const QString Text = QueryValue(Request, "after");
    if (Text.isEmpty())
        return {};
    // AbortOnBase64DecodingErrors makes Decoded false on any stray character. Exactly two parts
    // are required before Parts[1] is read, and an id below 1 is refused.
    const auto Decoded = QByteArray::fromBase64Encoding(
        Text.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    const QList<QByteArray> Parts = Decoded.decoded.split('\n');
    bool Ok = false;
    const qlonglong Id = Parts.size() == 2 ? Parts[1].toLongLong(&Ok) : 0;
    if (!Decoded || !Ok || Id < 1)
        throw EBadParameter{QStringLiteral("after is geen vervolg dat de vorige pagina gaf.")};
    return {QString::fromUtf8(Parts[0]), Id};
}

QString ApiTime(const QDateTime& Moment) {
    return ExactTimeText(Moment);
}

QJsonValue TimeOrNull(const QDateTime& Moment) {
    return Moment.isValid() ? QJsonValue(ApiTime(Moment)) : QJsonValue(QJsonValue::Null);
}

QString RoleRefusal(TUserRole Role) {
    return QStringLiteral("Als %1 mag u dit niet.").arg(UserRoleDutchName(Role));
}

QByteArray SessionToken(const TWebRequest& Request) {
    const QByteArray Cookies = Request.Header("Cookie");
    // A result of zero or less from mg_get_cookie gives an empty token, the same as sending no
    // cookie.
    char Token[128];
    if (Cookies.isEmpty() ||
        mg_get_cookie(Cookies.constData(), SessionCookie, Token, sizeof Token) <= 0)
        return {};
    return QByteArray(Token);
}

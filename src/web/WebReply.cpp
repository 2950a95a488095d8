#include "web/WebReply.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <civetweb.h>

const char* const SecurityHeaders =
    "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; "
    "img-src 'self' data:; media-src 'self'; connect-src 'self'; base-uri 'none'; "
    "form-action 'self'; frame-ancestors 'none'\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "X-Frame-Options: DENY\r\n"
    "Referrer-Policy: no-referrer";

namespace {

const char* ReasonPhrase(int Status) {
    switch (Status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Range Not Satisfiable";
    case 429:
        return "Too Many Requests";
    case 503:
        return "Service Unavailable";
    default:
        return "Internal Server Error";
    }
}

QByteArray HeaderLines(const TWebReply& Reply) {
    QByteArray Lines;
    for (const auto& [Name, Value] : Reply.Headers)
        Lines += Name + ": " + Value + "\r\n";
    return Lines;
}

// Whether Range asks for one span of a file of Size bytes that holds none of them: a start past
// the end, an end before the start, or an empty suffix. The file server would answer those with
// an empty 206. Ranges it cannot read are no request for a part, and get the whole file.
bool RangeOutside(const char* Range, qint64 Size) {
    if (!Range)
        return false;
    static const QRegularExpression Span(
        QStringLiteral("^\\s*bytes\\s*=\\s*(\\d*)\\s*-\\s*(\\d*)\\s*$"));
    const QRegularExpressionMatch Match = Span.match(QString::fromLatin1(Range));
    if (!Match.hasMatch() || (Match.capturedLength(1) == 0 && Match.capturedLength(2) == 0))
        return false;
    bool FirstFits = true, LastFits = true;
    const qint64 First = Match.captured(1).toLongLong(&FirstFits);
    const qint64 Last = Match.captured(2).toLongLong(&LastFits);
    if (Match.capturedLength(1) == 0)
        return LastFits && Last == 0;
    if (!FirstFits || First >= Size)
        return true;
    return Match.capturedLength(2) > 0 && LastFits && Last < First;
}

} // namespace

TWebReply JsonReply(const QJsonDocument& Json, int Status) {
    return {Status, "application/json; charset=utf-8", Json.toJson(QJsonDocument::Compact), {}, {}};
}

TWebReply ErrorReply(int Status, const QString& Text) {
    return JsonReply(QJsonDocument(QJsonObject{{QStringLiteral("error"), Text}}), Status);
}

TWebReply HtmlReply(const QByteArray& Html, int Status) {
    return {Status, "text/html; charset=utf-8", Html, {}, {}};
}

void SendReply(mg_connection* Conn, const TWebReply& Reply) {
    if (!Reply.File.isEmpty()) {
        const qint64 Size = QFileInfo(Reply.File).size();
        if (RangeOutside(mg_get_header(Conn, "Range"), Size)) {
            const QByteArray Refusal =
                "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                QByteArray::number(Size) + "\r\nContent-Length: 0\r\nCache-Control: no-store\r\n" +
                SecurityHeaders + "\r\n\r\n";
            mg_write(Conn, Refusal.constData(), static_cast<size_t>(Refusal.size()));
            return;
        }
        // The server's own options add the security headers and forbid caching for what it
        // sends itself.
        const QByteArray Extra = HeaderLines(Reply);
        mg_send_mime_file2(Conn, QFile::encodeName(Reply.File).constData(),
                           Reply.ContentType.constData(), Extra.constData());
        return;
    }
    const mg_request_info* Request = mg_get_request_info(Conn);
    const bool HeadOnly = Request && QByteArray(Request->request_method) == "HEAD";
    const QByteArray Header =
        "HTTP/1.1 " + QByteArray::number(Reply.Status) + ' ' + ReasonPhrase(Reply.Status) +
        "\r\nContent-Type: " + Reply.ContentType +
        "\r\nContent-Length: " + QByteArray::number(Reply.Body.size()) + "\r\n" +
        HeaderLines(Reply) + "Cache-Control: no-store\r\n" + SecurityHeaders + "\r\n\r\n";
    mg_write(Conn, Header.constData(), static_cast<size_t>(Header.size()));
    if (!HeadOnly && !Reply.Body.isEmpty())
        mg_write(Conn, Reply.Body.constData(), static_cast<size_t>(Reply.Body.size()));
}

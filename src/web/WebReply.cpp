#include "web/WebReply.h"

#include <QFile>
#include <QJsonObject>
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

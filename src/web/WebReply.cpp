#include "web/WebReply.h"

#include "web/ByteRange.h"

#include <QFile>
#include <QJsonObject>
#include <civetweb.h>
#include <sys/stat.h>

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
    case 206:
        return "Partial Content";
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
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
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

// Whether the request came with a body. Civetweb reads a body the handler left unread before it
// takes the next request of the connection: as long as the client goes on sending, up to any
// length it declared. Bodies are rare here (a sign-in, an edit), so a request with one ends its
// connection after the answer, read or not.
bool HasBody(mg_connection* Conn) {
    const mg_request_info* Request = mg_get_request_info(Conn);
    return Request->content_length > 0 || mg_get_header(Conn, "Transfer-Encoding");
}

// Makes civetweb close Conn once the handler returns, instead of reading on to the next request.
// Once an answer was written, mg_send_http_error writes nothing more and only marks the
// connection to be closed; 304 has no body, so that nothing would follow the answer should that
// ever change.
void CloseAfterAnswer(mg_connection* Conn) {
    mg_send_http_error(Conn, 304, "%s", "");
}

void Write(mg_connection* Conn, const QByteArray& Bytes) {
    mg_write(Conn, Bytes.constData(), static_cast<size_t>(Bytes.size()));
}

QByteArray StatusLine(int Status) {
    return "HTTP/1.1 " + QByteArray::number(Status) + ' ' + ReasonPhrase(Status) + "\r\n";
}

// The lines every answer ends its header with.
QByteArray HeaderEnd(bool Close) {
    return QByteArray("Cache-Control: no-store\r\n") + (Close ? "Connection: close\r\n" : "") +
           SecurityHeaders + "\r\n\r\n";
}

// Sends Reply's Body with its header.
void SendBody(mg_connection* Conn, const TWebReply& Reply, bool HeadOnly, bool Close) {
    Write(Conn, StatusLine(Reply.Status) + "Content-Type: " + Reply.ContentType +
                    "\r\nContent-Length: " + QByteArray::number(Reply.Body.size()) + "\r\n" +
                    HeaderLines(Reply) + HeaderEnd(Close) + (HeadOnly ? QByteArray() : Reply.Body));
}

// Sends the bytes of File from its position on, Length of them, in pieces; false when the file
// ends before (it was cut short meanwhile) or the client is gone.
bool SendBytes(mg_connection* Conn, QFile& File, qint64 Length) {
    QByteArray Piece(256 * 1024, Qt::Uninitialized);
    while (Length > 0) {
        const qint64 Got = File.read(Piece.data(), std::min<qint64>(Length, Piece.size()));
        if (Got <= 0 || mg_write(Conn, Piece.constData(), static_cast<size_t>(Got)) != Got)
            return false;
        Length -= Got;
    }
    return true;
}

// Sends the file of Reply, or the span its Range asks for. Its size is taken once, from the
// open file: a recording that grows meanwhile is sent as it was then, and the Content-Length
// is exactly what is sent.
void SendFile(mg_connection* Conn, const TWebReply& Reply, bool HeadOnly, bool Close) {
    QFile File(Reply.File);
    struct stat Info {};
    if (!File.open(QIODevice::ReadOnly) || fstat(File.handle(), &Info) != 0) {
        SendBody(Conn, ErrorReply(404, QStringLiteral("Het bestand is er niet (meer).")), HeadOnly,
                 Close);
        return;
    }
    const qint64 Size = Info.st_size;
    // Another inode, size or time of change is another file: a part of it is no part of the
    // file a client had before.
    const QByteArray ETag = '"' + QByteArray::number(qulonglong(Info.st_ino), 16) + '-' +
                            QByteArray::number(Size, 16) + '-' +
                            QByteArray::number(qint64(Info.st_mtim.tv_sec), 16) + '.' +
                            QByteArray::number(qint64(Info.st_mtim.tv_nsec), 16) + '"';
    TByteRange Range = ResolveRange(mg_get_header(Conn, "Range"), Size);
    if (!IfRangeHolds(mg_get_header(Conn, "If-Range"), ETag))
        Range = {TByteRange::TKind::Whole, 0, Size};
    if (Range.Kind == TByteRange::TKind::Unsatisfiable) {
        Write(Conn, StatusLine(416) + "Content-Range: bytes */" + QByteArray::number(Size) +
                        "\r\nContent-Length: 0\r\n" + HeaderEnd(Close));
        return;
    }
    const bool Part = Range.Kind == TByteRange::TKind::Part;
    QByteArray Header = StatusLine(Part ? 206 : 200) + "Content-Type: " + Reply.ContentType +
                        "\r\nContent-Length: " + QByteArray::number(Range.Length) +
                        "\r\nAccept-Ranges: bytes\r\nETag: " + ETag + "\r\n";
    if (Part)
        Header += "Content-Range: bytes " + QByteArray::number(Range.First) + '-' +
                  QByteArray::number(Range.First + Range.Length - 1) + '/' +
                  QByteArray::number(Size) + "\r\n";
    Write(Conn, Header + HeaderLines(Reply) + HeaderEnd(Close));
    if (HeadOnly)
        return;
    // A file cut short leaves the answer short of its length: the connection ends, so that the
    // client is not left waiting for the rest.
    if (!File.seek(Range.First) || !SendBytes(Conn, File, Range.Length))
        CloseAfterAnswer(Conn);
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
    const mg_request_info* Request = mg_get_request_info(Conn);
    const bool HeadOnly = Request && QByteArray(Request->request_method) == "HEAD";
    const bool Close = HasBody(Conn);
    if (!Reply.File.isEmpty())
        SendFile(Conn, Reply, HeadOnly, Close);
    else
        SendBody(Conn, Reply, HeadOnly, Close);
    if (Close)
        CloseAfterAnswer(Conn);
}

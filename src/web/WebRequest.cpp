#include "web/WebRequest.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <civetweb.h>

namespace {

// The most bytes of a request body (sign-in, edit).
constexpr qint64 LongestBody = 64 * 1024;

} // namespace

QByteArray TWebRequest::Header(const char* Name) const {
    const char* Value = mg_get_header(Conn, Name);
    return Value ? QByteArray(Value) : QByteArray();
}

std::optional<QByteArray> ReadBody(TWebRequest& Request, TWebReply& Refusal) {
    const mg_request_info* Info = mg_get_request_info(Request.Conn);
    if (Info->content_length > LongestBody) {
        Refusal = ErrorReply(413, QStringLiteral("De inhoud is te groot."));
        return std::nullopt;
    }
    if (!Request.Header("Content-Type").startsWith("application/json")) {
        Refusal = ErrorReply(415, QStringLiteral("De inhoud moet JSON zijn (Content-Type: "
                                                 "application/json)."));
        return std::nullopt;
    }
    QByteArray Body;
    char Buffer[8192];
    for (;;) {
        const int Got = mg_read(Request.Conn, Buffer, sizeof Buffer);
        if (Got <= 0)
            break;
        Body.append(Buffer, Got);
        if (Body.size() > LongestBody) {
            Refusal = ErrorReply(413, QStringLiteral("De inhoud is te groot."));
            return std::nullopt;
        }
    }
    return Body;
}

QByteArray MimeType(const QString& FileName) {
    const QString Extension = QFileInfo(FileName).suffix().toLower();
    if (Extension == u"wav")
        return "audio/wav";
    if (Extension == u"mp3")
        return "audio/mpeg";
    if (Extension == u"flac")
        return "audio/flac";
    if (Extension == u"ogg" || Extension == u"opus")
        return "audio/ogg";
    return "application/octet-stream";
}

QByteArray Attachment(const QString& FileName) {
    QString Safe = FileName;
    Safe.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    return "attachment; filename=\"" + Safe.toLatin1() + '"';
}

TWebReply Unauthorized(const TWebRequest& Request, const QString& Text) {
    TWebReply Reply = ErrorReply(401, Text);
    // The page signs in with its own form; a script is asked for Basic.
    if (Request.Header("X-Requested-With").isEmpty())
        Reply.Headers.emplaceBack("WWW-Authenticate",
                                  "Basic realm=\"Vantor 2026\", charset=\"UTF-8\"");
    return Reply;
}

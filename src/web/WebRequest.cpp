#include "web/WebRequest.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <civetweb.h>
#include <mutex>

namespace {

// The most bytes of a request body (sign-in, edit).
constexpr qint64 LongestBody = 64 * 1024;

// The request threads that wait for a body, counted per client address. A client that sends
// its body slowly holds its thread for as long as it takes: a few of them per address, and a
// small share of all threads, so that slow bodies never keep the page from being answered.
class TBodyReaders {
public:
    static constexpr int PerAddress = 4;
    static constexpr int AtOnce = 32;

    bool Claim(const QString& Address) {
        std::lock_guard<std::mutex> Guard(FLock);
        int& Reading = FByAddress[Address];
        if (Reading >= PerAddress || FReading >= AtOnce) {
            if (Reading == 0)
                FByAddress.remove(Address);
            return false;
        }
        ++Reading;
        ++FReading;
        return true;
    }
    void Release(const QString& Address) {
        std::lock_guard<std::mutex> Guard(FLock);
        --FReading;
        if (--FByAddress[Address] == 0)
            FByAddress.remove(Address);
    }

private:
    std::mutex FLock; // guards the counts
    QHash<QString, int> FByAddress;
    int FReading = 0;
};

// The program runs one web server: the bound is the process's.
TBodyReaders& BodyReaders() {
    static TBodyReaders Readers;
    return Readers;
}

// A request thread's claim to read a body, given back however the reading ends.
class TBodyClaim {
public:
    explicit TBodyClaim(const QString& Address)
        : FAddress(Address), FHeld(BodyReaders().Claim(Address)) {}
    ~TBodyClaim() {
        if (FHeld)
            BodyReaders().Release(FAddress);
    }
    TBodyClaim(const TBodyClaim&) = delete;
    TBodyClaim& operator=(const TBodyClaim&) = delete;
    bool Held() const { return FHeld; }

private:
    const QString FAddress;
    const bool FHeld;
};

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
    if (Info->content_length < 0) {
        Refusal = ErrorReply(411, QStringLiteral("Geef de lengte van de inhoud op "
                                                 "(Content-Length)."));
        return std::nullopt;
    }
    if (!Request.Header("Content-Type").startsWith("application/json")) {
        Refusal = ErrorReply(415, QStringLiteral("De inhoud moet JSON zijn (Content-Type: "
                                                 "application/json)."));
        return std::nullopt;
    }
    const TBodyClaim Claim(Request.Address);
    if (!Claim.Held()) {
        Refusal = ErrorReply(503, WebTooBusy);
        Refusal.Headers.emplaceBack("Retry-After", "5");
        return std::nullopt;
    }
    // One byte at a time: mg_read waits until it has all it was asked for, as long as each piece
    // comes within civetweb's time-out, so the deadline is checked only between reads of a
    // single byte. A client that sends nothing at all is given up at that time-out. What came
    // with the request's header is in civetweb's buffer already.
    const QDeadlineTimer Deadline(BodyDeadline);
    QByteArray Body;
    Body.reserve(Info->content_length);
    char Byte;
    while (Body.size() < Info->content_length) {
        if (Deadline.hasExpired() || mg_read(Request.Conn, &Byte, 1) != 1) {
            Refusal = ErrorReply(408, QStringLiteral("De inhoud kwam niet op tijd binnen."));
            return std::nullopt;
        }
        Body.append(Byte);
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

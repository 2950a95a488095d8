#include "control/Clip.h"
#include "control/ClipMoment.h"
#include "control/EventJournal.h"
#include "web/WebApi.h"
#include "web/WebRequest.h"
#include "web/WebServer.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

// Manifests of clips are kept this long, at most this many.
constexpr std::chrono::hours ManifestKept{1};
constexpr int ManifestsKept = 100;

} // namespace

TWebReply TWebServer::Clip(TWebCall& Call) {
    TWebRequest& Request = Call.Request;
    const TWebCaller& Caller = *Call.Caller;
    const QString& DbPath = Call.Status.DatabasePath;
    const TClipMoment From = ClipMomentFromText(
        Request.Query.queryItemValue(QStringLiteral("from"), QUrl::FullyDecoded));
    const TClipMoment To =
        ClipMomentFromText(Request.Query.queryItemValue(QStringLiteral("to"), QUrl::FullyDecoded));
    for (const TClipMoment* End : {&From, &To})
        if (!End->Error.isEmpty())
            return ErrorReply(400, End->Error);
    QString Format = Request.Query.queryItemValue(QStringLiteral("format"));
    if (Format.isEmpty())
        Format = QStringLiteral("wav");
    if (!ClipFormatOf(QStringLiteral("fragment.") + Format) || Format.contains(u'.'))
        return ErrorReply(400, QStringLiteral("format moet wav, flac, mp3, ogg of opus zijn."));
    if (From.At.secsTo(To.At) > LongestClipSeconds)
        return ErrorReply(400, QStringLiteral("Een fragment via de webpagina duurt hoogstens %1 "
                                              "uur.")
                                   .arg(LongestClipSeconds / 3600));
    if (++FClipsRunning > ClipsAtOnce) {
        --FClipsRunning;
        return ErrorReply(503, QStringLiteral("Er worden al %1 fragmenten gemaakt; probeer het zo "
                                              "opnieuw.")
                                   .arg(ClipsAtOnce));
    }
    struct TRunning {
        std::atomic<int>& Count;
        ~TRunning() { --Count; }
    } Running{FClipsRunning};

    TClipPlan Plan;
    QString Refused;
    if (!FData.Run(DbPath, [&](TLaneData& Data) {
            try {
                Plan = PlanClip(Data.Log(), From.At, To.At, QDateTime::currentDateTime());
            } catch (const EClipError& E) {
                Refused = E.Text();
            }
        }))
        return ErrorReply(503, WebTooBusy);
    if (!Refused.isEmpty())
        return ErrorReply(400, Refused);

    QTemporaryDir Folder(QDir::tempPath() + QStringLiteral("/vantor2026-fragment-XXXXXX"));
    if (!Folder.isValid())
        return ErrorReply(500, QStringLiteral("Kan geen tijdelijke map maken voor het fragment."));
    const QString Name = QStringLiteral("fragment-%1-%2.%3")
                             .arg(From.At.toString(QStringLiteral("yyyyMMdd-HHmmss")),
                                  To.At.toString(QStringLiteral("yyyyMMdd-HHmmss")), Format);
    const QString Target = Folder.filePath(Name);
    TClipResult Made;
    try {
        Made = MakeClip(Plan, Target, Caller.Account.Name, {}, &FStopping);
    } catch (const EClipError& E) {
        return ErrorReply(500, E.Text());
    }
    QFile ManifestFile(Made.ManifestPath);
    if (!ManifestFile.open(QIODevice::ReadOnly))
        return ErrorReply(500, QStringLiteral("Het manifest van het fragment is niet te lezen."));
    const QByteArray ManifestJson = ManifestFile.readAll();
    QByteArray Random(32, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(Random.data()),
                                          Random.size() / 4);
    const QByteArray Token =
        Random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    {
        const auto Now = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> Guard(FMemoryLock);
        FManifests.removeIf(
            [&](const auto& Entry) { return Now - Entry.value().Made > ManifestKept; });
        while (FManifests.size() >= ManifestsKept) {
            auto Oldest = FManifests.begin();
            for (auto It = FManifests.begin(); It != FManifests.end(); ++It)
                if (It->Made < Oldest->Made)
                    Oldest = It;
            FManifests.erase(Oldest);
        }
        FManifests.insert(Token, {Caller.Account.Name, ManifestJson, Now});
    }
    if (!FData.Run(DbPath, [&](TLaneData& Data) {
            Data.Log().LogEvent(QDateTime::currentDateTime(), TEventWord::Notice, EventKind::Web,
                                QStringLiteral("Fragment van %1 tot %2 (%3, SHA-256 %4) gemaakt "
                                               "door %5 (vanaf %6).")
                                    .arg(ApiTime(From.At), ApiTime(To.At), Format, Made.Sha256,
                                         Caller.Account.Name, Request.Address));
        }))
        return ErrorReply(503, WebTooBusy);
    TWebReply Reply{200, MimeType(Name), {}, {}, Target};
    const QByteArray Link = "/api/manifests/" + Token;
    Reply.Headers = {{"Content-Disposition", Attachment(Name)},
                     {"X-Vantor-Manifest", Link},
                     {"X-Vantor-Sha256", Made.Sha256.toLatin1()},
                     {"Link", '<' + Link + ">; rel=\"describedby\""}};
    // Sent while the temporary folder still holds the clip; it goes when this returns.
    SendReply(Request.Conn, Reply);
    Reply.Sent = true;
    return Reply;
}

TWebReply TWebServer::Manifest(TWebCall& Call) {
    const QByteArray Token = Call.Parts.value(0).toLatin1();
    const TWebCaller& Caller = *Call.Caller;
    std::lock_guard<std::mutex> Guard(FMemoryLock);
    const auto Found = FManifests.constFind(Token);
    if (Found == FManifests.cend() ||
        Found->Owner.compare(Caller.Account.Name, Qt::CaseInsensitive))
        return ErrorReply(404, QStringLiteral("Dit manifest is er niet (meer)."));
    TWebReply Reply{200, "application/json; charset=utf-8", Found->Json, {}, {}};
    return Reply;
}

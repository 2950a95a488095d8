/*
 * Serves audio clips and their manifests. Clip checks from, to, format and length, takes a
 * per-account claim from FClips, and plans the clip inside FData.Run. It then makes the clip in a
 * temporary folder while a progress callback watches for the client leaving, keeps the manifest
 * under a token, records an event, and streams the file itself. Manifest returns a kept manifest
 * by that token.
 */
#include "control/alerts/EventJournal.h"
#include "control/evidence/Clip.h"
#include "control/evidence/ClipMoment.h"
#include "web/ClientWatch.h"
#include "web/PathFreeText.h"
#include "web/WebApi.h"
#include "web/WebRequest.h"
#include "web/WebServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// How often a clip being made looks whether its client is still there.
constexpr std::chrono::milliseconds ClientLook{200};

// The refusal when the desk has no place for a clip.
TWebReply ClipRefusal(TClipDesk::TRefusal Why) {
    // AccountFull becomes 429 with the per-account limit; any other refusal becomes 503 with the
    // overall limit. Both ask the client to retry after 5 s.
    const bool Own = Why == TClipDesk::TRefusal::AccountFull;
    TWebReply Reply =
        Own ? ErrorReply(429, QStringLiteral("U hebt al %1 fragmenten in de maak of onderweg; "
                                             "probeer het opnieuw als er een binnen is.")
                                  .arg(TClipDesk::PerAccount))
            : ErrorReply(503, QStringLiteral("Er worden al %1 fragmenten gemaakt; probeer het zo "
                                             "opnieuw.")
                                  .arg(TClipDesk::MakingAtOnce));
    Reply.Headers.emplaceBack("Retry-After", "5");
    return Reply;
}

} // namespace

TWebReply TWebServer::Clip(TWebCall& Call) {
    TWebRequest& Request = Call.Request;
    const TWebCaller& Caller = *Call.Caller;
    const QString& DbPath = Call.Status.DatabasePath;
    const QString& RootFolder = Call.Status.RootFolder;
    const TClipMoment From = ClipMomentFromText(
        Request.Query.queryItemValue(QStringLiteral("from"), QUrl::FullyDecoded));
    const TClipMoment To =
        ClipMomentFromText(Request.Query.queryItemValue(QStringLiteral("to"), QUrl::FullyDecoded));
    // From is checked before To; the first bad end's error is the answer.
    for (const TClipMoment* End : {&From, &To})
        if (!End->Error.isEmpty())
            return ErrorReply(400, End->Error);
    QString Format = Request.Query.queryItemValue(QStringLiteral("format"));
    if (Format.isEmpty())
        Format = QStringLiteral("wav");
    // The format is checked as the extension of a made-up file name; a dot is refused as well, so
    // only a bare extension such as wav passes and later forms the file's extension.
    if (!ClipFormatOf(QStringLiteral("fragment.") + Format) || Format.contains(u'.'))
        return ErrorReply(400, QStringLiteral("format moet wav, flac, mp3, ogg of opus zijn."));
    // The message shows whole hours through integer division of LongestClipSeconds.
    if (From.At.secsTo(To.At) > LongestClipSeconds)
        return ErrorReply(400, QStringLiteral("Een fragment via de webpagina duurt hoogstens %1 "
                                              "uur.")
                                   .arg(LongestClipSeconds / 3600));
    TClipDesk::TRefusal Why{};
    std::optional<TClipClaim> Claim = FClips.Claim(Caller.Account.Name, Why);
    if (!Claim)
        return ClipRefusal(Why);

    TClipPlan Plan;
    QString Refused;
    // EClipError is caught inside the lambda and handed out through Refused, becoming a 400. A
    // false result from Run means the data lane was busy, giving a 503.
    if (!FData.Run(DbPath, [&](TLaneData& Data) {
            try {
                Plan =
                    PlanClip(Data.Log(), RootFolder, From.At, To.At, QDateTime::currentDateTime());
            } catch (const EClipError& E) {
                Refused = E.Text();
            }
        }))
        return ErrorReply(503, WebTooBusy);
    if (!Refused.isEmpty())
        return ErrorReply(400, Refused);

    // QTemporaryDir fills the XXXXXX with random characters and removes the folder when it goes
    // out of scope, so every early return below cleans up.
    QTemporaryDir Folder(QDir::tempPath() + QStringLiteral("/vantor2026-fragment-XXXXXX"));
    if (!Folder.isValid())
        return ErrorReply(500, QStringLiteral("Kan geen tijdelijke map maken voor het fragment."));
    const QString Name = QStringLiteral("fragment-%1-%2.%3")
                             .arg(From.At.toString(QStringLiteral("yyyyMMdd-HHmmss")),
                                  To.At.toString(QStringLiteral("yyyyMMdd-HHmmss")), Format);
    const QString Target = Folder.filePath(Name);
    // A client that leaves stops its clip: three hours are some 2 GB of temporary WAV.
    const TClientWatch Client(Request.Conn);
    std::atomic<bool> Cancel{false};
    auto LastLook = std::chrono::steady_clock::now();
    // The callback ignores its progress value and does its work at most every 200 ms. Setting
    // Cancel, which MakeClip also holds, stops the clip when the server stops or the client has
    // gone.
    const TClipProgress LookForClient = [&](double) {
        const auto Now = std::chrono::steady_clock::now();
        if (Now - LastLook < ClientLook)
            return;
        LastLook = Now;
        if (FStopping || Client.Gone())
            Cancel = true;
    };
    TClipResult Made;
    try {
        // A cancelled clip becomes a 503. Other clip errors become a 500 with absolute paths cut
        // down by PathFreeText.
        Made = MakeClip(Plan, Target, Caller.Account.Name, LookForClient, &Cancel);
    } catch (const EClipCancelled&) {
        return ErrorReply(503, QStringLiteral("Het fragment is afgebroken."));
    } catch (const EClipError& E) {
        return ErrorReply(500, PathFreeText(E.Text()));
    }
    Claim->Made();
    QFile ManifestFile(Made.ManifestPath);
    if (!ManifestFile.open(QIODevice::ReadOnly))
        return ErrorReply(500, QStringLiteral("Het manifest van het fragment is niet te lezen."));
    // The manifest's bytes are kept under the caller's name, which Manifest later passes with the
    // token.
    const QByteArray Token = FClips.KeepManifest(Caller.Account.Name, ManifestFile.readAll());
    QFile ClipFile(Made.Target);
    if (!ClipFile.open(QIODevice::ReadOnly))
        return ErrorReply(500, QStringLiteral("Het fragment is niet te lezen."));
    // The clip leaves the temporary folder at once; its space is free when it has been sent.
    Folder.remove();
    FData.Record(DbPath, {QDateTime::currentDateTime(), TEventWord::Notice, EventKind::Web,
                          QStringLiteral("Fragment van %1 tot %2 (%3, SHA-256 %4) gemaakt door %5 "
                                         "(vanaf %6).")
                              .arg(ApiTime(From.At), ApiTime(To.At), Format, Made.Sha256,
                                   Caller.Account.Name, Request.Address),
                          QString()});
    // Sent from the open file, which no longer has a name of its own.
    TWebReply Reply{
        200, MimeType(Name), {}, {}, QStringLiteral("/proc/self/fd/%1").arg(ClipFile.handle())};
    // The manifest's address goes out both in X-Vantor-Manifest and as a Link with
    // rel="describedby".
    const QByteArray Link = "/api/manifests/" + Token;
    Reply.Headers = {{"Content-Disposition", Attachment(Name)},
                     {"X-Vantor-Manifest", Link},
                     {"X-Vantor-Sha256", Made.Sha256.toLatin1()},
                     {"Link", '<' + Link + ">; rel=\"describedby\""}};
    SendReply(Request.Conn, Reply);
    // SendReply has already written the reply to the connection, so Sent records that it must not
    // be sent again.
    Reply.Sent = true;
    return Reply;
}

// The token is the first part captured from the path, and empty if there is none. A token not
// found for the caller's name gives a 404.
TWebReply TWebServer::Manifest(TWebCall& Call) {
    const std::optional<QByteArray> Json =
        FClips.Manifest(Call.Caller->Account.Name, Call.Parts.value(0).toLatin1());
    if (!Json)
        return ErrorReply(404, QStringLiteral("Dit manifest is er niet (meer)."));
    return {200, "application/json; charset=utf-8", *Json, {}, {}};
}

#include "web/WebServer.h"

#include "control/Accounts.h"
#include "control/EventJournal.h"
#include "control/ListenAddress.h"
#include "control/ReadableAudio.h"
#include "control/RecordingSession.h"
#include "web/PathFreeText.h"
#include "web/WebApi.h"
#include "web/WebRequest.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>
#include <civetweb.h>
#include <exception>
#include <string>

namespace {

// A job waiting for a data lane beyond this many is refused with a 503.
constexpr int LaneQueue = 64;
// Events of one account, recording and kind within this time are one.
constexpr std::chrono::minutes EventRepeat{10};

const QString NoDatabase = QStringLiteral("Er is geen database geopend; de opnamen zijn niet te "
                                          "bereiken.");
QString RequestAddress(mg_connection* Conn, const mg_request_info& Info) {
    const QString Peer = QString::fromLatin1(Info.remote_addr);
    // A reverse proxy on this machine names the client it serves; anyone else is who connects.
    const char* Forwarded = mg_get_header(Conn, "X-Forwarded-For");
    if (!Forwarded || !Peer.startsWith(QLatin1String("127.")))
        return Peer;
    return QString::fromLatin1(Forwarded).split(u',').last().trimmed().left(64);
}

QString RoleRefusal(TUserRole Role) {
    return QStringLiteral("Als %1 mag u dit niet.").arg(UserRoleDutchName(Role));
}

const QByteArray NoAccountPage =
    "<!DOCTYPE html>\n<html lang=\"nl\"><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
    "<title>Vantor 2026</title></head><body><h1>Vantor 2026</h1>"
    "<p>Er is nog geen account. Maak er een op de computer die opneemt:</p>"
    "<pre>vantor2026 --user-add NAAM --role admin --data-dir MAP</pre>"
    "<p>Het wachtwoord wordt gevraagd; de rollen zijn listener, editor en admin.</p>"
    "</body></html>\n";

// The page's own files, compiled into the program: no account needed to load them.
struct TPageFile {
    const char* Path;
    const char* Resource;
    const char* Type;
};
constexpr TPageFile PageFiles[] = {
    {"/app.js", ":/web/app.js", "text/javascript; charset=utf-8"},
    {"/app.css", ":/web/app.css", "text/css; charset=utf-8"},
};

TWebReply ResourceReply(const char* Resource, const char* Type) {
    QFile File(QString::fromLatin1(Resource));
    if (!File.open(QIODevice::ReadOnly))
        return ErrorReply(500, QStringLiteral("De pagina ontbreekt in het programma."));
    return {200, Type, File.readAll(), {}, {}};
}

} // namespace

TWebServer::TWebServer(QObject* Parent)
    : QObject(Parent), FData(LaneQueue), FSignInLane(LaneQueue) {}

TWebServer::~TWebServer() {
    FStopping = true;
    if (FContext)
        mg_stop(FContext);
}

QStringList TWebServer::Start(const QString& Listen) {
    QString Error;
    const std::optional<std::string> Address = ListenAddress(WebListenSetting, Listen, Error);
    if (!Address)
        return {Error};
    mg_init_library(0);
    const std::string Threads = std::to_string(RequestThreads);
    const std::string Timeout = std::to_string(RequestTimeoutMs);
    const std::string KeepAlive = std::to_string(KeepAliveMs);
    const char* Options[] = {"listening_ports", Address->c_str(), "num_threads", Threads.c_str(),
                             "request_timeout_ms", Timeout.c_str(), "enable_keep_alive", "yes",
                             "keep_alive_timeout_ms", KeepAlive.c_str(),
                             // An answer's last small piece goes out at once rather than after
                             // the client's delayed acknowledgement, some 40 ms later.
                             "tcp_nodelay", "1",
                             // Paths are the server's own to read: "%2f" stays no slash.
                             "decode_url", "no", "enable_directory_listing", "no",
                             // No other site's page may call the API in the name of a user.
                             "access_control_allow_origin", "", "access_control_allow_methods", "",
                             "access_control_allow_headers", "", "static_file_max_age", "0",
                             "additional_header", SecurityHeaders, nullptr};
    mg_callbacks Callbacks{};
    // Civetweb's own complaints (a client gone mid-answer) are no news for the operator.
    Callbacks.log_message = [](const mg_connection*, const char*) { return 1; };
    FContext = mg_start(&Callbacks, this, Options);
    if (!FContext)
        return {QStringLiteral("Kan de webpagina niet aanbieden op %1; is het adres al in "
                               "gebruik? Er wordt zonder webpagina verder opgenomen.")
                    .arg(QString::fromStdString(*Address))};
    mg_set_request_handler(FContext, "/", &TWebServer::HandleRequest, this);
    if (IsLoopbackAddress(*Address))
        return {};
    return {QStringLiteral("De webpagina luistert op %1, ook voor andere computers, zonder TLS: "
                           "wachtwoorden en opnamen gaan onversleuteld over het netwerk. Zet er "
                           "een reverse proxy met TLS voor (zie de README) en laat de webpagina "
                           "dan op 127.0.0.1 luisteren.")
                .arg(QString::fromStdString(*Address))};
}

int TWebServer::Port() const {
    if (!FContext)
        return 0;
    mg_server_port Ports[1]{};
    return mg_get_server_ports(FContext, 1, Ports) == 1 ? Ports[0].port : 0;
}

void TWebServer::Publish(const TWebStatus& Status) {
    std::lock_guard<std::mutex> Guard(FStatusLock);
    FStatus = Status;
}

TWebStatus TWebServer::Snapshot() const {
    std::lock_guard<std::mutex> Guard(FStatusLock);
    return FStatus;
}

void TWebServer::Follow(TRecordingSession& Session) {
    const auto PublishNow = [this, &Session] {
        TRecordingController& Controller = Session.Controller();
        const TControlStatus& Lines = Controller.Status();
        const TRunSettings Settings = Session.Settings();
        TWebStatus Status;
        Status.Recording = Controller.IsRecording();
        Status.FileName = QFileInfo(Session.RunningFile()).fileName();
        Status.FormatText = Lines.FormatText;
        Status.FileText = Lines.FileText;
        Status.InfoText = Lines.InfoText;
        Status.SourceText = Lines.SourceText;
        Status.TroubleText = Lines.TroubleText;
        Controller.GetLevels(Status.LevelLeft, Status.LevelRight);
        Status.FreeBytes = Controller.LastFreeBytes();
        Status.FreeSpaceLow = Lines.FreeSpaceLow;
        Status.DatabaseOpen = Session.Data() != nullptr;
        Status.DatabasePath = Settings.DatabasePath;
        Status.RootFolder = Settings.RootFolder;
        Publish(Status);
    };
    PublishNow();
    connect(&Session, &TRecordingSession::Ticked, this, PublishNow);
}

int TWebServer::HandleRequest(mg_connection* Conn, void* Self) {
    auto* Server = static_cast<TWebServer*>(Self);
    const mg_request_info* Info = mg_get_request_info(Conn);
    TWebRequest Request;
    Request.Conn = Conn;
    Request.Method = Info->request_method;
    Request.Path = Info->local_uri_raw ? Info->local_uri_raw : Info->request_uri;
    // A form's query string writes a blank as '+' (as the page's URLSearchParams does); a plus
    // meant as such arrives as %2B.
    Request.Query.setQuery(QString::fromUtf8(Info->query_string ? Info->query_string : "")
                               .replace(u'+', QStringLiteral("%20")));
    Request.Address = RequestAddress(Conn, *Info);
    TWebReply Reply;
    try {
        Reply = Server->Answer(Request);
    } catch (const EDatabaseBusy&) {
        Reply = DatabaseBusyReply();
    } catch (const std::exception& E) {
        // What went wrong may name files: only for those signed in.
        Reply = ErrorReply(500, Request.SignedIn ? PathFreeText(QString::fromUtf8(E.what()))
                                                 : QStringLiteral("Er ging iets mis op de "
                                                                  "server."));
    }
    if (!Reply.Sent)
        SendReply(Conn, Reply);
    return Reply.Status;
}

TWebReply TWebServer::Answer(TWebRequest& Request) {
    static const QRegularExpression RecordingPath(
        QStringLiteral(R"(^/api/recordings/([1-9][0-9]{0,8})(/audio)?$)"));
    static const QRegularExpression ManifestPath(
        QStringLiteral(R"(^/api/manifests/([A-Za-z0-9_-]{43})$)"));
    const QString Path = QString::fromLatin1(Request.Path);
    const QByteArray& Method = Request.Method;

    // Which route, and whether the method fits it; anything else is not found, before any
    // account is asked for.
    enum class TRoute {
        Front,
        Me,
        Login,
        Logout,
        Status,
        Recordings,
        Recording,
        Audio,
        Coverage,
        Clip,
        Manifest,
        Events
    };
    TRoute Route;
    QList<QByteArray> Allowed{"GET", "HEAD"};
    const QRegularExpressionMatch Recording = RecordingPath.match(Path);
    const QRegularExpressionMatch ManifestMatch = ManifestPath.match(Path);
    for (const TPageFile& File : PageFiles)
        if (Path == QLatin1String(File.Path))
            return Request.Method == "GET" || Request.Method == "HEAD"
                       ? ResourceReply(File.Resource, File.Type)
                       : ErrorReply(405, QStringLiteral("Deze methode kan hier niet."));
    if (Path == u"/")
        Route = TRoute::Front;
    else if (Path == u"/api/login" || Path == u"/api/logout") {
        Route = Path == u"/api/login" ? TRoute::Login : TRoute::Logout;
        Allowed = {"POST"};
    } else if (Path == u"/api/status")
        Route = TRoute::Status;
    else if (Path == u"/api/me")
        Route = TRoute::Me;
    else if (Path == u"/api/recordings")
        Route = TRoute::Recordings;
    else if (Recording.hasMatch() && Recording.captured(2).isEmpty()) {
        Route = TRoute::Recording;
        Allowed.append("PATCH");
    } else if (Recording.hasMatch())
        Route = TRoute::Audio;
    else if (Path == u"/api/coverage")
        Route = TRoute::Coverage;
    else if (Path == u"/api/clip")
        Route = TRoute::Clip;
    else if (ManifestMatch.hasMatch())
        Route = TRoute::Manifest;
    else if (Path == u"/api/events")
        Route = TRoute::Events;
    else
        return ErrorReply(404, QStringLiteral("Niet gevonden."));
    if (!Allowed.contains(Method)) {
        TWebReply Reply = ErrorReply(405, QStringLiteral("Deze methode kan hier niet."));
        Reply.Headers.emplaceBack("Allow", Allowed.join(", "));
        return Reply;
    }

    const TWebStatus Status = Snapshot();
    if (!Status.DatabaseOpen)
        return ErrorReply(503, NoDatabase);
    const QString& DbPath = Status.DatabasePath;
    if (Route == TRoute::Front)
        return Front(DbPath);
    if (Route == TRoute::Login)
        return Login(Request, DbPath);
    if (Route == TRoute::Logout)
        return Logout(Request);

    TWebReply Refusal;
    const std::optional<TWebAccount> Account = Credential(Request, DbPath, Refusal);
    if (!Account)
        return Refusal;
    if (Route == TRoute::Clip) {
        // Planned on the data lane, made on this thread.
        std::optional<TWebCaller> Caller;
        if (!FData.Run(DbPath, [&](TLaneData& Data) {
                const std::optional<TUserRow> Row = Data.Accounts().FindUser(Account->Name);
                if (Row && Row->PasswordHash == Account->PasswordHash)
                    if (const auto Role = UserRoleFromName(Row->Role))
                        Caller = TWebCaller{*Account, *Role};
            }))
            return ErrorReply(503, WebTooBusy);
        if (!Caller) {
            FSignIns.Forget(Account->Name);
            return Unauthorized(Request, QStringLiteral("Dit account bestaat niet meer."));
        }
        Request.SignedIn = true;
        return Clip(Request, *Caller, DbPath, Status.RootFolder);
    }
    std::optional<QByteArray> Body;
    if (Method == "PATCH") {
        Body = ReadBody(Request, Refusal);
        if (!Body)
            return Refusal;
    }
    TWebReply Reply;
    bool Gone = false;
    if (!FData.Run(DbPath, [&](TLaneData& Data) {
            const std::optional<TUserRow> Row = Data.Accounts().FindUser(Account->Name);
            const std::optional<TUserRole> Role = Row && Row->PasswordHash == Account->PasswordHash
                                                      ? UserRoleFromName(Row->Role)
                                                      : std::nullopt;
            if (!Role) {
                Gone = true;
                return;
            }
            Request.SignedIn = true;
            const TWebCaller Caller{*Account, *Role};
            const QDateTime Now = QDateTime::currentDateTime();
            switch (Route) {
            case TRoute::Me:
                Reply = JsonReply(QJsonDocument(AccountJson(Row->Name, *Role)));
                break;
            case TRoute::Status:
                Reply = JsonReply(QJsonDocument(StatusJson(Status)));
                break;
            case TRoute::Recordings:
                Reply = RecordingsReply(Data.Log(), Request.Query, Status.RootFolder);
                break;
            case TRoute::Recording:
                if (Method != "PATCH")
                    Reply = RecordingReply(Data.Log(), Recording.captured(1).toInt(),
                                           Status.RootFolder);
                else if (!MayEdit(Caller.Role))
                    Reply = ErrorReply(403, RoleRefusal(Caller.Role));
                else
                    Reply = EditReply(Data.Log(), Recording.captured(1).toInt(), *Body,
                                      Caller.Account.Name, Now, Status.RootFolder);
                break;
            case TRoute::Audio:
                Reply =
                    Audio(Data, Caller, Request, Recording.captured(1).toInt(), Status.RootFolder);
                break;
            case TRoute::Coverage:
                Reply = CoverageReply(Data.Log(), Request.Query, Now, Status.RootFolder);
                break;
            case TRoute::Manifest:
                Reply = Manifest(Caller, ManifestMatch.captured(1).toLatin1());
                break;
            case TRoute::Events:
                Reply = MaySeeEvents(Caller.Role) ? EventsReply(Data.Log(), Request.Query)
                                                  : ErrorReply(403, RoleRefusal(Caller.Role));
                break;
            default:
                Reply = ErrorReply(404, QStringLiteral("Niet gevonden."));
            }
        }))
        return ErrorReply(503, WebTooBusy);
    if (Gone) {
        FSignIns.Forget(Account->Name);
        return Unauthorized(Request, QStringLiteral("Dit account bestaat niet meer."));
    }
    return Reply;
}

TWebReply TWebServer::Front(const QString& DbPath) {
    bool NoAccounts = false;
    if (!FData.Run(DbPath, [&](TLaneData& Data) { NoAccounts = Data.Log().Users().isEmpty(); }))
        return ErrorReply(503, WebTooBusy);
    return NoAccounts ? HtmlReply(NoAccountPage)
                      : ResourceReply(":/web/index.html", "text/html; charset=utf-8");
}

TWebReply TWebServer::Audio(TLaneData& Data, const TWebCaller& Caller, TWebRequest& Request,
                            int32_t Id, const QString& RootFolder) {
    const std::optional<TRecordingFile> File = Data.Log().RecordingFile(Id);
    const std::optional<QString> Path =
        File ? ReadableAudio(File->Path, RootFolder) : std::optional<QString>();
    if (!Path)
        return ErrorReply(404, QStringLiteral("Het bestand van deze opname is er niet."));
    const bool Download = Request.Query.queryItemValue(QStringLiteral("download")) == u"1";
    const QString Done = Download ? QStringLiteral("gedownload") : QStringLiteral("beluisterd");
    if (EventDue(QStringLiteral("%1|%2|%3").arg(Caller.Account.Name.toLower()).arg(Id).arg(Done)))
        Data.Record({QDateTime::currentDateTime(), QStringLiteral("melding"), EventKind::Web,
                     QStringLiteral("Opname %1 %2 door %3 (vanaf %4).")
                         .arg(File->FileName, Done, Caller.Account.Name, Request.Address),
                     File->Path});
    TWebReply Reply{200, MimeType(*Path), {}, {}, *Path};
    if (Download)
        Reply.Headers.emplaceBack("Content-Disposition", Attachment(File->FileName));
    return Reply;
}

bool TWebServer::EventDue(const QString& Key) {
    const auto Now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> Guard(FMemoryLock);
    if (FEventsDue.size() > 10000)
        FEventsDue.removeIf([&](const auto& Entry) { return Now - Entry.value() > EventRepeat; });
    const auto Found = FEventsDue.constFind(Key);
    if (Found != FEventsDue.cend() && Now - *Found < EventRepeat)
        return false;
    FEventsDue.insert(Key, Now);
    return true;
}

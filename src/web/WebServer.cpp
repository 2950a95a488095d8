/*
 * Serves the page and its API on civetweb's request threads. HandleRequest turns each request into
 * a TWebRequest, and Answer matches it against the route table. Answer then checks the database,
 * the account and the role, in that order, and calls the route's member handler; HandleRequest
 * sends the reply unless the handler already did. Request threads read the run only through the
 * copy that Publish stores under FStatusLock, which Follow refreshes on every session tick, and
 * each request takes one Snapshot of it. Database work goes through FData via OnLane, where a full
 * queue becomes a 503; Port reports 0 until Start has succeeded.
 */
#include "web/WebServer.h"

#include "control/accounts/ListenAddress.h"
#include "control/recording/RecordingSession.h"
#include "web/ClientAddress.h"
#include "web/PathFreeText.h"
#include "web/WebApi.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <civetweb.h>
#include <exception>
#include <string>

namespace {

// A job waiting for a data lane beyond this many is refused with a 503.
constexpr int LaneQueue = 64;
// How often the sign-ins that are over are dropped.
constexpr std::chrono::minutes PruneEvery{1};

// The body of the 503 that Answer gives any route needing more than Nothing while no database is
// open.
const QString NoDatabase = QStringLiteral("Er is geen database geopend; de opnamen zijn niet te "
                                          "bereiken.");

// The lines of the header Name, in the order they came.
QList<QByteArray> HeaderLines(const mg_request_info& Info, const char* Name) {
    QList<QByteArray> Lines;
    // Header names compare without regard to case, and every matching line is kept, so a repeated
    // X-Forwarded-For yields several entries; an absent header yields an empty list.
    for (int I = 0; I < Info.num_headers; ++I)
        if (qstricmp(Info.http_headers[I].name, Name) == 0)
            Lines.append(QByteArray(Info.http_headers[I].value));
    return Lines;
}

// What a route needs of the caller: nothing (the page's own files), an open database (the page,
// signing in and out), or an account whose role allows the route.
enum class TNeeds { Nothing, Database, Listen, Edit, SeeEvents };

// Edit and SeeEvents each have their own test, and every other need falls to MayListen. Answer
// calls this only for Listen, Edit and SeeEvents, never for Nothing or Database.
bool Allows(TUserRole Role, TNeeds Needs) {
    switch (Needs) {
    case TNeeds::Edit:
        return MayEdit(Role);
    case TNeeds::SeeEvents:
        return MaySeeEvents(Role);
    default:
        return MayListen(Role);
    }
}

} // namespace

// Handler is a pointer to a member function, invoked on the server by Answer with the call it has
// built.
struct TWebServer::TRoute {
    QByteArray Method; // a route of GET takes HEAD as well
    QRegularExpression Path;
    TNeeds Needs;
    TWebReply (TWebServer::*Handler)(TWebCall&);
};

// The table is a function-local static, built once on the first request, so the patterns compile
// only once. Answer tries every entry, so the order of entries does not decide which one wins.
const std::vector<TWebServer::TRoute>& TWebServer::Routes() {
    // Patterns match the path as sent, whole: "%2e%2e", "%2f" or a trailing slash match none.
    const auto Path = [](const std::string& Pattern) {
        return QRegularExpression(QString::fromStdString('^' + Pattern + '$'));
    };
    // The capture allows 1 to 999999999 with no leading zero. For example,
    // "/api/recordings/42/audio" matches the audio route with Parts {"42"}, while
    // "/api/recordings/042" matches no route and gets a 404.
    const std::string Id = "/api/recordings/([1-9][0-9]{0,8})";
    static const std::vector<TRoute> Table = {
        {"GET", Path("/"), TNeeds::Database, &TWebServer::Front},
        {"GET", Path(R"(/(app\.js|app\.css))"), TNeeds::Nothing, &TWebServer::PageFile},
        {"POST", Path("/api/login"), TNeeds::Database, &TWebServer::Login},
        {"POST", Path("/api/logout"), TNeeds::Database, &TWebServer::Logout},
        {"GET", Path("/api/me"), TNeeds::Listen, &TWebServer::Me},
        {"GET", Path("/api/status"), TNeeds::Listen, &TWebServer::Status},
        {"GET", Path("/api/recordings"), TNeeds::Listen, &TWebServer::Recordings},
        {"GET", Path(Id), TNeeds::Listen, &TWebServer::Recording},
        {"PATCH", Path(Id), TNeeds::Edit, &TWebServer::Edit},
        {"GET", Path(Id + "/audio"), TNeeds::Listen, &TWebServer::Audio},
        {"GET", Path("/api/coverage"), TNeeds::Listen, &TWebServer::Coverage},
        {"GET", Path("/api/clip"), TNeeds::Listen, &TWebServer::Clip},
        {"GET", Path("/api/manifests/([A-Za-z0-9_-]{43})"), TNeeds::Listen, &TWebServer::Manifest},
        {"GET", Path("/api/events"), TNeeds::SeeEvents, &TWebServer::Events},
    };
    return Table;
}

// Both lanes refuse a job once LaneQueue jobs are already waiting. The prune timer runs on the
// thread that owns the server.
TWebServer::TWebServer(QObject* Parent)
    : QObject(Parent), FData(LaneQueue), FSignInLane(LaneQueue) {
    FPruneSignIns.setInterval(PruneEvery);
    connect(&FPruneSignIns, &QTimer::timeout, this, [this] { FSignIns.Prune(); });
    FPruneSignIns.start();
}

TWebServer::~TWebServer() {
    // Set before mg_stop, which returns only after civetweb's request threads are done, so
    // requests still running can see that the server is stopping.
    FStopping = true;
    if (FContext)
        mg_stop(FContext);
}

QStringList TWebServer::Start(const QString& Listen) {
    QString Error;
    // On a listen setting that cannot be read, the operator gets only Error, and civetweb is never
    // started.
    const std::optional<std::string> Address = ListenAddress(WebListenSetting, Listen, Error);
    if (!Address)
        return {Error};
    // Civetweb's library must be initialised before mg_start.
    mg_init_library(0);
    const std::string Threads = std::to_string(RequestThreads);
    const std::string Timeout = std::to_string(RequestTimeoutMs);
    const std::string KeepAlive = std::to_string(KeepAliveMs);
    // A flat list of name and value pairs, closed by nullptr. The values point into Address,
    // Threads, Timeout and KeepAlive, which live until mg_start has returned.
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
    // The server is passed as civetweb's user data.
    FContext = mg_start(&Callbacks, this, Options);
    if (!FContext)
        return {QStringLiteral("Kan de webpagina niet aanbieden op %1; is het adres al in "
                               "gebruik? Er wordt zonder webpagina verder opgenomen.")
                    .arg(QString::fromStdString(*Address))};
    // The handler for "/" takes every URI, because civetweb matches handler paths as prefixes; all
    // routing happens in Answer.
    mg_set_request_handler(FContext, "/", &TWebServer::HandleRequest, this);
    // On a loopback address the page starts with nothing to report; on any other address the
    // operator is warned that traffic goes unencrypted.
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
    // Only the first listening port is asked for; a failed query also gives 0.
    return mg_get_server_ports(FContext, 1, Ports) == 1 ? Ports[0].port : 0;
}

void TWebServer::Publish(const TWebStatus& Status) {
    std::lock_guard<std::mutex> Guard(FStatusLock);
    // The whole status is replaced at once, so a reader never sees half of an old status and half
    // of a new one.
    FStatus = Status;
}

TWebStatus TWebServer::Snapshot() const {
    std::lock_guard<std::mutex> Guard(FStatusLock);
    return FStatus;
}

void TWebServer::Follow(TRecordingSession& Session) {
    // Session is captured by reference. The connection below ends when either object is destroyed,
    // since the server is its context and the session its sender.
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
        Status.TrustedProxies = Session.Config().WebTrustedProxies();
        Publish(Status);
    };
    // Publishing once right away gives the page a status before the first tick arrives.
    PublishNow();
    connect(&Session, &TRecordingSession::Ticked, this, PublishNow);
}

int TWebServer::HandleRequest(mg_connection* Conn, void* Self) {
    auto* Server = static_cast<TWebServer*>(Self);
    const mg_request_info* Info = mg_get_request_info(Conn);
    TWebRequest Request;
    Request.Conn = Conn;
    Request.Method = Info->request_method;
    // With decode_url off, the raw path is kept exactly as sent, so the route patterns see "%2f"
    // and "%2e" undecoded.
    Request.Path = Info->local_uri_raw ? Info->local_uri_raw : Info->request_uri;
    // A form's query string writes a blank as '+' (as the page's URLSearchParams does); a plus
    // meant as such arrives as %2B.
    Request.Query.setQuery(QString::fromUtf8(Info->query_string ? Info->query_string : "")
                               .replace(u'+', QStringLiteral("%20")));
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
    // A handler that writes its answer to the connection itself sets Sent, and nothing more is
    // sent. Civetweb takes the nonzero status as a handled request.
    if (!Reply.Sent)
        SendReply(Conn, Reply);
    return Reply.Status;
}

TWebReply TWebServer::Answer(TWebRequest& Request) {
    const QString Path = QString::fromLatin1(Request.Path);
    const TRoute* Route = nullptr;
    QList<QByteArray> Allowed;
    QStringList Parts;
    // Every route whose path matches adds its methods to Allowed. For example, "/api/recordings/7"
    // matches both GET and PATCH, so a DELETE gets a 405 with "Allow: GET, HEAD, PATCH".
    for (const TRoute& Candidate : Routes()) {
        const QRegularExpressionMatch Match = Candidate.Path.match(Path);
        if (!Match.hasMatch())
            continue;
        Allowed << Candidate.Method;
        if (Candidate.Method == "GET")
            Allowed << "HEAD";
        if (Request.Method == Candidate.Method ||
            (Request.Method == "HEAD" && Candidate.Method == "GET")) {
            Route = &Candidate;
            Parts = Match.capturedTexts().mid(1);
        }
    }
    // No path matched at all, so the answer is a 404 whatever the method.
    if (Allowed.isEmpty())
        return ErrorReply(404, QStringLiteral("Niet gevonden."));
    if (!Route) {
        TWebReply Reply = ErrorReply(405, QStringLiteral("Deze methode kan hier niet."));
        Reply.Headers.emplaceBack("Allow", Allowed.join(", "));
        return Reply;
    }

    // One snapshot serves the whole request, so the checks and the handler all see the same
    // database path and proxy list.
    TWebCall Call{Request, Snapshot(), std::nullopt, Parts};
    const mg_request_info* Info = mg_get_request_info(Request.Conn);
    // The client address is settled before any sign-in, so throttling counts the client behind a
    // trusted proxy rather than the proxy itself.
    Request.Address =
        ClientAddress(QString::fromLatin1(Info->remote_addr), HeaderLines(*Info, "X-Forwarded-For"),
                      Call.Status.TrustedProxies);
    // The checks run in a fixed order: 503 when there is no database, then 401 or 429 from
    // Authenticate, then 403 for a role that is not enough.
    if (Route->Needs != TNeeds::Nothing) {
        if (!Call.Status.DatabaseOpen)
            return ErrorReply(503, NoDatabase);
        if (Route->Needs != TNeeds::Database) {
            TWebReply Refusal;
            Call.Caller = Authenticate(Request, Call.Status.DatabasePath, Refusal);
            if (!Call.Caller)
                return Refusal;
            if (!Allows(Call.Caller->Role, Route->Needs))
                return ErrorReply(403, RoleRefusal(Call.Caller->Role));
        }
    }
    return (this->*Route->Handler)(Call);
}

TWebReply TWebServer::OnLane(const TWebCall& Call,
                             const std::function<TWebReply(TLaneData&)>& Job) {
    TWebReply Reply;
    // The job fills Reply through a reference, and Reply is returned only when Run accepted the
    // job.
    if (!FData.Run(Call.Status.DatabasePath, [&](TLaneData& Data) { Reply = Job(Data); }))
        return ErrorReply(503, WebTooBusy);
    return Reply;
}

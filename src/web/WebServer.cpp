#include "web/WebServer.h"

#include "control/Accounts.h"
#include "control/Clip.h"
#include "control/ClipMoment.h"
#include "control/EventJournal.h"
#include "control/ListenAddress.h"
#include "control/RecordingSession.h"
#include "web/WebApi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <civetweb.h>
#include <exception>
#include <string>
#include <vector>

// What the server knows of a request once civetweb parsed it.
struct TWebRequest {
    mg_connection* Conn = nullptr;
    QByteArray Method;
    QByteArray Path; // as sent, not decoded: "%2e%2e" stays what it is
    QUrlQuery Query;
    QString Address; // the client's, through a reverse proxy on this machine the one it names
    bool SignedIn = false;

    QByteArray Header(const char* Name) const {
        const char* Value = mg_get_header(Conn, Name);
        return Value ? QByteArray(Value) : QByteArray();
    }
};

// A signed-in caller, as the database holds the account now.
struct TWebCaller {
    TWebAccount Account;
    TUserRole Role = TUserRole::Listener;
};

namespace {

const char* const SessionCookie = "vantor_sessie";
// The most bytes of a request body (sign-in, edit).
constexpr qint64 LongestBody = 64 * 1024;
// A job waiting for a data lane beyond this many is refused with a 503.
constexpr int LaneQueue = 64;
// Events of one account, recording and kind within this time are one.
constexpr std::chrono::minutes EventRepeat{10};
// Manifests of clips are kept this long, at most this many.
constexpr std::chrono::hours ManifestKept{1};
constexpr int ManifestsKept = 100;

const QString NoDatabase = QStringLiteral("Er is geen database geopend; de opnamen zijn niet te "
                                          "bereiken.");
const QString TooBusy = QStringLiteral("De webserver is te druk; probeer het zo opnieuw.");

QString RequestAddress(mg_connection* Conn, const mg_request_info& Info) {
    const QString Peer = QString::fromLatin1(Info.remote_addr);
    // A reverse proxy on this machine names the client it serves; anyone else is who connects.
    const char* Forwarded = mg_get_header(Conn, "X-Forwarded-For");
    if (!Forwarded || !Peer.startsWith(QLatin1String("127.")))
        return Peer;
    return QString::fromLatin1(Forwarded).split(u',').last().trimmed().left(64);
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

// A name typed into a sign-in as an event may show it: no control characters, not too long.
QString Printable(const QString& Name) {
    QString Text = Name.left(MaxUserNameLength);
    for (QChar& C : Text)
        if (C.category() == QChar::Other_Control)
            C = u'?';
    return Text;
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

// Whether Path lies under Root once every link is resolved; the resolved path when it does.
std::optional<QString> UnderRoot(const QString& Path, const QString& Root) {
    const QString File = QFileInfo(Path).canonicalFilePath();
    const QString Folder = QFileInfo(Root).canonicalFilePath();
    if (File.isEmpty() || Folder.isEmpty() || !File.startsWith(Folder + u'/') ||
        !QFileInfo(File).isFile())
        return std::nullopt;
    return File;
}

TWebReply Unauthorized(const TWebRequest& Request, const QString& Text) {
    TWebReply Reply = ErrorReply(401, Text);
    // The page signs in with its own form; a script is asked for Basic.
    if (Request.Header("X-Requested-With").isEmpty())
        Reply.Headers.emplaceBack("WWW-Authenticate",
                                  "Basic realm=\"Vantor 2026\", charset=\"UTF-8\"");
    return Reply;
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

const QByteArray ApiPage =
    "<!DOCTYPE html>\n<html lang=\"nl\"><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
    "<title>Vantor 2026</title></head><body><h1>Vantor 2026</h1>"
    "<p>De opnamen zijn te bereiken via de API onder <code>/api/</code>; meld u aan met "
    "<code>POST /api/login</code> of HTTP Basic.</p></body></html>\n";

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
    Request.Query.setQuery(QString::fromUtf8(Info->query_string ? Info->query_string : ""));
    Request.Address = RequestAddress(Conn, *Info);
    TWebReply Reply;
    try {
        Reply = Server->Answer(Request);
    } catch (const std::exception& E) {
        // What went wrong may name files: only for those signed in.
        Reply = ErrorReply(500, Request.SignedIn ? QString::fromUtf8(E.what())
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
    if (Path == u"/")
        Route = TRoute::Front;
    else if (Path == u"/api/login" || Path == u"/api/logout") {
        Route = Path == u"/api/login" ? TRoute::Login : TRoute::Logout;
        Allowed = {"POST"};
    } else if (Path == u"/api/status")
        Route = TRoute::Status;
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
            return ErrorReply(503, TooBusy);
        if (!Caller) {
            FSignIns.Forget(Account->Name);
            return Unauthorized(Request, QStringLiteral("Dit account bestaat niet meer."));
        }
        Request.SignedIn = true;
        return Clip(Request, *Caller, DbPath);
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
            case TRoute::Status:
                Reply = JsonReply(QJsonDocument(StatusJson(Status)));
                break;
            case TRoute::Recordings:
                Reply = RecordingsReply(Data.Log(), Request.Query);
                break;
            case TRoute::Recording:
                if (Method != "PATCH")
                    Reply = RecordingReply(Data.Log(), Recording.captured(1).toInt());
                else if (!MayEdit(Caller.Role))
                    Reply = ErrorReply(403, RoleRefusal(Caller.Role));
                else
                    Reply = EditReply(Data.Log(), Recording.captured(1).toInt(), *Body,
                                      Caller.Account.Name, Now);
                break;
            case TRoute::Audio:
                Reply =
                    Audio(Data, Caller, Request, Recording.captured(1).toInt(), Status.RootFolder);
                break;
            case TRoute::Coverage:
                Reply = CoverageReply(Data.Log(), Request.Query, Now);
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
        return ErrorReply(503, TooBusy);
    if (Gone) {
        FSignIns.Forget(Account->Name);
        return Unauthorized(Request, QStringLiteral("Dit account bestaat niet meer."));
    }
    return Reply;
}

std::optional<TWebAccount> TWebServer::Credential(TWebRequest& Request, const QString& DbPath,
                                                  TWebReply& Refusal) {
    const QByteArray Authorization = Request.Header("Authorization");
    if (Authorization.startsWith("Basic ")) {
        const auto Decoded = QByteArray::fromBase64Encoding(
            Authorization.mid(6).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
        const qsizetype Colon = Decoded ? Decoded.decoded.indexOf(':') : -1;
        if (Colon < 0) {
            Refusal = Unauthorized(Request, QStringLiteral("De aanmelding is onleesbaar."));
            return std::nullopt;
        }
        const QString Name = QString::fromUtf8(Decoded.decoded.left(Colon));
        const QByteArray Typed = Decoded.decoded.mid(Colon + 1);
        const TPassword Password(std::string_view(Typed.constData(), size_t(Typed.size())));
        if (std::optional<TWebAccount> Known = FSignIns.CheckedBasic(Name, Password))
            return Known;
        std::optional<TWebAccount> Account = SignIn(Request, DbPath, Name, Password, Refusal);
        if (Account)
            FSignIns.RememberBasic(Name, Password, *Account);
        return Account;
    }
    const QByteArray Cookies = Request.Header("Cookie");
    char Token[128];
    if (!Cookies.isEmpty() &&
        mg_get_cookie(Cookies.constData(), SessionCookie, Token, sizeof Token) > 0)
        if (std::optional<TWebAccount> Account = FSignIns.Session(QByteArray(Token)))
            return Account;
    Refusal = Unauthorized(Request, QStringLiteral("Meld u eerst aan."));
    return std::nullopt;
}

std::optional<TWebAccount> TWebServer::SignIn(TWebRequest& Request, const QString& DbPath,
                                              const QString& Name, const TPassword& Password,
                                              TWebReply& Refusal) {
    if (const auto Wait = FSignIns.WaitBeforeSignIn(Request.Address); Wait.count() > 0) {
        Refusal = ErrorReply(429, QStringLiteral("Te veel mislukte aanmeldingen vanaf dit adres; "
                                                 "probeer het over %1 seconden opnieuw.")
                                      .arg(Wait.count()));
        Refusal.Headers.emplaceBack("Retry-After", QByteArray::number(qint64(Wait.count())));
        return std::nullopt;
    }
    std::optional<TWebAccount> Account;
    bool NoAccounts = false;
    if (!FSignInLane.Run(DbPath, [&](TLaneData& Data) {
            const QDateTime Now = QDateTime::currentDateTime();
            if (const auto User = ::SignIn(Data.Accounts(), Name, Password, Now))
                if (const auto Row = Data.Accounts().FindUser(User->Name)) {
                    Account = TWebAccount{Row->Name, Row->PasswordHash};
                    return;
                }
            NoAccounts = Data.Log().Users().isEmpty();
            Data.Log().LogEvent(Now, QStringLiteral("melding"), EventKind::Web,
                                QStringLiteral("Mislukte aanmelding als %1 vanaf %2.")
                                    .arg(Printable(Name), Request.Address));
        })) {
        Refusal = ErrorReply(503, TooBusy);
        return std::nullopt;
    }
    if (Account) {
        FSignIns.SignInSucceeded(Request.Address);
        return Account;
    }
    FSignIns.SignInFailed(Request.Address);
    Refusal =
        Unauthorized(Request, NoAccounts ? QStringLiteral("Er is nog geen account; maak er een met "
                                                          "vantor2026 --user-add.")
                                         : QStringLiteral("Onjuiste naam of wachtwoord."));
    return std::nullopt;
}

TWebReply TWebServer::Login(TWebRequest& Request, const QString& DbPath) {
    TWebReply Refusal;
    const std::optional<QByteArray> Body = ReadBody(Request, Refusal);
    if (!Body)
        return Refusal;
    const QJsonObject Fields = QJsonDocument::fromJson(*Body).object();
    if (!Fields.value(QStringLiteral("name")).isString() ||
        !Fields.value(QStringLiteral("password")).isString())
        return ErrorReply(400, QStringLiteral("Geef name en password als tekst in een "
                                              "JSON-object."));
    const QByteArray Typed = Fields.value(QStringLiteral("password")).toString().toUtf8();
    const TPassword Password(std::string_view(Typed.constData(), size_t(Typed.size())));
    const std::optional<TWebAccount> Account =
        SignIn(Request, DbPath, Fields.value(QStringLiteral("name")).toString(), Password, Refusal);
    if (!Account)
        return Refusal;
    // The role as the database holds it now.
    std::optional<TUserRole> Role;
    if (!FData.Run(DbPath, [&](TLaneData& Data) {
            if (const auto Row = Data.Accounts().FindUser(Account->Name))
                Role = UserRoleFromName(Row->Role);
        }))
        return ErrorReply(503, TooBusy);
    if (!Role)
        return Unauthorized(Request, QStringLiteral("Dit account bestaat niet meer."));
    const QByteArray Token = FSignIns.OpenSession(*Account);
    // Behind a reverse proxy with TLS the cookie goes over TLS only.
    const bool Secure = Request.Header("X-Forwarded-Proto") == "https";
    TWebReply Reply = JsonReply(
        QJsonDocument(QJsonObject{{QStringLiteral("name"), Account->Name},
                                  {QStringLiteral("role"), UserRoleName(*Role)},
                                  {QStringLiteral("role_name"), UserRoleDutchName(*Role)},
                                  {QStringLiteral("may_edit"), MayEdit(*Role)},
                                  {QStringLiteral("may_see_events"), MaySeeEvents(*Role)}}));
    Reply.Headers.emplaceBack("Set-Cookie", QByteArray(SessionCookie) + '=' + Token +
                                                "; Path=/; HttpOnly; SameSite=Strict" +
                                                (Secure ? "; Secure" : ""));
    return Reply;
}

TWebReply TWebServer::Logout(TWebRequest& Request) {
    const QByteArray Cookies = Request.Header("Cookie");
    char Token[128];
    if (!Cookies.isEmpty() &&
        mg_get_cookie(Cookies.constData(), SessionCookie, Token, sizeof Token) > 0)
        FSignIns.CloseSession(QByteArray(Token));
    TWebReply Reply = JsonReply(QJsonDocument(QJsonObject{{QStringLiteral("ok"), true}}));
    Reply.Headers.emplaceBack("Set-Cookie", QByteArray(SessionCookie) +
                                                "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0");
    return Reply;
}

TWebReply TWebServer::Front(const QString& DbPath) {
    bool NoAccounts = false;
    if (!FData.Run(DbPath, [&](TLaneData& Data) { NoAccounts = Data.Log().Users().isEmpty(); }))
        return ErrorReply(503, TooBusy);
    return HtmlReply(NoAccounts ? NoAccountPage : ApiPage);
}

TWebReply TWebServer::Audio(TLaneData& Data, const TWebCaller& Caller, TWebRequest& Request,
                            int32_t Id, const QString& RootFolder) {
    const std::optional<TRecordingFile> File = Data.Log().RecordingFile(Id);
    const std::optional<QString> Path =
        File ? UnderRoot(File->Path, RootFolder) : std::optional<QString>();
    if (!Path)
        return ErrorReply(404, QStringLiteral("Het bestand van deze opname is er niet."));
    const bool Download = Request.Query.queryItemValue(QStringLiteral("download")) == u"1";
    const QString Done = Download ? QStringLiteral("gedownload") : QStringLiteral("beluisterd");
    if (EventDue(QStringLiteral("%1|%2|%3").arg(Caller.Account.Name.toLower()).arg(Id).arg(Done)))
        Data.Log().LogEvent(QDateTime::currentDateTime(), QStringLiteral("melding"), EventKind::Web,
                            QStringLiteral("Opname %1 %2 door %3 (vanaf %4).")
                                .arg(File->FileName, Done, Caller.Account.Name, Request.Address),
                            File->Path);
    TWebReply Reply{200, MimeType(*Path), {}, {}, *Path};
    if (Download)
        Reply.Headers.emplaceBack("Content-Disposition", Attachment(File->FileName));
    return Reply;
}

TWebReply TWebServer::Clip(TWebRequest& Request, const TWebCaller& Caller, const QString& DbPath) {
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
        return ErrorReply(503, TooBusy);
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
            Data.Log().LogEvent(QDateTime::currentDateTime(), QStringLiteral("melding"),
                                EventKind::Web,
                                QStringLiteral("Fragment van %1 tot %2 (%3, SHA-256 %4) gemaakt "
                                               "door %5 (vanaf %6).")
                                    .arg(ApiTime(From.At), ApiTime(To.At), Format, Made.Sha256,
                                         Caller.Account.Name, Request.Address));
        }))
        return ErrorReply(503, TooBusy);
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

TWebReply TWebServer::Manifest(const TWebCaller& Caller, const QByteArray& Token) {
    std::lock_guard<std::mutex> Guard(FMemoryLock);
    const auto Found = FManifests.constFind(Token);
    if (Found == FManifests.cend() ||
        Found->Owner.compare(Caller.Account.Name, Qt::CaseInsensitive))
        return ErrorReply(404, QStringLiteral("Dit manifest is er niet (meer)."));
    TWebReply Reply{200, "application/json; charset=utf-8", Found->Json, {}, {}};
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

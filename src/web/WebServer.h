#pragma once

#include "web/ClipDesk.h"
#include "web/DataLane.h"
#include "web/SignIns.h"
#include "web/WebReply.h"
#include "web/WebRequest.h"
#include "web/WebStatus.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

struct mg_connection;
struct mg_context;
class TRecordingSession;
struct TWebCall;

// The web page and its API ([Web] Listen): a view over the run like the window, served by
// civetweb's request threads (see docs/api.md). The request threads never touch the session or
// the user-interface thread: they read the status the session publishes at every tick, and the
// database through the server's own data lanes. Everything needs an account; audio is served
// only for a recording the log names, from under the recordings folder.
//
// Made, started, followed and destroyed on the user-interface thread.
class TWebServer : public QObject {
    Q_OBJECT
public:
    // Civetweb's request threads: enough that a few hundred connections that send nothing (a
    // port scanner, clients gone without closing) cannot keep a real client out, few enough
    // that their sockets leave the recording plenty of file descriptors.
    static constexpr int RequestThreads = 400;
    // A client that sends no request, or takes longer than this over one piece of an answer,
    // is dropped; a kept-alive connection that stays idle is closed sooner.
    static constexpr int RequestTimeoutMs = 10000;
    static constexpr int KeepAliveMs = 2000;
    // The longest clip the web page makes.
    static constexpr int LongestClipSeconds = 3 * 3600;

    explicit TWebServer(QObject* Parent = nullptr);
    // Stops serving: clips being made are cancelled, requests being answered end first.
    ~TWebServer() override;

    // Listens on Listen (as [Metrics] Listen: a bare port means loopback). Returns what the
    // operator must be told, in Dutch: why the page stays off, or that it listens beyond this
    // machine without TLS.
    QStringList Start(const QString& Listen);
    // The port it listens on; 0 when it does not.
    int Port() const;

    // The run as the page shows it from now on. Any thread.
    void Publish(const TWebStatus& Status);
    // Publishes Session's status now and at every one of its ticks.
    void Follow(TRecordingSession& Session);

private:
    struct TRoute;
    // The routes of the page and the API, each with the methods it takes, the role it needs
    // and its handler.
    static const std::vector<TRoute>& Routes();

    static int HandleRequest(mg_connection* Conn, void* Self);
    // Finds the request's route and answers it: 404 or 405 before anything else, then the
    // caller's account and role when the route needs them, then the route's handler.
    TWebReply Answer(TWebRequest& Request);
    TWebStatus Snapshot() const;
    // Runs Job on the data lane, with its connections to the run's database; a 503 when too
    // many jobs wait for it.
    TWebReply OnLane(const TWebCall& Call, const std::function<TWebReply(TLaneData&)>& Job);

    // Signing in (WebSignIn.cpp).
    // The caller of the request's cookie or Basic credential, as the database holds the
    // account now; none, with Refusal set (401, 429, 503), when there is none. A Basic
    // credential not checked lately is checked on the sign-in lane.
    std::optional<TWebCaller> Authenticate(TWebRequest& Request, const QString& DbPath,
                                           TWebReply& Refusal);
    // The caller Account is, as the database holds it now: an account removed, or removed and
    // made anew, is out at once, and the server forgets its sessions.
    std::optional<TWebCaller> Recheck(TWebRequest& Request, const QString& DbPath,
                                      const TWebAccount& Account, TWebReply& Refusal);
    // The account the request's credential stands for, as the server remembers or checks it.
    std::optional<TWebAccount> Credential(TWebRequest& Request, const QString& DbPath,
                                          TWebReply& Refusal);
    // Signs Name in with Password on the sign-in lane, one sign-in of an address at a time; a
    // failure is counted against the address and logged as an event, a success remembered as a
    // checked credential.
    std::optional<TWebAccount> SignIn(TWebRequest& Request, const QString& DbPath,
                                      const QString& Name, const TPassword& Password,
                                      TWebReply& Refusal);

    // The handlers, one file per area; each answers its route for Call.
    // The page and the run (WebPage.cpp).
    TWebReply Front(TWebCall& Call);
    TWebReply PageFile(TWebCall& Call);
    TWebReply Status(TWebCall& Call);
    // Accounts (WebAccounts.cpp).
    TWebReply Me(TWebCall& Call);
    TWebReply Login(TWebCall& Call);
    TWebReply Logout(TWebCall& Call);
    // Recordings (WebRecordings.cpp).
    TWebReply Recordings(TWebCall& Call);
    TWebReply Recording(TWebCall& Call);
    TWebReply Edit(TWebCall& Call);
    TWebReply Audio(TWebCall& Call);
    // Coverage (WebCoverage.cpp).
    TWebReply Coverage(TWebCall& Call);
    // Clips (WebClip.cpp).
    TWebReply Clip(TWebCall& Call);
    TWebReply Manifest(TWebCall& Call);
    // Events (WebEvents.cpp).
    TWebReply Events(TWebCall& Call);

    // Whether an event about Key (an account, a recording and what was done with it) is due:
    // repeated requests of one playback are one event.
    bool EventDue(const QString& Key);

    mg_context* FContext = nullptr;
    std::atomic<bool> FStopping{false};
    mutable std::mutex FStatusLock; // guards FStatus
    TWebStatus FStatus;
    TSignIns FSignIns;
    // Drops the sessions, credentials and failures that are over, now and then rather than on
    // every sign-in.
    QTimer FPruneSignIns;
    TDataLane FData;
    // Argon2id takes a tenth of a second and 64 MiB: one sign-in at a time, beside the data.
    TDataLane FSignInLane;
    TClipDesk FClips;

    std::mutex FMemoryLock; // guards FEventsDue
    QHash<QString, std::chrono::steady_clock::time_point> FEventsDue;
};

#pragma once

#include "web/ClipDesk.h"
#include "web/DataLane.h"
#include "web/SignIns.h"
#include "web/WebReply.h"
#include "web/WebStatus.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

struct mg_connection;
struct mg_context;
class TRecordingSession;
struct TWebRequest;
struct TWebCaller;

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
    static int HandleRequest(mg_connection* Conn, void* Self);
    TWebReply Answer(TWebRequest& Request);
    TWebStatus Snapshot() const;

    // The account of the request's cookie or Basic credential; a 401 or 429 reply when there is
    // none. A Basic credential not checked lately is checked on the sign-in lane.
    std::optional<TWebAccount> Credential(TWebRequest& Request, const QString& DbPath,
                                          TWebReply& Refusal);
    // Signs Name in with Password on the sign-in lane, one sign-in of an address at a time; a
    // failure is counted against the address and logged as an event, a success remembered as a
    // checked credential.
    std::optional<TWebAccount> SignIn(TWebRequest& Request, const QString& DbPath,
                                      const QString& Name, const TPassword& Password,
                                      TWebReply& Refusal);
    TWebReply Login(TWebRequest& Request, const QString& DbPath);
    TWebReply Logout(TWebRequest& Request);
    TWebReply Front(const QString& DbPath);
    // The answers of a signed-in caller, on the data lane.
    TWebReply Audio(TLaneData& Data, const TWebCaller& Caller, TWebRequest& Request, int32_t Id,
                    const QString& RootFolder);
    TWebReply Clip(TWebRequest& Request, const TWebCaller& Caller, const QString& DbPath,
                   const QString& RootFolder);
    TWebReply Manifest(const TWebCaller& Caller, const QByteArray& Token);
    // Whether an event about Key (an account, a recording and what was done with it) is due:
    // repeated requests of one playback are one event.
    bool EventDue(const QString& Key);

    mg_context* FContext = nullptr;
    std::atomic<bool> FStopping{false};
    mutable std::mutex FStatusLock; // guards FStatus
    TWebStatus FStatus;
    TSignIns FSignIns;
    TDataLane FData;
    // Argon2id takes a tenth of a second and 64 MiB: one sign-in at a time, beside the data.
    TDataLane FSignInLane;
    TClipDesk FClips;

    std::mutex FMemoryLock; // guards FEventsDue
    QHash<QString, std::chrono::steady_clock::time_point> FEventsDue;
};

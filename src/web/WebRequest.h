#pragma once

#include "control/accounts/Accounts.h"
#include "web/SignIns.h"
#include "web/WebReply.h"

#include <QByteArray>
#include <QString>
#include <QUrlQuery>
#include <chrono>
#include <optional>

struct mg_connection;

// What the server knows of a request once civetweb parsed it.
struct TWebRequest {
    mg_connection* Conn = nullptr;
    QByteArray Method;
    QByteArray Path; // as sent, not decoded: "%2e%2e" stays what it is
    QUrlQuery Query;
    QString Address; // the client's; behind a trusted reverse proxy, the one it names
    bool SignedIn = false;

    // The value of the header Name; empty when the request has none.
    QByteArray Header(const char* Name) const;
};

// A signed-in caller, as the database holds the account now.
struct TWebCaller {
    TWebAccount Account;
    TUserRole Role = TUserRole::Listener;
};

// The answer when too many requests wait for the database.
inline const QString WebTooBusy =
    QStringLiteral("De webserver is te druk; probeer het zo opnieuw.");

// The time a request's body has to arrive whole, however it trickles in.
inline constexpr std::chrono::seconds BodyDeadline{5};

// The body of a request, which must be JSON of at most 64 KiB with its length given, and arrive
// within BodyDeadline; none, with Refusal set, when it is not (408, 411, 413, 415), or when too
// many bodies are being read (503).
std::optional<QByteArray> ReadBody(TWebRequest& Request, TWebReply& Refusal);
// A 401 with Text; with a Basic challenge for scripts, not for the page.
TWebReply Unauthorized(const TWebRequest& Request, const QString& Text);
// The type of an audio file by its extension.
QByteArray MimeType(const QString& FileName);
// A Content-Disposition that makes FileName a download.
QByteArray Attachment(const QString& FileName);

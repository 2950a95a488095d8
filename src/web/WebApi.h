#pragma once

#include "data/uData.h"
#include "web/WebReply.h"
#include "web/WebRequest.h"
#include "web/WebStatus.h"

#include <QDate>
#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>

// What every handler of the API shares (see docs/api.md): the call it answers, and how it reads
// its parameters. A parameter that cannot be used is a 400 with a Dutch reason, never an error
// of the database.

// One request as its route's handler gets it.
struct TWebCall {
    TWebRequest& Request;
    // The run as it was published when the request came.
    TWebStatus Status;
    // The signed-in caller, as the database holds the account now; none on a route that needs
    // no account.
    std::optional<TWebCaller> Caller;
    // What the route's path pattern captured: a recording's id, a manifest's token.
    QStringList Parts;
};

// A parameter that cannot be used: thrown while an answer is worked out, answered by Checked.
struct EBadParameter {
    QString Text;
};

// Runs Answer; a parameter it could not use becomes a 400.
template <typename TAnswer> TWebReply Checked(TAnswer Answer) {
    try {
        return Answer();
    } catch (const EBadParameter& Bad) {
        return ErrorReply(400, Bad.Text);
    }
}

// The query parameter Name, decoded; empty when not given.
QString QueryValue(const TWebRequest& Request, const char* Name);
// The day of the parameter Name (YYYY-MM-DD); invalid when not given.
QDate DateParameter(const TWebRequest& Request, const char* Name);
// How many rows a page holds: limit, 1 to 200, 50 when not given.
int LimitParameter(const TWebRequest& Request);
// Where a page begins: after, as the page before handed it out in "next"; the start when not
// given.
TPageStart AfterParameter(const TWebRequest& Request);
// The "next" of a page whose last row has the stored moment Moment and the id Id.
QString NextCursor(const QString& Moment, int64_t Id);

// A moment as the API gives it: ISO 8601 with milliseconds and the offset from UTC; null for an
// invalid moment.
QString ApiTime(const QDateTime& Moment);
QJsonValue TimeOrNull(const QDateTime& Moment);

// The page's session cookie, and the token it holds in Request; empty when it holds none.
inline const char* const SessionCookie = "vantor_sessie";
QByteArray SessionToken(const TWebRequest& Request);

// The refusal of a role that may not do what was asked.
QString RoleRefusal(TUserRole Role);

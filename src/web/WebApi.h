#pragma once

#include "control/Accounts.h"
#include "data/uData.h"
#include "web/WebReply.h"
#include "web/WebStatus.h"

#include <QDateTime>
#include <QJsonObject>
#include <QUrlQuery>

// The answers of the API that read or change the log, as JSON (see docs/api.md). Each runs on
// the thread that owns Log and checks its parameters first: a wrong one is a 400 with a Dutch
// reason, never an error of the database.

// A recording counts as deleted when ReadableAudio refuses its file under RootFolder: exactly
// when its audio is not served.

// A page of recordings: q (text as the log window finds it), from and to (YYYY-MM-DD, both
// included), after (the "next" of the page before), limit (1 to 200, 50 when not given).
TWebReply RecordingsReply(TLogData& Log, const QUrlQuery& Query, const QString& RootFolder);
// One recording; 404 when the log has no recording Id.
TWebReply RecordingReply(TLogData& Log, int32_t Id, const QString& RootFolder);
// Changes title and persons of the recording Id as Body (JSON) says, for the account Who, and
// logs it as an event; the recording as it is then.
TWebReply EditReply(TLogData& Log, int32_t Id, const QByteArray& Body, const QString& Who,
                    const QDateTime& Now, const QString& RootFolder);
// The coverage ledger of date (YYYY-MM-DD) at Now, with the recordings the day's timeline draws.
TWebReply CoverageReply(TLogData& Log, const QUrlQuery& Query, const QDateTime& Now,
                        const QString& RootFolder);
// A page of the events log: after, limit as for recordings.
TWebReply EventsReply(TLogData& Log, const QUrlQuery& Query);

// The run as the page's status shows it.
QJsonObject StatusJson(const TWebStatus& Status);
// A signed-in account: its name as stored, its role and what the role may do.
QJsonObject AccountJson(const QString& Name, TUserRole Role);
// A recording as the API shows it.
QJsonObject RecordingJson(const TRecordingRow& Row, const QString& RootFolder);
// A moment as the API gives it: ISO 8601 with milliseconds and the offset from UTC.
QString ApiTime(const QDateTime& Moment);

/*
 * Serves the events log page by page. ReadPage runs the EventsListing query on the data lane. Each
 * row becomes a JSON object, with its kind also named in Dutch, and the reply carries a cursor for
 * the next page.
 */
#include "control/alerts/EventJournal.h"
#include "web/WebApi.h"
#include "web/WebServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// A page of the events log, newest first: after and limit as for the recordings.
TWebReply TWebServer::Events(TWebCall& Call) {
    return OnLane(Call, [&](TLaneData& Data) {
        return Checked([&] {
            const int Limit = LimitParameter(Call.Request);
            const TListingPage Page =
                Data.Log().ReadPage(EventsListing(AfterParameter(Call.Request), Limit));
            QJsonArray List;
            for (const QVector<QVariant>& Row : Page.Rows) {
                // The row's columns by position: 0 id, 1 moment as text, 2 event, 3 kind, 4 text,
                // 5 file.
                const QString Kind = Row.value(3).toString();
                List.append(QJsonObject{
                    {QStringLiteral("id"), Row.value(0).toLongLong()},
                    {QStringLiteral("at"), TimeOrNull(DateTimeFromText(Row.value(1).toString()))},
                    {QStringLiteral("event"), Row.value(2).toString()},
                    {QStringLiteral("kind"), Kind},
                    {QStringLiteral("kind_name"), EventKindDutchName(Kind)},
                    {QStringLiteral("text"), Row.value(4).toString()},
                    {QStringLiteral("file"), Row.value(5).toString()}});
            }
            // Only a full page gets a cursor: with limit 50 and 50 rows it is built from the last
            // row's moment and id, while 37 rows give null.
            const QJsonValue Next =
                Page.Rows.size() == Limit
                    ? QJsonValue(NextCursor(Page.Rows.last().value(ListingMomentColumn).toString(),
                                            Page.Rows.last().value(ListingIdColumn).toLongLong()))
                    : QJsonValue(QJsonValue::Null);
            return JsonReply(QJsonDocument(
                QJsonObject{{QStringLiteral("events"), List}, {QStringLiteral("next"), Next}}));
        });
    });
}

#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QString>

struct mg_connection;

// What the web server answers a request with: a body it holds, or a file it sends (byte ranges
// included). Made wherever the answer is worked out (a data lane, a request thread) and written
// on the request thread alone, so that a slow client never holds up anything else.
struct TWebReply {
    int Status = 200;
    QByteArray ContentType;
    QByteArray Body;
    QList<QPair<QByteArray, QByteArray>> Headers;
    // A file to send instead of Body, of type ContentType: whole, or the byte range a request
    // asks for (clamped to the file, the last N bytes, only while its If-Range still holds).
    QString File;
    // Written already: a clip is sent while its temporary folder still holds it.
    bool Sent = false;
};

// The headers every answer carries: what the page may load and run, no guessing of types, no
// framing, no referrer, no caching by anyone in between.
extern const char* const SecurityHeaders;

TWebReply JsonReply(const QJsonDocument& Json, int Status = 200);
// {"error": Text} with Status.
TWebReply ErrorReply(int Status, const QString& Text);
TWebReply HtmlReply(const QByteArray& Html, int Status = 200);

// Writes Reply to Conn; for a request of method HEAD without the body. A request that came with
// a body ends its connection after the answer, so that nothing the client sends after it is read.
void SendReply(mg_connection* Conn, const TWebReply& Reply);

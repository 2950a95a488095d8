/*
 * Serves the browser page and the recorder's status for it. While the log has no users, Front
 * sends a plain page with the command that adds a first account; otherwise it sends the page from
 * the compiled-in resources. The page's script and style files are served without sign-in. Status
 * returns the run as JSON, with folder paths taken out of its text lines and levels in dBFS.
 */
#include "web/PathFreeText.h"
#include "web/WebApi.h"
#include "web/WebServer.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace {

// Front sends this instead of the page while no user exists, since nobody could sign in yet.
const QByteArray NoAccountPage =
    "<!DOCTYPE html>\n<html lang=\"nl\"><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
    "<title>Vantor 2026</title></head><body><h1>Vantor 2026</h1>"
    "<p>Er is nog geen account. Maak er een op de computer die opneemt:</p>"
    "<pre>vantor2026 --user-add NAAM --role admin --data-dir MAP</pre>"
    "<p>Het wachtwoord wordt gevraagd; de rollen zijn listener, editor en admin.</p>"
    "</body></html>\n";

// A resource that cannot be opened, such as an unknown name, gives 500 with a JSON error.
TWebReply ResourceReply(const QString& Resource, const char* Type) {
    QFile File(Resource);
    if (!File.open(QIODevice::ReadOnly))
        return ErrorReply(500, QStringLiteral("De pagina ontbreekt in het programma."));
    return {200, Type, File.readAll(), {}, {}};
}

// Computes 20·log10 of the level, rounded to a tenth: 0.5 gives 200·(−0.30103) = −60.2, rounded to
// −60, then −6.0. Levels at or below 0.00001 give −100.
double DbFs(float Level) {
    return Level > 0.00001f ? std::round(200.0 * std::log10(double(Level))) / 10.0 : -100.0;
}

// The run as the page's status shows it.
QJsonObject StatusJson(const TWebStatus& Status) {
    // The lines of the window name files by their paths; the page names them by their names.
    const QStringList Folders{Status.RootFolder, QFileInfo(Status.DatabasePath).path()};
    const auto Shown = [&](const QString& Line) { return PathFreeText(Line, Folders); };
    return {{QStringLiteral("recording"), Status.Recording},
            {QStringLiteral("file"), Status.FileName},
            {QStringLiteral("format"), Status.FormatText},
            {QStringLiteral("lines"),
             QJsonArray{Shown(Status.FileText), Shown(Status.InfoText), Shown(Status.SourceText)}},
            {QStringLiteral("source"), Shown(Status.SourceText)},
            {QStringLiteral("trouble"), Shown(Status.TroubleText)},
            {QStringLiteral("levels_dbfs"),
             QJsonArray{DbFs(Status.LevelLeft), DbFs(Status.LevelRight)}},
            {QStringLiteral("free_bytes"), static_cast<qint64>(Status.FreeBytes)},
            {QStringLiteral("free_space_low"), Status.FreeSpaceLow},
            {QStringLiteral("database"), Status.DatabaseOpen},
            {QStringLiteral("now"), ApiTime(QDateTime::currentDateTime())}};
}

} // namespace

TWebReply TWebServer::Front(TWebCall& Call) {
    return OnLane(Call, [](TLaneData& Data) {
        return Data.Log().Users().isEmpty()
                   ? HtmlReply(NoAccountPage)
                   : ResourceReply(QStringLiteral(":/web/index.html"), "text/html; charset=utf-8");
    });
}

// The page's own files, compiled into the program: no account needed to load them.
TWebReply TWebServer::PageFile(TWebCall& Call) {
    // Name is the first part of the path: a name ending in .js is sent as JavaScript, any other as
    // CSS.
    const QString& Name = Call.Parts.value(0);
    return ResourceReply(QStringLiteral(":/web/") + Name, Name.endsWith(u".js")
                                                              ? "text/javascript; charset=utf-8"
                                                              : "text/css; charset=utf-8");
}

TWebReply TWebServer::Status(TWebCall& Call) {
    return JsonReply(QJsonDocument(StatusJson(Call.Status)));
}

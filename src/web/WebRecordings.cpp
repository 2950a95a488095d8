/*
 * Serves the recordings: a filtered, cursor-paged list, a single recording, an edit of its title
 * and persons, and its audio file. RecordingJson shapes each recording the same way, with deleted
 * taken from ReadableAudio under the root folder. Edit checks the whole body before it takes a
 * data lane. Audio logs an account's playing or downloading at most once per EventRepeat, through
 * EventDue's shared map.
 */
#include "control/alerts/EventJournal.h"
#include "control/evidence/ReadableAudio.h"
#include "web/WebApi.h"
#include "web/WebServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The most characters of a search text, a title or the persons.
constexpr int LongestSearch = 200;
// The most characters of a title or the persons, as TextError counts them with CharacterCount.
constexpr int LongestText = 1000;
// Events of one account, recording and kind within this time are one.
constexpr std::chrono::minutes EventRepeat{10};

// A recording as the API shows it; deleted when the read rule refuses its file under RootFolder,
// exactly when its audio is not served.
QJsonObject RecordingJson(const TRecordingRow& Row, const QString& RootFolder) {
    // Without exact times the row's own moment, to the second, is the start.
    const QDateTime Start = Row.Start.isValid() ? Row.Start : DateTimeFromText(Row.StoredAt);
    // A stored duration of 0 with both times known is worked out from them: start 10:00:00 and end
    // 10:45:30 give 2730 seconds.
    int64_t Duration = Row.DurationSeconds;
    if (Duration == 0 && Row.Start.isValid() && Row.End.isValid())
        Duration = Row.Start.secsTo(Row.End);
    // Both sealed and sha256 follow Sha256: an empty hash gives false and null.
    return {{QStringLiteral("id"), Row.Id},
            {QStringLiteral("start"), TimeOrNull(Start)},
            {QStringLiteral("end"), TimeOrNull(Row.End)},
            {QStringLiteral("file"), Row.FileName},
            {QStringLiteral("format"), Row.Format},
            {QStringLiteral("preset"), Row.PresetName},
            {QStringLiteral("duration"), static_cast<qint64>(Duration)},
            {QStringLiteral("title"), Row.Title},
            {QStringLiteral("persons"), Row.Persons},
            {QStringLiteral("sealed"), !Row.Sha256.isEmpty()},
            {QStringLiteral("sha256"),
             Row.Sha256.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(Row.Sha256)},
            {QStringLiteral("deleted"), !ReadableAudio(Row.FilePath, RootFolder)},
            {QStringLiteral("audio"), QStringLiteral("/api/recordings/%1/audio").arg(Row.Id)}};
}

// Why Text cannot be a title or persons, in Dutch; empty when it can.
QString TextError(const QString& Field, const QString& Text) {
    // The first problem found is the one returned: first a text that cannot be counted, then the
    // length, then control characters.
    const std::optional<int> Characters = CharacterCount(Text);
    if (!Characters)
        return QStringLiteral("%1 bevat een ongeldig teken (een losse surrogaathelft).").arg(Field);
    if (*Characters > LongestText)
        return QStringLiteral("%1 is langer dan %2 tekens.").arg(Field).arg(LongestText);
    // Each code point is tested, and the first one not shown as it reads, such as a line break,
    // refuses the text.
    for (const char32_t C : Text.toUcs4())
        if (!IsShownAsItReads(C))
            return QStringLiteral("%1 bevat een regeleinde, een richtingsteken of een ander "
                                  "stuurteken.")
                .arg(Field);
    return {};
}

} // namespace

// A page of recordings: q (text as the log window finds it), from and to (both included), after
// and limit.
TWebReply TWebServer::Recordings(TWebCall& Call) {
    return OnLane(Call, [&](TLaneData& Data) {
        return Checked([&] {
            const TWebRequest& Request = Call.Request;
            TLogFilter Filter{DateParameter(Request, "from"), DateParameter(Request, "to"),
                              QueryValue(Request, "q")};
            // The search is measured with QString::size, in UTF-16 units, so 201 of them is
            // refused.
            if (Filter.Text.size() > LongestSearch)
                throw EBadParameter{
                    QStringLiteral("q is langer dan %1 tekens.").arg(LongestSearch)};
            const int Limit = LimitParameter(Request);
            const QVector<TRecordingRow> Rows =
                Data.Log().FindRecordings(Filter, AfterParameter(Request), Limit);
            QJsonArray List;
            for (const TRecordingRow& Row : Rows)
                List.append(RecordingJson(Row, Call.Status.RootFolder));
            // A next cursor follows only a full page, built from the last row's StoredAt and Id.
            const QJsonValue Next =
                Rows.size() == Limit ? QJsonValue(NextCursor(Rows.last().StoredAt, Rows.last().Id))
                                     : QJsonValue(QJsonValue::Null);
            return JsonReply(QJsonDocument(
                QJsonObject{{QStringLiteral("recordings"), List}, {QStringLiteral("next"), Next}}));
        });
    });
}

TWebReply TWebServer::Recording(TWebCall& Call) {
    const int32_t Id = Call.Parts.value(0).toInt();
    return OnLane(Call, [&](TLaneData& Data) {
        const std::optional<TRecordingRow> Row = Data.Log().RecordingRow(Id);
        if (!Row)
            return ErrorReply(404, QStringLiteral("Er is geen opname %1.").arg(Id));
        return JsonReply(QJsonDocument(RecordingJson(*Row, Call.Status.RootFolder)));
    });
}

// Changes title and persons as the body (JSON) says, and logs it as an event naming the account
// when that changed anything; the recording as it is then.
TWebReply TWebServer::Edit(TWebCall& Call) {
    TWebReply Refusal;
    const std::optional<QByteArray> Body = ReadBody(Call.Request, Refusal);
    if (!Body)
        return Refusal;
    QJsonParseError Error;
    const QJsonDocument Json = QJsonDocument::fromJson(*Body, &Error);
    if (Error.error != QJsonParseError::NoError || !Json.isObject())
        return ErrorReply(400, QStringLiteral("De inhoud is geen JSON-object."));
    const QJsonObject Fields = Json.object();
    // Every key must be title or persons with a string value, or the whole edit is refused. An
    // empty object passes and changes nothing, since both values then fall back to the stored
    // ones.
    for (auto Field = Fields.begin(); Field != Fields.end(); ++Field)
        if ((Field.key() != u"title" && Field.key() != u"persons") || !Field.value().isString())
            return ErrorReply(400, QStringLiteral("Alleen title en persons kunnen worden "
                                                  "gewijzigd, elk als tekst."));
    // The body is fully checked before OnLane, so a malformed request returns without taking the
    // data lane.
    const int32_t Id = Call.Parts.value(0).toInt();
    return OnLane(Call, [&](TLaneData& Data) {
        std::optional<TRecordingRow> Row = Data.Log().RecordingRow(Id);
        if (!Row)
            return ErrorReply(404, QStringLiteral("Er is geen opname %1.").arg(Id));
        // A field left out keeps the stored value, through toString's default.
        const QString Title = Fields.value(QStringLiteral("title")).toString(Row->Title);
        const QString Persons = Fields.value(QStringLiteral("persons")).toString(Row->Persons);
        // The title is checked first, so when both fail only its problem is returned.
        for (const QString& Problem : {TextError(QStringLiteral("De titel"), Title),
                                       TextError(QStringLiteral("Personen"), Persons)})
            if (!Problem.isEmpty())
                return ErrorReply(400, Problem);
        // Nothing changed, so there is no write and no event, only the recording as it is.
        if (Title == Row->Title && Persons == Row->Persons)
            return JsonReply(QJsonDocument(RecordingJson(*Row, Call.Status.RootFolder)));
        // The row is written and the event is logged with the caller's name. Then the copy in Row
        // is updated, so the reply shows the new values without reading the row again.
        Data.Log().UpdateRecordingMeta(Id, Title, Persons);
        Data.Log().LogEvent(QDateTime::currentDateTime(), TEventWord::Notice, EventKind::Web,
                            QStringLiteral("Titel en personen van opname %1 gewijzigd door %2.")
                                .arg(Row->FileName, Call.Caller->Account.Name),
                            Row->FilePath);
        Row->Title = Title;
        Row->Persons = Persons;
        return JsonReply(QJsonDocument(RecordingJson(*Row, Call.Status.RootFolder)));
    });
}

// The recording's file, served only from under the recordings folder; each account's playing
// or downloading of it is an event.
TWebReply TWebServer::Audio(TWebCall& Call) {
    const int32_t Id = Call.Parts.value(0).toInt();
    const TWebCaller& Caller = *Call.Caller;
    return OnLane(Call, [&](TLaneData& Data) {
        const std::optional<TRecordingFile> File = Data.Log().RecordingFile(Id);
        // A missing recording row and a file that ReadableAudio refuses give the same 404.
        const std::optional<QString> Path =
            File ? ReadableAudio(File->Path, Call.Status.RootFolder) : std::optional<QString>();
        if (!Path)
            return ErrorReply(404, QStringLiteral("Het bestand van deze opname is er niet."));
        // Only download=1 makes a download; any other value, or none, counts as listening.
        const bool Download = QueryValue(Call.Request, "download") == u"1";
        const QString Done = Download ? QStringLiteral("gedownload") : QStringLiteral("beluisterd");
        // The key joins the lowercased account name, the id and the action. Playing and
        // downloading are counted apart, and names that differ only in case share one key.
        if (EventDue(
                QStringLiteral("%1|%2|%3").arg(Caller.Account.Name.toLower()).arg(Id).arg(Done)))
            Data.Record({QDateTime::currentDateTime(), TEventWord::Notice, EventKind::Web,
                         QStringLiteral("Opname %1 %2 door %3 (vanaf %4).")
                             .arg(File->FileName, Done, Caller.Account.Name, Call.Request.Address),
                         File->Path});
        // The reply names the file instead of holding a body; SendReply sends it later, with byte
        // ranges.
        TWebReply Reply{200, MimeType(*Path), {}, {}, *Path};
        if (Download)
            Reply.Headers.emplaceBack("Content-Disposition", Attachment(File->FileName));
        return Reply;
    });
}

// Returns true when Key has no stamp younger than EventRepeat, and then stamps it now. A refused
// call keeps the old stamp, so with 10 minutes a key seen at 0, 4 and 11 minutes is due at 0 and
// 11 only. FMemoryLock guards the map across calls.
bool TWebServer::EventDue(const QString& Key) {
    const auto Now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> Guard(FMemoryLock);
    // Stale stamps are swept only past 10000 entries. Below that they stay, and a stale one still
    // counts as due.
    if (FEventsDue.size() > 10000)
        FEventsDue.removeIf([&](const auto& Entry) { return Now - Entry.value() > EventRepeat; });
    const auto Found = FEventsDue.constFind(Key);
    if (Found != FEventsDue.cend() && Now - *Found < EventRepeat)
        return false;
    FEventsDue.insert(Key, Now);
    return true;
}

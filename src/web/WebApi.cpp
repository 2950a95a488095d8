#include "web/WebApi.h"

#include "control/Coverage.h"
#include "control/EventJournal.h"
#include "control/ReadableAudio.h"
#include "web/PathFreeText.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cmath>
#include <optional>

namespace {

constexpr int DefaultPage = 50;
constexpr int LongestPage = 200;
// The most characters of a search text, a title or the persons.
constexpr int LongestSearch = 200;
constexpr int LongestText = 1000;

// A 400 answer for a parameter that cannot be used.
struct EBadParameter {
    QString Text;
};

QString Value(const QUrlQuery& Query, const char* Name) {
    return Query.queryItemValue(QString::fromLatin1(Name), QUrl::FullyDecoded);
}

QDate DateParameter(const QUrlQuery& Query, const char* Name) {
    const QString Text = Value(Query, Name);
    if (Text.isEmpty())
        return {};
    static const QRegularExpression Shape(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}$)"));
    const QDate Date = QDate::fromString(Text, Qt::ISODate);
    if (!Shape.match(Text).hasMatch() || !Date.isValid())
        throw EBadParameter{
            QStringLiteral("%1=%2 is geen datum zoals 2026-03-05.").arg(Name, Text.left(40))};
    return Date;
}

int LimitParameter(const QUrlQuery& Query) {
    const QString Text = Value(Query, "limit");
    if (Text.isEmpty())
        return DefaultPage;
    bool Ok = false;
    const int Limit = Text.toInt(&Ok);
    if (!Ok || Limit < 1 || Limit > LongestPage)
        throw EBadParameter{
            QStringLiteral("limit moet een getal van 1 tot en met %1 zijn.").arg(LongestPage)};
    return Limit;
}

// Where a page begins, as the page before handed it out in "next": the stored moment and the id
// of its last row.
QString NextCursor(const QString& Moment, int64_t Id) {
    return QString::fromLatin1(
        (Moment.toUtf8() + '\n' + QByteArray::number(Id))
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

TPageStart AfterParameter(const QUrlQuery& Query) {
    const QString Text = Value(Query, "after");
    if (Text.isEmpty())
        return {};
    const auto Decoded = QByteArray::fromBase64Encoding(
        Text.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    const QList<QByteArray> Parts = Decoded.decoded.split('\n');
    bool Ok = false;
    const qlonglong Id = Parts.size() == 2 ? Parts[1].toLongLong(&Ok) : 0;
    if (!Decoded || !Ok || Id < 1)
        throw EBadParameter{QStringLiteral("after is geen vervolg dat de vorige pagina gaf.")};
    return {QString::fromUtf8(Parts[0]), Id};
}

QJsonValue TimeOrNull(const QDateTime& Moment) {
    return Moment.isValid() ? QJsonValue(ApiTime(Moment)) : QJsonValue(QJsonValue::Null);
}

// Runs Answer; a parameter it could not use becomes a 400.
template <typename TAnswer> TWebReply Checked(TAnswer Answer) {
    try {
        return Answer();
    } catch (const EBadParameter& Bad) {
        return ErrorReply(400, Bad.Text);
    }
}

// Why Text cannot be a title or persons, in Dutch; empty when it can.
QString TextError(const QString& Field, const QString& Text) {
    if (Text.size() > LongestText)
        return QStringLiteral("%1 is langer dan %2 tekens.").arg(Field).arg(LongestText);
    for (const QChar C : Text)
        if (C.category() == QChar::Other_Control)
            return QStringLiteral("%1 bevat een regeleinde of een ander stuurteken.").arg(Field);
    return {};
}

double DbFs(float Level) {
    return Level > 0.00001f ? std::round(200.0 * std::log10(double(Level))) / 10.0 : -100.0;
}

} // namespace

QString ApiTime(const QDateTime& Moment) {
    return ExactTimeText(Moment);
}

QJsonObject AccountJson(const QString& Name, TUserRole Role) {
    return {{QStringLiteral("name"), Name},
            {QStringLiteral("role"), UserRoleName(Role)},
            {QStringLiteral("role_name"), UserRoleDutchName(Role)},
            {QStringLiteral("may_edit"), MayEdit(Role)},
            {QStringLiteral("may_see_events"), MaySeeEvents(Role)}};
}

QJsonObject RecordingJson(const TRecordingRow& Row, const QString& RootFolder) {
    // Without exact times the row's own moment, to the second, is the start.
    const QDateTime Start = Row.Start.isValid() ? Row.Start : DateTimeFromText(Row.StoredAt);
    int64_t Duration = Row.DurationSeconds;
    if (Duration == 0 && Row.Start.isValid() && Row.End.isValid())
        Duration = Row.Start.secsTo(Row.End);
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

TWebReply RecordingsReply(TLogData& Log, const QUrlQuery& Query, const QString& RootFolder) {
    return Checked([&] {
        TLogFilter Filter{DateParameter(Query, "from"), DateParameter(Query, "to"),
                          Value(Query, "q")};
        if (Filter.Text.size() > LongestSearch)
            throw EBadParameter{QStringLiteral("q is langer dan %1 tekens.").arg(LongestSearch)};
        const int Limit = LimitParameter(Query);
        const QVector<TRecordingRow> Rows =
            Log.FindRecordings(Filter, AfterParameter(Query), Limit);
        QJsonArray List;
        for (const TRecordingRow& Row : Rows)
            List.append(RecordingJson(Row, RootFolder));
        const QJsonValue Next = Rows.size() == Limit
                                    ? QJsonValue(NextCursor(Rows.last().StoredAt, Rows.last().Id))
                                    : QJsonValue(QJsonValue::Null);
        return JsonReply(QJsonDocument(
            QJsonObject{{QStringLiteral("recordings"), List}, {QStringLiteral("next"), Next}}));
    });
}

TWebReply RecordingReply(TLogData& Log, int32_t Id, const QString& RootFolder) {
    const std::optional<TRecordingRow> Row = Log.RecordingRow(Id);
    if (!Row)
        return ErrorReply(404, QStringLiteral("Er is geen opname %1.").arg(Id));
    return JsonReply(QJsonDocument(RecordingJson(*Row, RootFolder)));
}

TWebReply EditReply(TLogData& Log, int32_t Id, const QByteArray& Body, const QString& Who,
                    const QDateTime& Now, const QString& RootFolder) {
    QJsonParseError Error;
    const QJsonDocument Json = QJsonDocument::fromJson(Body, &Error);
    if (Error.error != QJsonParseError::NoError || !Json.isObject())
        return ErrorReply(400, QStringLiteral("De inhoud is geen JSON-object."));
    const QJsonObject Fields = Json.object();
    for (auto Field = Fields.begin(); Field != Fields.end(); ++Field)
        if ((Field.key() != u"title" && Field.key() != u"persons") || !Field.value().isString())
            return ErrorReply(400, QStringLiteral("Alleen title en persons kunnen worden "
                                                  "gewijzigd, elk als tekst."));
    std::optional<TRecordingRow> Row = Log.RecordingRow(Id);
    if (!Row)
        return ErrorReply(404, QStringLiteral("Er is geen opname %1.").arg(Id));
    const QString Title = Fields.value(QStringLiteral("title")).toString(Row->Title);
    const QString Persons = Fields.value(QStringLiteral("persons")).toString(Row->Persons);
    for (const QString& Problem : {TextError(QStringLiteral("De titel"), Title),
                                   TextError(QStringLiteral("Personen"), Persons)})
        if (!Problem.isEmpty())
            return ErrorReply(400, Problem);
    Log.UpdateRecordingMeta(Id, Title, Persons);
    Log.LogEvent(Now, QStringLiteral("melding"), EventKind::Web,
                 QStringLiteral("Titel en personen van opname %1 gewijzigd door %2.")
                     .arg(Row->FileName, Who),
                 Row->FilePath);
    Row->Title = Title;
    Row->Persons = Persons;
    return JsonReply(QJsonDocument(RecordingJson(*Row, RootFolder)));
}

TWebReply CoverageReply(TLogData& Log, const QUrlQuery& Query, const QDateTime& Now,
                        const QString& RootFolder) {
    return Checked([&] {
        const QDate Day = DateParameter(Query, "date");
        if (!Day.isValid())
            throw EBadParameter{QStringLiteral("date ontbreekt; geef een datum zoals 2026-03-05.")};
        QJsonObject Ledger =
            QJsonDocument::fromJson(CoverageJson(ReadCoverage(Log, Day, Now))).object();
        // Each gap's cause also as the operator reads it.
        QJsonArray Hours = Ledger.value(QStringLiteral("hours")).toArray();
        for (qsizetype H = 0; H < Hours.size(); ++H) {
            QJsonObject Entry = Hours.at(H).toObject();
            QJsonArray Gaps = Entry.value(QStringLiteral("gaps")).toArray();
            for (qsizetype G = 0; G < Gaps.size(); ++G) {
                QJsonObject Named = Gaps.at(G).toObject();
                const std::optional<TGapCause> Cause =
                    GapCauseFromCode(Named.value(QStringLiteral("cause")).toString());
                Named.insert(QStringLiteral("cause_name"),
                             Cause ? GapCauseDutch(*Cause) : QString());
                Gaps.replace(G, Named);
            }
            Entry.insert(QStringLiteral("gaps"), Gaps);
            Hours.replace(H, Entry);
        }
        Ledger.insert(QStringLiteral("hours"), Hours);
        QJsonArray Recordings;
        const QDateTime From(Day, QTime(0, 0)), To(Day.addDays(1), QTime(0, 0));
        for (const TAudioTimes& Times : Log.AudioTimesOverlapping(From, To)) {
            const std::optional<TRecordingFile> File = Log.RecordingFile(Times.RecordingId);
            if (!File)
                continue;
            Recordings.append(
                QJsonObject{{QStringLiteral("id"), Times.RecordingId},
                            {QStringLiteral("start"), ApiTime(Times.Start)},
                            {QStringLiteral("end"), TimeOrNull(Times.End)},
                            {QStringLiteral("file"), File->FileName},
                            {QStringLiteral("deleted"), !ReadableAudio(File->Path, RootFolder)}});
        }
        Ledger.insert(QStringLiteral("recordings"), Recordings);
        return JsonReply(QJsonDocument(Ledger));
    });
}

TWebReply EventsReply(TLogData& Log, const QUrlQuery& Query) {
    return Checked([&] {
        const int Limit = LimitParameter(Query);
        const TListingPage Page = Log.ReadPage(EventsListing(AfterParameter(Query), Limit));
        QJsonArray List;
        for (const QVector<QVariant>& Row : Page.Rows) {
            const QString Kind = Row.value(3).toString();
            List.append(QJsonObject{{QStringLiteral("id"), Row.value(0).toLongLong()},
                                    {QStringLiteral("at"), Row.value(1).toString()},
                                    {QStringLiteral("event"), Row.value(2).toString()},
                                    {QStringLiteral("kind"), Kind},
                                    {QStringLiteral("kind_name"), EventKindDutchName(Kind)},
                                    {QStringLiteral("text"), Row.value(4).toString()},
                                    {QStringLiteral("file"), Row.value(5).toString()}});
        }
        const QJsonValue Next =
            Page.Rows.size() == Limit
                ? QJsonValue(NextCursor(Page.Rows.last().value(ListingMomentColumn).toString(),
                                        Page.Rows.last().value(ListingIdColumn).toLongLong()))
                : QJsonValue(QJsonValue::Null);
        return JsonReply(QJsonDocument(
            QJsonObject{{QStringLiteral("events"), List}, {QStringLiteral("next"), Next}}));
    });
}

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

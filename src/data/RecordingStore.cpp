/*
 * Reads and writes the recordings log and the wall-clock times of each recording's audio, all
 * through one shared connection. A recording is logged as it starts, with a duration of 0. Its
 * title, persons and duration are written later, and it counts as unfinished until that duration
 * is set. The retention rules page through the log oldest first, passing the last row's stored
 * time and id back as the next start, while the web page reads rows newest first. The audio times
 * sit in a table of their own, keyed by recording id, and are selected by their millisecond
 * columns.
 */
#include "data/RecordingStore.h"

#include "data/LongestRecording.h"
#include "data/StoredTime.h"

namespace {

// The columns of a logged recording as the retention rules see it, as LoggedFileFromRow reads
// them.
const QString LoggedFileColumns = QStringLiteral(
    "SELECT id, rec_dt, filepath, COALESCE(title, '') <> '' OR COALESCE(persons, '') <> '', "
    "EXISTS (SELECT 1 FROM seals WHERE recording_id = recordings.id) AND "
    "NOT EXISTS (SELECT 1 FROM archive_copies WHERE recording_id = recordings.id) "
    "FROM recordings");

// Column 3 is true when the title or persons holds text, with null counting as empty. Column 4 is
// true when a seal exists and no archive copy does. StoredAt keeps rec_dt exactly as stored,
// because LoggedFilesAfter compares that text; StartedAt is only its parsed form.
TLoggedFile LoggedFileFromRow(const TRows& Q) {
    const QString Stored = Q.Value(1).toString();
    return {Q.Value(0).toInt(),
            DateTimeFromText(Stored),
            Q.Value(2).toString(),
            Q.Value(3).toBool(),
            Stored,
            Q.Value(4).toBool()};
}

QVector<TLoggedFile> LoggedFilesOf(TRows Q) {
    QVector<TLoggedFile> Rows;
    while (Q.Next())
        Rows.append(LoggedFileFromRow(Q));
    return Rows;
}

// A recording beside its times and its seal, as RowFromQuery reads them.
const QString RowColumns = QStringLiteral(
    "SELECT id, rec_dt, preset_name, format, filename, filepath, title, persons, duration_sec, "
    "t.start_at, t.end_at, s.sha256 FROM recordings "
    "LEFT JOIN recording_times t ON t.recording_id = recordings.id "
    "LEFT JOIN seals s ON s.recording_id = recordings.id");

TRecordingRow RowFromQuery(const TRows& Q) {
    TRecordingRow Row;
    Row.Id = Q.Value(0).toInt();
    Row.StoredAt = Q.Value(1).toString();
    Row.PresetName = Q.Value(2).toString();
    Row.Format = Q.Value(3).toString();
    Row.FileName = Q.Value(4).toString();
    Row.FilePath = Q.Value(5).toString();
    Row.Title = Q.Value(6).toString();
    Row.Persons = Q.Value(7).toString();
    Row.DurationSeconds = Q.Value(8).toInt();
    Row.Start = ExactTimeFromText(Q.Value(9).toString());
    Row.End = ExactTimeFromText(Q.Value(10).toString());
    Row.Sha256 = Q.Value(11).toString();
    return Row;
}

// An empty optional becomes a null QVariant, so the column is written as NULL rather than as 0.
QVariant Optional(const auto& Value) {
    return Value ? QVariant::fromValue(*Value) : QVariant();
}

// AudioTimesOf reads these columns by their position in this order. The _ms columns are left out
// because Start and End carry the same moments.
const QString AudioTimesColumns = QStringLiteral(
    "SELECT recording_id, start_at, end_at, frames, sample_rate, drift_ppm, clock_synced, "
    "clock_max_error_us, end_estimated FROM recording_times");

QVector<TAudioTimes> AudioTimesOf(TRows Q) {
    QVector<TAudioTimes> Rows;
    while (Q.Next()) {
        TAudioTimes T;
        T.RecordingId = Q.Value(0).toInt();
        T.Start = ExactTimeFromText(Q.Value(1).toString());
        T.End = ExactTimeFromText(Q.Value(2).toString());
        T.Frames = Q.Value(3).toLongLong();
        T.SampleRate = Q.Value(4).toInt();
        // A null column stays an empty optional, which keeps a value that was never measured apart
        // from a measured 0 or false.
        if (!Q.Value(5).isNull())
            T.DriftPpm = Q.Value(5).toDouble();
        if (!Q.Value(6).isNull())
            T.ClockSynced = Q.Value(6).toBool();
        if (!Q.Value(7).isNull())
            T.ClockMaxErrorMicroseconds = Q.Value(7).toLongLong();
        T.EndEstimated = Q.Value(8).toBool();
        Rows.append(T);
    }
    return Rows;
}

} // namespace

// The row starts with empty title and persons and a duration of 0. UnfinishedRecordings looks for
// that 0, and UnsealedCompleteRecordings skips it until SetRecordingDuration writes the length.
// Returns the id that the insert gave the new row.
int32_t TRecordingStore::LogRecording(const TPreset& P, const QDateTime& StartedAt,
                                      int32_t RecNumber, const QString& FileName,
                                      const QString& FilePath) {
    // The start is turned into local time so that rec_dt, rec_date and rec_hour all follow the
    // local clock, which is what CountRecordingsInHour matches against.
    const QDateTime Start = StartedAt.toLocalTime();
    return static_cast<int32_t>(
        FDb.Run(QStringLiteral("INSERT INTO recordings(rec_dt,rec_date,rec_hour,rec_number,"
                               "preset_name,format,filename,filepath,title,persons,duration_sec,"
                               "created_at) VALUES(:dt,:dd,:hh,:nn,:pn,:fm,:fn,:fp,'','',0,:ca)"),
                {{":dt", DateTimeText(Start)},
                 {":dd", DateText(Start)},
                 {":hh", Start.time().hour()},
                 {":nn", RecNumber},
                 {":pn", P.Name},
                 {":fm", FormatToStr(P.Format)},
                 {":fn", FileName},
                 {":fp", FilePath},
                 {":ca", DateTimeText(QDateTime::currentDateTime())}})
            .InsertId());
}

void TRecordingStore::UpdateRecordingMeta(int32_t Id, const QString& Title,
                                          const QString& Persons) {
    FDb.Run(QStringLiteral("UPDATE recordings SET title=:t, persons=:p WHERE id=:id"),
            {{":t", Title}, {":p", Persons}, {":id", Id}});
}

void TRecordingStore::SetRecordingDuration(int32_t Id, int32_t Seconds) {
    FDb.Run(QStringLiteral("UPDATE recordings SET duration_sec=:s WHERE id=:id"),
            {{":s", Seconds}, {":id", Id}});
}

bool TRecordingStore::IsLogged(const QString& FilePath) {
    // Single gives a valid value only when a row came back, and LIMIT 1 stops at the first match.
    return FDb
        .Single(QStringLiteral("SELECT 1 FROM recordings WHERE filepath=:p LIMIT 1"),
                {{":p", FilePath}})
        .isValid();
}

// Only the hour is taken from Moment in local time. For example, a moment at 14:37 counts every
// row logged with that date and hour 14.
int32_t TRecordingStore::CountRecordingsInHour(const QDateTime& Moment) {
    return FDb
        .Single(QStringLiteral("SELECT COUNT(*) FROM recordings WHERE rec_date=:d AND rec_hour=:h"),
                {{":d", DateText(Moment)}, {":h", Moment.toLocalTime().time().hour()}})
        .toInt();
}

QVector<TLoggedFile> TRecordingStore::LoggedFilesOldestFirst() {
    return LoggedFilesOf(FDb.Run(LoggedFileColumns + QStringLiteral(" ORDER BY rec_dt, id")));
}

QVector<TLoggedFile> TRecordingStore::LoggedFilesAfter(const TPageStart& After,
                                                       const QDateTime& Before, int Limit) {
    TConditions C;
    // The pair comparison takes only rows strictly after the last one returned, so a page never
    // repeats that row, yet rows with the same moment and a higher id still come through.
    if (!After.Id.isNull()) {
        C.Terms << QStringLiteral("(rec_dt, id) > (:after_moment, :after_id)");
        C.Values.append({QStringLiteral(":after_moment"), After.Moment});
        C.Values.append({QStringLiteral(":after_id"), After.Id});
    }
    if (Before.isValid()) {
        // The stored times sort as text up to the hour, whatever the time separator: every row
        // up to the end of Before's hour comes through, and the caller compares the times.
        C.Terms << QStringLiteral("rec_dt < :before");
        // Adding an hour and keeping the first 13 characters gives the text up to the next hour.
        // With Before at 14:20, a 14:59 row sorts below that text and passes, while a 15:00 row
        // begins with it, is longer, and sorts above it.
        C.Values.append({QStringLiteral(":before"), DateTimeText(Before.addSecs(3600)).left(13)});
    }
    // The ordering by rec_dt and then id matches the pair that the After condition compares, so
    // consecutive pages join without gaps.
    C.Values.append({QStringLiteral(":limit"), Limit});
    return LoggedFilesOf(FDb.Run(
        {LoggedFileColumns + C.Where() + QStringLiteral(" ORDER BY rec_dt, id LIMIT :limit"),
         C.Values}));
}

QVector<TUnfinishedRecording> TRecordingStore::UnfinishedRecordings() {
    TRows Q =
        FDb.Run(QStringLiteral("SELECT id, filepath, format FROM recordings WHERE duration_sec=0"));
    QVector<TUnfinishedRecording> Rows;
    while (Q.Next())
        Rows.append(
            {Q.Value(0).toInt(), Q.Value(1).toString(), StrToFormat(Q.Value(2).toString(), afMP3)});
    return Rows;
}

std::optional<TRecordingFile> TRecordingStore::RecordingFile(int32_t Id) {
    TRows Q = FDb.Run(
        QStringLiteral("SELECT id, filename, filepath, format FROM recordings WHERE id=:id"),
        {{":id", Id}});
    // There is none when no row has this id, and there can be at most one, since id is the primary
    // key.
    if (!Q.Next())
        return std::nullopt;
    return TRecordingFile{Q.Value(0).toInt(), Q.Value(1).toString(), Q.Value(2).toString(),
                          StrToFormat(Q.Value(3).toString(), afWAV)};
}

QVector<TRecordingRow> TRecordingStore::FindRecordings(const TLogFilter& Filter,
                                                       const TPageStart& After, int Limit) {
    // rec_dt is named without a table because neither joined table has such a column.
    TRows Q = FDb.Run(PageStatement(RowColumns, QStringLiteral("rec_dt"), FilterConditions(Filter),
                                    After, Limit));
    QVector<TRecordingRow> Rows;
    while (Q.Next())
        Rows.append(RowFromQuery(Q));
    return Rows;
}

std::optional<TRecordingRow> TRecordingStore::RecordingRow(int32_t Id) {
    // The bare id refers to recordings.id, since the joined tables have only recording_id.
    TRows Q = FDb.Run(RowColumns + QStringLiteral(" WHERE id=:id"), {{":id", Id}});
    if (!Q.Next())
        return std::nullopt;
    return RowFromQuery(Q);
}

// INSERT OR REPLACE on the primary key recording_id keeps one row per recording, so writing again,
// for example once the end is known, replaces the whole row. Each moment is stored twice: as text
// with its offset, and as epoch milliseconds that AudioTimesOverlapping orders and compares.
void TRecordingStore::SetAudioTimes(const TAudioTimes& T) {
    FDb.Run(QStringLiteral("INSERT OR REPLACE INTO recording_times (recording_id, start_at, "
                           "start_ms, end_at, end_ms, frames, sample_rate, drift_ppm, "
                           "clock_synced, clock_max_error_us, end_estimated) VALUES (:id, :sa, "
                           ":sm, :ea, :em, :fr, :sr, :dp, :cs, :ce, :ee)"),
            {{":id", T.RecordingId},
             {":sa", ExactTimeText(T.Start)},
             {":sm", T.Start.toMSecsSinceEpoch()},
             {":ea", ExactTimeOrNull(T.End)},
             {":em", EpochMsOrNull(T.End)},
             {":fr", QVariant::fromValue(T.Frames)},
             {":sr", T.SampleRate},
             {":dp", Optional(T.DriftPpm)},
             {":cs", T.ClockSynced ? QVariant(*T.ClockSynced ? 1 : 0) : QVariant()},
             {":ce", Optional(T.ClockMaxErrorMicroseconds)},
             {":ee", T.EndEstimated ? 1 : 0}});
}

QVector<TAudioTimes> TRecordingStore::AudioTimesOverlapping(const QDateTime& From,
                                                            const QDateTime& To) {
    // With From at 12:00, earliest is 09:00. No recording is longer than LongestRecordingMs, so
    // one that started earlier had ended before From, and this lower bound lets the start_ms index
    // narrow the search. A row with no end_ms passes the end test, so a running recording that
    // began before To is included.
    const int64_t FromMs = From.toMSecsSinceEpoch();
    return AudioTimesOf(FDb.Run(
        AudioTimesColumns +
            QStringLiteral(" WHERE start_ms < :to AND start_ms >= :earliest AND (end_ms IS NULL "
                           "OR end_ms > :from) ORDER BY start_ms, recording_id"),
        {{":to", To.toMSecsSinceEpoch()},
         {":earliest", QVariant::fromValue(FromMs - LongestRecordingMs)},
         {":from", QVariant::fromValue(FromMs)}}));
}

// end_ms is the column that SetAudioTimes fills from End.
QVector<TAudioTimes> TRecordingStore::AudioTimesWithoutEnd() {
    return AudioTimesOf(
        FDb.Run(AudioTimesColumns + QStringLiteral(" WHERE end_ms IS NULL ORDER BY start_ms")));
}

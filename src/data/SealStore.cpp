/*
 * Stores the seal of each complete recording: its hash, size, sealing time and chain value, with
 * the chain running in the order of the recording ids. A new seal's chain can build on LastSeal or
 * ChainBelow, and SetChain rewrites one stored value. SealsAbove lists the seals that follow a
 * given id. The readers join each seal with its recording, and they still return seals whose
 * recording is no longer logged. UnsealedCompleteRecordings finds the complete recordings that
 * still lack a seal.
 */
#include "data/SealStore.h"

#include "data/StoredTime.h"

namespace {

const QString SealColumns =
    QStringLiteral("SELECT recording_id, sha256, bytes, sealed_at, chain FROM seals");

// A seal's columns joined with its recording's; the recording's are null when the log has no
// such row.
const QString SealedRecordingColumns = QStringLiteral(
    "SELECT s.recording_id, s.sha256, s.bytes, s.sealed_at, s.chain, r.filename, r.filepath, "
    "r.rec_dt FROM seals s LEFT JOIN recordings r ON r.id=s.recording_id");

TSealRow SealFromRow(const TRows& Q) {
    return {Q.Value(0).toInt(), Q.Value(1).toString(), Q.Value(2).toLongLong(),
            ExactTimeFromText(Q.Value(3).toString()), Q.Value(4).toString()};
}

// Reads only the first row, for queries that select at most one seal.
std::optional<TSealRow> FirstSeal(TRows Q) {
    if (!Q.Next())
        return std::nullopt;
    return SealFromRow(Q);
}

QVector<TSealedRecording> SealedRecordingsOf(TRows Q) {
    QVector<TSealedRecording> Rows;
    while (Q.Next()) {
        const TSealRow Seal = SealFromRow(Q);
        // rec_dt is NOT NULL in recordings, so a null here means the join found no recording. Such
        // a subject gets id 0 and empty text.
        const bool Logged = !Q.Value(7).isNull();
        Rows.append({Seal,
                     {Logged ? Seal.RecordingId : 0, Q.Value(5).toString(), Q.Value(6).toString(),
                      Q.Value(7).toString()}});
    }
    return Rows;
}

} // namespace

// recording_id is the primary key, so a recording can hold only one seal.
void TSealStore::AddSeal(const TSealRow& Seal) {
    FDb.Run(QStringLiteral("INSERT INTO seals (recording_id, sha256, bytes, sealed_at, chain) "
                           "VALUES (:id, :sha, :bytes, :at, :chain)"),
            {{":id", Seal.RecordingId},
             {":sha", Seal.Sha256},
             {":bytes", QVariant::fromValue(Seal.Bytes)},
             {":at", ExactTimeText(Seal.SealedAt)},
             {":chain", Seal.Chain}});
}

void TSealStore::SetChain(int32_t RecordingId, const QString& Chain) {
    FDb.Run(QStringLiteral("UPDATE seals SET chain=:chain WHERE recording_id=:id"),
            {{":chain", Chain}, {":id", RecordingId}});
}

std::optional<TSealRow> TSealStore::SealOf(int32_t RecordingId) {
    return FirstSeal(
        FDb.Run(SealColumns + QStringLiteral(" WHERE recording_id=:id"), {{":id", RecordingId}}));
}

std::optional<TSealRow> TSealStore::LastSeal() {
    return FirstSeal(FDb.Run(SealColumns + QStringLiteral(" ORDER BY recording_id DESC LIMIT 1")));
}

// Returns the chain of the nearest sealed recording with a lower id, however many unsealed ids lie
// in between, or empty text when there is none, as for the first seal.
QString TSealStore::ChainBelow(int32_t Id) {
    const std::optional<TSealRow> Below = FirstSeal(
        FDb.Run(SealColumns + QStringLiteral(" WHERE recording_id<:id ORDER BY recording_id DESC "
                                             "LIMIT 1"),
                {{":id", Id}}));
    return Below ? Below->Chain : QString();
}

QVector<TSealedRecording> TSealStore::SealedRecordings() {
    // Ordered by recording id, the order in which the chain runs.
    return SealedRecordingsOf(
        FDb.Run(SealedRecordingColumns + QStringLiteral(" ORDER BY s.recording_id")));
}

QVector<TSealedRecording> TSealStore::SealsAbove(int32_t Id) {
    return SealedRecordingsOf(
        FDb.Run(SealedRecordingColumns + QStringLiteral(" WHERE s.recording_id>:id ORDER BY "
                                                        "s.recording_id"),
                {{":id", Id}}));
}

std::optional<TSealSubject> TSealStore::LoggedRecording(const QString& FilePath) {
    // A file is never logged twice; should it be, the latest row is the one that made it.
    TRows Q = FDb.Run(QStringLiteral("SELECT id, filename, filepath, rec_dt FROM recordings WHERE "
                                     "filepath=:p ORDER BY id DESC"),
                      {{":p", FilePath}});
    if (!Q.Next())
        return std::nullopt;
    return TSealSubject{Q.Value(0).toInt(), Q.Value(1).toString(), Q.Value(2).toString(),
                        Q.Value(3).toString()};
}

// A recording counts as complete once a duration above 0 has been written. Ascending ids above
// AboveId let a caller seal in chain order and carry on after the last id it handled.
QVector<TRecordingFile> TSealStore::UnsealedCompleteRecordings(int32_t AboveId) {
    TRows Q = FDb.Run(QStringLiteral("SELECT id, filename, filepath, format FROM recordings r "
                                     "WHERE id>:above AND duration_sec>0 AND NOT EXISTS "
                                     "(SELECT 1 FROM seals s WHERE s.recording_id=r.id) "
                                     "ORDER BY id"),
                      {{":above", AboveId}});
    QVector<TRecordingFile> Files;
    while (Q.Next())
        Files.append({Q.Value(0).toInt(), Q.Value(1).toString(), Q.Value(2).toString(),
                      StrToFormat(Q.Value(3).toString(), afWAV)});
    return Files;
}

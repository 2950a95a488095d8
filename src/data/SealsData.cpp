/*
 * Reads and writes the seals table and pairs each seal with its recording's log row, for two
 * owners. TLogData runs its statements with Run on its connection. TSealData opens a connection of
 * its own in its constructor, closes it in its destructor and runs each statement with RunOn. The
 * column lists and row readers in the anonymous namespace serve both, so a seal reads back the
 * same from either. Every read steps its query to the end before it returns.
 */
#include "data/SqlRows.h"
#include "data/uData.h"

namespace {

// The column order here is the order SealFromRow reads by index, 0 for recording_id up to 4 for
// chain; reordering the list would misread every seal.
const QString SealColumns =
    QStringLiteral("SELECT recording_id, sha256, bytes, sealed_at, chain FROM seals");

// A seal's columns joined with its recording's; the recording's are null when the log has no
// such row.
const QString SealedRecordingColumns = QStringLiteral(
    "SELECT s.recording_id, s.sha256, s.bytes, s.sealed_at, s.chain, r.filename, r.filepath, "
    "r.rec_dt FROM seals s LEFT JOIN recordings r ON r.id=s.recording_id");

TSealRow SealFromRow(const QSqlQuery& Q) {
    return {Q.value(0).toInt(), Q.value(1).toString(), Q.value(2).toLongLong(),
            ExactTimeFromText(Q.value(3).toString()), Q.value(4).toString()};
}

// Gives the first row as a seal, or none when the query yields nothing; the remaining rows are
// stepped through so that the statement has ended before the result is returned.
std::optional<TSealRow> SealFromNextRow(QSqlQuery& Q) {
    if (!NextRow(Q))
        return std::nullopt;
    const TSealRow Seal = SealFromRow(Q);
    while (NextRow(Q)) {
    }
    return Seal;
}

QVector<TSealedRecording> SealedRecordingsOf(QSqlQuery& Q) {
    QVector<TSealedRecording> Rows;
    while (NextRow(Q)) {
        const TSealRow Seal = SealFromRow(Q);
        // The recording's columns are null when the LEFT JOIN found no recording row; then Id
        // stays 0 and the three texts come out empty, so the seal of recording 12 with no log row
        // yields Recording {0, "", "", ""}.
        const bool Logged = !Q.value(7).isNull();
        Rows.append({Seal,
                     {Logged ? Seal.RecordingId : 0, Q.value(5).toString(), Q.value(6).toString(),
                      Q.value(7).toString()}});
    }
    return Rows;
}

// Bytes is bound as a 64-bit value and SealedAt as ExactTimeText, the form that ExactTimeFromText
// reads back in SealFromRow.
TStatement SealInsert(const TSealRow& Seal) {
    return {QStringLiteral("INSERT INTO seals (recording_id, sha256, bytes, sealed_at, chain) "
                           "VALUES (:id, :sha, :bytes, :at, :chain)"),
            {{QStringLiteral(":id"), Seal.RecordingId},
             {QStringLiteral(":sha"), Seal.Sha256},
             {QStringLiteral(":bytes"), QVariant::fromValue(Seal.Bytes)},
             {QStringLiteral(":at"), ExactTimeText(Seal.SealedAt)},
             {QStringLiteral(":chain"), Seal.Chain}}};
}

} // namespace

void TLogData::AddSeal(const TSealRow& Seal) {
    Run(SealInsert(Seal));
}

std::optional<TSealRow> TLogData::SealOf(int32_t RecordingId) {
    QSqlQuery Q =
        Run(SealColumns + QStringLiteral(" WHERE recording_id=:id"), {{":id", RecordingId}});
    return SealFromNextRow(Q);
}

std::optional<TSealRow> TLogData::LastSeal() {
    // Sorted by recording id descending with one row, this gives the seal with the highest id, or
    // none when the table is empty.
    QSqlQuery Q = Run(SealColumns + QStringLiteral(" ORDER BY recording_id DESC LIMIT 1"));
    return SealFromNextRow(Q);
}

QVector<TSealedRecording> TLogData::SealedRecordings() {
    QSqlQuery Q = Run(SealedRecordingColumns + QStringLiteral(" ORDER BY s.recording_id"));
    return SealedRecordingsOf(Q);
}

QVector<TRecordingFile> TLogData::UnsealedCompleteRecordings(int32_t AboveId) {
    // duration_sec>0 keeps only recordings whose length was logged, and NOT EXISTS leaves out
    // those already sealed; with AboveId 7, recordings 8 and 10 with lengths and recording 9
    // sealed yield 8, then 10.
    QSqlQuery Q = Run(QStringLiteral("SELECT id, filename, filepath, format FROM recordings r "
                                     "WHERE id>:above AND duration_sec>0 AND NOT EXISTS "
                                     "(SELECT 1 FROM seals s WHERE s.recording_id=r.id) "
                                     "ORDER BY id"),
                      {{":above", AboveId}});
    QVector<TRecordingFile> Files;
    while (NextRow(Q))
        Files.append({Q.value(0).toInt(), Q.value(1).toString(), Q.value(2).toString(),
                      StrToFormat(Q.value(3).toString(), afWAV)});
    return Files;
}

// Each TSealData takes a fresh connection name, so two instances never share a Qt connection; the
// connection waits at most BusyMilliseconds for another connection's lock.
TSealData::TSealData(const QString& DbPath)
    : FConnectionName(NextConnectionName()),
      FConn(OpenOwnConnection(FConnectionName, DbPath, BusyMilliseconds)) {}

TSealData::~TSealData() {
    CloseOwnConnection(FConn, FConnectionName);
}

// Sorted by id descending, so the first row is the newest one for FilePath; the loop below only
// drains the rest.
std::optional<TSealSubject> TSealData::LoggedRecording(const QString& FilePath) {
    // A file is never logged twice; should it be, the latest row is the one that made it.
    QSqlQuery Q = RunOn(FConn, {QStringLiteral("SELECT id, filename, filepath, rec_dt FROM "
                                               "recordings WHERE filepath=:p ORDER BY id DESC"),
                                {{QStringLiteral(":p"), FilePath}}});
    if (!NextRow(Q))
        return std::nullopt;
    const TSealSubject Recording{Q.value(0).toInt(), Q.value(1).toString(), Q.value(2).toString(),
                                 Q.value(3).toString()};
    while (NextRow(Q)) {
    }
    return Recording;
}

bool TSealData::IsSealed(int32_t RecordingId) {
    QSqlQuery Q = RunOn(FConn, {SealColumns + QStringLiteral(" WHERE recording_id=:id"),
                                {{QStringLiteral(":id"), RecordingId}}});
    return SealFromNextRow(Q).has_value();
}

void TSealData::InTransaction(const std::function<void()>& Statements) {
    RunInTransaction(FConn, Statements);
}

// Finds the nearest seal below Id: with seals for 3, 5 and 9, Id 9 gives the chain of 5 and Id 3
// gives an empty string.
QString TSealData::ChainBelow(int32_t Id) {
    QSqlQuery Q = RunOn(FConn, {SealColumns + QStringLiteral(" WHERE recording_id<:id ORDER BY "
                                                             "recording_id DESC LIMIT 1"),
                                {{QStringLiteral(":id"), Id}}});
    const std::optional<TSealRow> Below = SealFromNextRow(Q);
    return Below ? Below->Chain : QString();
}

// Ids come in ascending order, the same order as SealedRecordings, so a caller can walk the chain
// forward from Id.
QVector<TSealedRecording> TSealData::SealsAbove(int32_t Id) {
    QSqlQuery Q = RunOn(FConn, {SealedRecordingColumns + QStringLiteral(" WHERE s.recording_id>"
                                                                        ":id ORDER BY "
                                                                        "s.recording_id"),
                                {{QStringLiteral(":id"), Id}}});
    return SealedRecordingsOf(Q);
}

void TSealData::AddSeal(const TSealRow& Seal) {
    RunOn(FConn, SealInsert(Seal));
}

// An UPDATE that matches no seal changes nothing and raises no engine error, so SetChain on an
// unsealed recording does nothing.
void TSealData::SetChain(int32_t RecordingId, const QString& Chain) {
    RunOn(FConn, {QStringLiteral("UPDATE seals SET chain=:chain WHERE recording_id=:id"),
                  {{QStringLiteral(":chain"), Chain}, {QStringLiteral(":id"), RecordingId}}});
}

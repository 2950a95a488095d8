/*
 * Keeps what archiving needs in the log database: the backlog of sealed recordings without an
 * archive copy, joined with their recorded times and any retry state, the copies made, and the
 * retry schedule. A copy is stored in the same transaction that removes its retry row, so a copied
 * recording keeps no pending retry. SetArchiveRetry replaces a recording's retry row whole, and
 * MoveArchiveRetries sets every waiting try to the same moment.
 */
#include "data/ArchiveStore.h"

#include "data/StoredTime.h"

namespace {

// A null column, as the LEFT JOINs give when no row matches, yields an invalid time rather than a
// parse of empty text.
QDateTime ExactOrInvalid(const QVariant& Value) {
    return Value.isNull() ? QDateTime() : ExactTimeFromText(Value.toString());
}

} // namespace

QVector<TArchiveWork> TArchiveStore::ArchiveBacklog() {
    // Every sealed recording with no archive_copies row, lowest recording id first. The LEFT JOINs
    // keep recordings that have no recorded times or have never failed, with those columns null.
    TRows Q = FDb.Run(QStringLiteral(
        "SELECT s.recording_id, r.filepath, s.sha256, t.start_at, t.end_at, r.rec_dt, "
        "r.duration_sec, a.attempts, a.first_failed_at, a.next_try_at, a.last_error "
        "FROM seals s JOIN recordings r ON r.id = s.recording_id "
        "LEFT JOIN recording_times t ON t.recording_id = s.recording_id "
        "LEFT JOIN archive_retries a ON a.recording_id = s.recording_id "
        "WHERE NOT EXISTS (SELECT 1 FROM archive_copies c WHERE c.recording_id = s.recording_id) "
        "ORDER BY s.recording_id"));
    QVector<TArchiveWork> Backlog;
    while (Q.Next()) {
        TArchiveWork W;
        W.RecordingId = Q.Value(0).toInt();
        W.Path = Q.Value(1).toString();
        W.Sha256 = Q.Value(2).toString();
        W.Start = ExactOrInvalid(Q.Value(3));
        W.End = ExactOrInvalid(Q.Value(4));
        // A recording older than the recorded times: its logged start and length.
        if (!W.Start.isValid()) {
            W.Start = DateTimeFromText(Q.Value(5).toString());
            const int64_t Seconds = Q.Value(6).toLongLong();
            if (W.Start.isValid() && Seconds > 0)
                W.End = W.Start.addSecs(Seconds);
        }
        // A recording never tried has null retry columns, so Attempts reads as 0 and both times
        // are invalid.
        W.Attempts = Q.Value(7).toInt();
        W.FirstFailedAt = ExactOrInvalid(Q.Value(8));
        W.NextTryAt = ExactOrInvalid(Q.Value(9));
        W.LastError = Q.Value(10).toString();
        Backlog.append(W);
    }
    return Backlog;
}

void TArchiveStore::AddArchiveCopy(int32_t RecordingId, const QDateTime& At) {
    FDb.InTransaction([&] {
        // A repeated copy only moves archived_at. Deleting the retry row in the same transaction
        // clears the failure state together with it.
        FDb.Run(QStringLiteral("INSERT OR REPLACE INTO archive_copies (recording_id, archived_at) "
                               "VALUES (:id, :at)"),
                {{":id", RecordingId}, {":at", ExactTimeText(At)}});
        FDb.Run(QStringLiteral("DELETE FROM archive_retries WHERE recording_id=:id"),
                {{":id", RecordingId}});
    });
}

std::optional<QDateTime> TArchiveStore::ArchivedAt(int32_t RecordingId) {
    const QVariant At =
        FDb.Single(QStringLiteral("SELECT archived_at FROM archive_copies WHERE recording_id=:id"),
                   {{":id", RecordingId}});
    if (At.isNull())
        return std::nullopt;
    return ExactTimeFromText(At.toString());
}

void TArchiveStore::SetArchiveRetry(const TArchiveWork& Work) {
    // Replaces any earlier row for the recording, so it holds only the state of the latest failed
    // try.
    FDb.Run(QStringLiteral("INSERT OR REPLACE INTO archive_retries (recording_id, attempts, "
                           "first_failed_at, next_try_at, last_error) VALUES (:id, :n, :first, "
                           ":next, :error)"),
            {{":id", Work.RecordingId},
             {":n", Work.Attempts},
             {":first", ExactTimeText(Work.FirstFailedAt)},
             {":next", ExactTimeText(Work.NextTryAt)},
             {":error", Work.LastError}});
}

void TArchiveStore::MoveArchiveRetries(const QDateTime& At) {
    // Has no WHERE clause, so every waiting try becomes due at At.
    FDb.Run(QStringLiteral("UPDATE archive_retries SET next_try_at=:at"),
            {{":at", ExactTimeText(At)}});
}

#pragma once

#include "data/DbConnection.h"

#include <QDateTime>
#include <QString>
#include <QVector>
#include <cstdint>
#include <optional>

// A sealed recording without a copy elsewhere yet: what the archive command gets of it, and how
// its tries so far went.
struct TArchiveWork {
    int32_t RecordingId = 0;
    QString Path;
    QString Sha256;
    // Its audio on the wall clock: the recorded times, or the logged start and length when
    // there are none; End invalid when not known either.
    QDateTime Start;
    QDateTime End;
    int32_t Attempts = 0;    // tries that failed
    QDateTime FirstFailedAt; // invalid before the first failure
    QDateTime NextTryAt;     // invalid: due at once
    QString LastError;       // how the last try failed, in Dutch
};

// The copies of sealed recordings that the archive command made elsewhere, and the tries of
// those not copied yet.
class TArchiveStore {
public:
    explicit TArchiveStore(TDbConnection& Db) : FDb(Db) {}

    // Every sealed recording that has no copy elsewhere yet, the lowest id first.
    QVector<TArchiveWork> ArchiveBacklog();
    // Records that the recording RecordingId was copied elsewhere at At, and forgets its tries.
    void AddArchiveCopy(int32_t RecordingId, const QDateTime& At);
    // When the recording RecordingId was copied elsewhere; none when it was not.
    std::optional<QDateTime> ArchivedAt(int32_t RecordingId);
    // Stores how the tries of Work stand (its attempts, first failure, next try, last error).
    void SetArchiveRetry(const TArchiveWork& Work);
    // Makes every waiting try due at At.
    void MoveArchiveRetries(const QDateTime& At);

private:
    TDbConnection& FDb;
};

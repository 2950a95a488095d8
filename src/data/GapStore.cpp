/*
 * Stores the gaps without audio. Each moment is kept as exact text for reading back and as epoch
 * milliseconds for comparing. ExactTimeOrNull and EpochMsOrNull turn an invalid To into NULL,
 * which marks a gap still open until CloseGap or CloseOpenGaps ends it.
 */
#include "data/GapStore.h"

#include "data/StoredTime.h"

// InsertId gives the id of the row just added, the id CloseGap later takes.
int64_t TGapStore::LogGap(const QDateTime& From, const QDateTime& To, const QString& Cause) {
    return FDb
        .Run(QStringLiteral("INSERT INTO gaps (from_at, from_ms, to_at, to_ms, cause) VALUES "
                            "(:fa, :fm, :ta, :tm, :c)"),
             {{":fa", ExactTimeText(From)},
              {":fm", From.toMSecsSinceEpoch()},
              {":ta", ExactTimeOrNull(To)},
              {":tm", EpochMsOrNull(To)},
              {":c", Cause}})
        .InsertId();
}

void TGapStore::CloseGap(int64_t Id, const QDateTime& To) {
    FDb.Run(QStringLiteral("UPDATE gaps SET to_at=:ta, to_ms=:tm WHERE id=:id"),
            {{":ta", ExactTimeText(To)},
             {":tm", To.toMSecsSinceEpoch()},
             {":id", QVariant::fromValue(Id)}});
}

// For example, from_ms 5000 with To at 4000 gives to_ms 5000 and to_at the gap's own from_at. :tm
// and :tm2 hold one value under two names.
void TGapStore::CloseOpenGaps(const QDateTime& To) {
    // A gap never ends before it began, even when the clock was set back since.
    FDb.Run(QStringLiteral("UPDATE gaps SET to_at=CASE WHEN from_ms > :tm THEN from_at ELSE :ta "
                           "END, to_ms=MAX(from_ms, :tm2) WHERE to_ms IS NULL"),
            {{":ta", ExactTimeText(To)},
             {":tm", To.toMSecsSinceEpoch()},
             {":tm2", To.toMSecsSinceEpoch()}});
}

// An open gap has a NULL to_ms, so it matches whenever it began before To.
QVector<TGapRow> TGapStore::GapsOverlapping(const QDateTime& From, const QDateTime& To) {
    TRows Q = FDb.Run(QStringLiteral("SELECT id, from_at, to_at, cause FROM gaps WHERE from_ms < "
                                     ":to AND (to_ms IS NULL OR to_ms > :from) ORDER BY from_ms, "
                                     "id"),
                      {{":to", To.toMSecsSinceEpoch()}, {":from", From.toMSecsSinceEpoch()}});
    QVector<TGapRow> Rows;
    while (Q.Next())
        Rows.append({Q.Value(0).toLongLong(), ExactTimeFromText(Q.Value(1).toString()),
                     ExactTimeFromText(Q.Value(2).toString()), Q.Value(3).toString()});
    return Rows;
}

#pragma once

#include "data/DbConnection.h"

#include <QDateTime>
#include <QString>
#include <QVector>
#include <cstdint>

// A stretch of time without audio whose cause the recorder knew: From, until To (invalid while
// it lasts), because of Cause (a code word such as "capture" or "stopped").
struct TGapRow {
    int64_t Id = 0;
    QDateTime From;
    QDateTime To;
    QString Cause;
};

// The gaps: stretches of time without audio, with their cause.
class TGapStore {
public:
    explicit TGapStore(TDbConnection& Db) : FDb(Db) {}

    // Records a gap that began at From for Cause; To invalid while it lasts. Returns its id.
    int64_t LogGap(const QDateTime& From, const QDateTime& To, const QString& Cause);
    // Ends the gap Id at To.
    void CloseGap(int64_t Id, const QDateTime& To);
    // Ends every gap still open at To (what a run that ended without a stop left open).
    void CloseOpenGaps(const QDateTime& To);
    // Every gap that overlaps [From, To); an open one overlaps from its start on. The earliest
    // first.
    QVector<TGapRow> GapsOverlapping(const QDateTime& From, const QDateTime& To);

private:
    TDbConnection& FDb;
};

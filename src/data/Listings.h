#pragma once

#include "data/DbConnection.h"

#include <QDate>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <cstdint>

// What the recordings log window is narrowed to. From and To are local days, both included; an
// invalid date leaves that end open. Text is looked for as typed, its % and _ included, in the
// title, the persons, the preset's name and the file name, in either case (beyond A to Z: as
// long as the matched part holds such letters in one case); empty lets every row through.
struct TLogFilter {
    QDate From;
    QDate To;
    QString Text;
};

// The listings of the log windows run newest first; their first column is the row's id and
// their second its moment as stored, which together say where a row stands.
constexpr int ListingIdColumn = 0;
constexpr int ListingMomentColumn = 1;
// The headings of the listings' columns that the windows read back by name.
namespace ListingColumn {
inline const QString Moment = QStringLiteral("Datum/tijd");
inline const QString Title = QStringLiteral("Titel");
inline const QString Persons = QStringLiteral("Personen");
inline const QString Kind = QStringLiteral("Soort");
inline const QString FilePath = QStringLiteral("filepath");
inline const QString Seal = QStringLiteral("Zegel");
} // namespace ListingColumn
// What the recordings log window says of a recording's seal.
namespace ListingSealState {
inline const QString Sealed = QStringLiteral("verzegeld");
inline const QString Unsealed = QStringLiteral("niet verzegeld");
} // namespace ListingSealState

// Where a page of a listing begins: below the row with this moment and id; at the top when
// both are null.
struct TPageStart {
    QVariant Moment;
    QVariant Id;
};

// Rows of a listing, read to the end so that no statement stays open: an unfinished read
// would hold a lock that keeps other programs from writing the file.
struct TListingPage {
    QSqlRecord Columns; // the names, which the windows show as headings
    QVector<QVector<QVariant>> Rows;
};

// Where the page below Row begins.
TPageStart PageStartBelow(const QVector<QVariant>& Row);

// At most Limit recordings that Filter lets through, below After, with the column names the
// recordings log window shows as headings. A negative Limit reads to the end.
TStatement RecordingsListing(const TLogFilter& Filter, const TPageStart& After, int Limit);
// How many recordings Filter lets through.
TStatement RecordingsCount(const TLogFilter& Filter);
// At most Limit events below After, with the column names the events window shows as headings.
TStatement EventsListing(const TPageStart& After, int Limit);

// Every row of a listing statement, read to the end.
TListingPage ReadPage(TDbConnection& Db, const TStatement& Listing);
// The number a counting statement yields.
int32_t Count(TDbConnection& Db, const TStatement& Counting);

// The conditions of a statement being made, joined by AND.
struct TConditions {
    QStringList Terms;
    QVector<std::pair<QString, QVariant>> Values;

    QString Where() const {
        return Terms.isEmpty() ? QString() : QStringLiteral(" WHERE ") + Terms.join(u" AND ");
    }
};

// The conditions that narrow the recordings to what Filter lets through.
TConditions FilterConditions(const TLogFilter& Filter);
// Select, narrowed by C, ordered newest first by MomentColumn and then id, below After, at most
// Limit rows.
TStatement PageStatement(const QString& Select, const QString& MomentColumn, TConditions C,
                         const TPageStart& After, int Limit);

/*
 * Builds the SQL for the paged recordings and events listings and reads their pages.
 * FilterConditions turns a TLogFilter into terms with named values. PageStatement adds keyset
 * paging on (moment, id), newest first, with a limit. ReadPage copies each row into a page.
 * PageStartBelow takes the last row of a page as the start of the next one.
 */
#include "data/Listings.h"

#include <algorithm>

namespace {

// The LIKE pattern that finds Text anywhere, its wildcards and the escape character taken as
// they are.
QString ContainsPattern(const QString& Text) {
    // Each backslash, percent or underscore gets a backslash in front, to match ESCAPE '\\' in the
    // terms: 50%_a becomes %50\%\_a%.
    QString Pattern = QStringLiteral("%");
    for (const QChar C : Text) {
        if (C == u'\\' || C == u'%' || C == u'_')
            Pattern += u'\\';
        Pattern += C;
    }
    return Pattern + u'%';
}

// The patterns that find Text in either case. LIKE folds only A to Z, so a text with other
// cased letters is looked for in lower and in upper case.
QStringList CaseFreePatterns(const QString& Text) {
    // Only non-ASCII letters that have two cases count. For ASCII-only text one pattern is enough,
    // because LIKE already ignores case for A to Z.
    const bool OtherCased = std::any_of(Text.begin(), Text.end(), [](QChar C) {
        return C.unicode() > 0x7f && C.toLower() != C.toUpper();
    });
    if (!OtherCased)
        return {ContainsPattern(Text)};
    return {ContainsPattern(Text.toLower()), ContainsPattern(Text.toUpper())};
}

} // namespace

TConditions FilterConditions(const TLogFilter& Filter) {
    TConditions C;
    // The stored moments begin with the day as "yyyy-mm-dd", so they sort as text.
    if (Filter.From.isValid()) {
        C.Terms << QStringLiteral("rec_dt >= :from");
        C.Values.append({QStringLiteral(":from"), Filter.From.toString(Qt::ISODate)});
    }
    if (Filter.To.isValid()) {
        C.Terms << QStringLiteral("rec_dt < :to");
        // To is inclusive: the bound is the next day's text, so every moment on To's own day sorts
        // below it.
        C.Values.append({QStringLiteral(":to"), Filter.To.addDays(1).toString(Qt::ISODate)});
    }
    if (!Filter.Text.isEmpty()) {
        QStringList Matches;
        const QStringList Patterns = CaseFreePatterns(Filter.Text);
        for (const char* Column : {"title", "persons", "preset_name", "filename"})
            for (const QString& Pattern : Patterns) {
                // Numbered by the values gathered so far, so every column and pattern gets its own
                // name. For example, with From, To and two patterns, the names run from :text2 to
                // :text9.
                const QString Name = QStringLiteral(":text%1").arg(C.Values.size());
                Matches
                    << QStringLiteral("%1 LIKE %2 ESCAPE '\\'").arg(QLatin1String(Column), Name);
                C.Values.append({Name, Pattern});
            }
        C.Terms << u'(' + Matches.join(QStringLiteral(" OR ")) + u')';
    }
    return C;
}

TStatement PageStatement(const QString& Select, const QString& MomentColumn, TConditions C,
                         const TPageStart& After, int Limit) {
    // A null After.Id means the first page. Otherwise the row-value comparison keeps only rows
    // below the last one shown, in the same order, with ties on the moment broken by id. This way
    // no row repeats between pages.
    if (!After.Id.isNull()) {
        C.Terms << QStringLiteral("(%1, id) < (:after_moment, :after_id)").arg(MomentColumn);
        C.Values.append({QStringLiteral(":after_moment"), After.Moment});
        C.Values.append({QStringLiteral(":after_id"), After.Id});
    }
    C.Values.append({QStringLiteral(":limit"), Limit});
    return {Select + C.Where() +
                QStringLiteral(" ORDER BY %1 DESC, id DESC LIMIT :limit").arg(MomentColumn),
            C.Values};
}

// For a column missing from Row, Row.value gives a null QVariant. A null Id makes PageStatement
// start from the first page.
TPageStart PageStartBelow(const QVector<QVariant>& Row) {
    return {Row.value(ListingMomentColumn), Row.value(ListingIdColumn)};
}

TStatement RecordingsListing(const TLogFilter& Filter, const TPageStart& After, int Limit) {
    return PageStatement(
        QStringLiteral("SELECT id, rec_dt AS \"%1\", rec_hour AS \"Uur\", rec_number AS \"Nr\", "
                       "format AS \"Formaat\", preset_name AS \"Preset\", title AS \"%2\", "
                       "persons AS \"%3\", duration_sec AS \"Duur(s)\", filepath AS \"%4\", "
                       "CASE WHEN EXISTS (SELECT 1 FROM seals WHERE seals.recording_id="
                       "recordings.id) THEN '%5' ELSE '%6' END AS \"%7\" FROM recordings")
            .arg(ListingColumn::Moment, ListingColumn::Title, ListingColumn::Persons,
                 ListingColumn::FilePath, ListingSealState::Sealed, ListingSealState::Unsealed,
                 ListingColumn::Seal),
        QStringLiteral("rec_dt"), FilterConditions(Filter), After, Limit);
}

TStatement RecordingsCount(const TLogFilter& Filter) {
    const TConditions C = FilterConditions(Filter);
    return {QStringLiteral("SELECT COUNT(*) FROM recordings") + C.Where(), C.Values};
}

TStatement EventsListing(const TPageStart& After, int Limit) {
    return PageStatement(
        QStringLiteral("SELECT id, event_dt AS \"%1\", event AS \"Gebeurtenis\", kind AS \"%2\", "
                       "text AS \"Omschrijving\", filepath AS \"Bestand\" FROM events")
            .arg(ListingColumn::Moment, ListingColumn::Kind),
        QStringLiteral("event_dt"), {}, After, Limit);
}

// The columns come from the result's record, so the page keeps the listing's aliases as its
// headers.
TListingPage ReadPage(TDbConnection& Db, const TStatement& Listing) {
    TRows Q = Db.Run(Listing);
    TListingPage Page{Q.Query().record(), {}};
    const int Columns = Page.Columns.count();
    while (Q.Next()) {
        QVector<QVariant> Row(Columns);
        for (int Col = 0; Col < Columns; ++Col)
            Row[Col] = Q.Value(Col);
        Page.Rows.append(std::move(Row));
    }
    return Page;
}

// A statement that yields no row gives a null QVariant, which counts as 0.
int32_t Count(TDbConnection& Db, const TStatement& Counting) {
    return Db.Single(Counting).toInt();
}

/*
 * Reads logged recordings as the web page shows them, either a filtered page of them or a single
 * one by id, with RowFromQuery turning each row into a TRecordingRow. RowColumns joins each
 * recording with its times and its seal. Both joins are LEFT, so a recording that has neither
 * still comes through, with those columns null. Each query is read to its end before the function
 * returns.
 */
#include "data/SqlRows.h"
#include "data/uData.h"

namespace {

// A recording beside its times and its seal, as RowFromQuery reads them.
const QString RowColumns = QStringLiteral(
    "SELECT id, rec_dt, preset_name, format, filename, filepath, title, persons, duration_sec, "
    "t.start_at, t.end_at, s.sha256 FROM recordings "
    "LEFT JOIN recording_times t ON t.recording_id = recordings.id "
    "LEFT JOIN seals s ON s.recording_id = recordings.id");

TRecordingRow RowFromQuery(const QSqlQuery& Q) {
    TRecordingRow Row;
    Row.Id = Q.value(0).toInt();
    Row.StoredAt = Q.value(1).toString();
    Row.PresetName = Q.value(2).toString();
    Row.Format = Q.value(3).toString();
    Row.FileName = Q.value(4).toString();
    Row.FilePath = Q.value(5).toString();
    Row.Title = Q.value(6).toString();
    Row.Persons = Q.value(7).toString();
    Row.DurationSeconds = Q.value(8).toInt();
    // A recording with no times row gives null start and end columns here, and these come through
    // as empty text.
    Row.Start = ExactTimeFromText(Q.value(9).toString());
    Row.End = ExactTimeFromText(Q.value(10).toString());
    Row.Sha256 = Q.value(11).toString();
    return Row;
}

} // namespace

QVector<TRecordingRow> TLogData::FindRecordings(const TLogFilter& Filter, const TPageStart& After,
                                                int Limit) {
    QSqlQuery Q = Run(PageStatement(RowColumns, QStringLiteral("rec_dt"), FilterConditions(Filter),
                                    After, Limit));
    QVector<TRecordingRow> Rows;
    while (NextRow(Q))
        Rows.append(RowFromQuery(Q));
    return Rows;
}

std::optional<TRecordingRow> TLogData::RecordingRow(int32_t Id) {
    QSqlQuery Q = Run(RowColumns + QStringLiteral(" WHERE id=:id"), {{":id", Id}});
    if (!NextRow(Q))
        return std::nullopt;
    const TRecordingRow Row = RowFromQuery(Q);
    while (NextRow(Q)) {
    }
    return Row;
}

/*
 * Reads the id, file name, path and format of one logged recording by id, draining the query to
 * its end before it returns.
 */
#include "data/SqlRows.h"
#include "data/uData.h"

std::optional<TRecordingFile> TLogData::RecordingFile(int32_t Id) {
    QSqlQuery Q =
        Run(QStringLiteral("SELECT id, filename, filepath, format FROM recordings WHERE id=:id"),
            {{":id", Id}});
    if (!NextRow(Q))
        return std::nullopt;
    TRecordingFile File{Q.value(0).toInt(), Q.value(1).toString(), Q.value(2).toString(),
                        StrToFormat(Q.value(3).toString(), afWAV)};
    while (NextRow(Q)) {
    }
    return File;
}

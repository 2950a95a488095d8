#include "data/SqlRows.h"
#include "data/uData.h"

namespace {

const QString SealColumns =
    QStringLiteral("SELECT recording_id, sha256, bytes, sealed_at, chain FROM seals");

std::optional<TSealRow> SealFromNextRow(QSqlQuery& Q) {
    if (!NextRow(Q))
        return std::nullopt;
    TSealRow Seal{Q.value(0).toInt(), Q.value(1).toString(), Q.value(2).toLongLong(),
                  ExactTimeFromText(Q.value(3).toString()), Q.value(4).toString()};
    while (NextRow(Q)) {
    }
    return Seal;
}

} // namespace

void TLogData::AddSeal(const TSealRow& Seal) {
    Run(QStringLiteral("INSERT INTO seals (recording_id, sha256, bytes, sealed_at, chain) VALUES "
                       "(:id, :sha, :bytes, :at, :chain)"),
        {{":id", Seal.RecordingId},
         {":sha", Seal.Sha256},
         {":bytes", QVariant::fromValue(Seal.Bytes)},
         {":at", ExactTimeText(Seal.SealedAt)},
         {":chain", Seal.Chain}});
}

std::optional<TSealRow> TLogData::SealOf(int32_t RecordingId) {
    QSqlQuery Q =
        Run(SealColumns + QStringLiteral(" WHERE recording_id=:id"), {{":id", RecordingId}});
    return SealFromNextRow(Q);
}

std::optional<TSealRow> TLogData::LastSeal() {
    QSqlQuery Q = Run(SealColumns + QStringLiteral(" ORDER BY recording_id DESC LIMIT 1"));
    return SealFromNextRow(Q);
}

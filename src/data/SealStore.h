#pragma once

#include "data/DbConnection.h"
#include "data/RecordingStore.h"

#include <QDateTime>
#include <QString>
#include <QVector>
#include <cstdint>
#include <optional>

// The seal of a complete recording file: Sha256 and Bytes of its content as sealed at SealedAt,
// and Chain, the link that ties this seal to every seal before it (see control/Seal.h).
struct TSealRow {
    int32_t RecordingId = 0;
    QString Sha256;
    int64_t Bytes = 0;
    QDateTime SealedAt;
    QString Chain;
};

// A logged recording as its seal's link names it: the file's name and path, and the start as the
// log stores it (rec_dt). All empty when the log has no such recording.
struct TSealSubject {
    int32_t Id = 0;
    QString FileName;
    QString FilePath;
    QString StartText;
};

// A seal with the recording it seals.
struct TSealedRecording {
    TSealRow Seal;
    TSealSubject Recording;
};

// The seals of the complete recording files, a chain in the order of the recording ids.
class TSealStore {
public:
    explicit TSealStore(TDbConnection& Db) : FDb(Db) {}

    // Stores a seal; a recording is sealed once, so a second seal for it throws.
    void AddSeal(const TSealRow& Seal);
    void SetChain(int32_t RecordingId, const QString& Chain);
    // The seal of the recording RecordingId; none when it is not sealed.
    std::optional<TSealRow> SealOf(int32_t RecordingId);
    bool IsSealed(int32_t RecordingId) { return SealOf(RecordingId).has_value(); }
    // The seal of the highest recording id, the end of the chain; none before the first seal.
    std::optional<TSealRow> LastSeal();
    // The chain of the seal of the highest recording id below Id; empty when there is none.
    QString ChainBelow(int32_t Id);
    // Every seal with its recording, the lowest recording id first: the order of the chain.
    QVector<TSealedRecording> SealedRecordings();
    // The seals of the recording ids above Id with their recordings, the lowest id first.
    QVector<TSealedRecording> SealsAbove(int32_t Id);
    // The recording that logged the file FilePath; none when no row names it (yet).
    std::optional<TSealSubject> LoggedRecording(const QString& FilePath);
    // The recordings above the id AboveId whose length is logged and that have no seal, the
    // lowest id first.
    QVector<TRecordingFile> UnsealedCompleteRecordings(int32_t AboveId);

private:
    TDbConnection& FDb;
};

#pragma once

#include "base/uTypes.h"
#include "data/AccountStore.h"
#include "data/ArchiveStore.h"
#include "data/DbConnection.h"
#include "data/EventStore.h"
#include "data/GapStore.h"
#include "data/Listings.h"
#include "data/RecordingStore.h"
#include "data/ScheduleStore.h"
#include "data/SealStore.h"
#include "data/StoredTime.h"

#include <QDateTime>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QVector>
#include <cstdint>
#include <optional>

// The database with the presets, the weekly schedule and the recordings log: one connection
// and the stores of each table family on it. The run's own (made, with its tables and default
// presets, when missing) lives on the thread of the session; a thread of its own opens a second
// one to the database that exists. Each is used only on the thread that opened it. Every
// operation throws EDatabaseError on an engine error; nothing is caught here.
class TLogData {
public:
    // How a database is opened: as the run's own, made with its folder when missing, its tables
    // created and the two default presets seeded into an empty preset table; or as a second
    // connection, for a thread of its own, to a database that exists: nothing is made, seeded
    // or changed, and a missing file is an error.
    enum class TOpen { CreateAndSeed, Existing };
    explicit TLogData(const QString& DbPath, TOpen Mode = TOpen::CreateAndSeed);
    TLogData(const TLogData&) = delete;
    TLogData& operator=(const TLogData&) = delete;

    // The open connection, for callers that run their own statements. Never close it.
    QSqlDatabase Connection() const { return FDb.Handle(); }
    TDbConnection& Db() { return FDb; }
    void SetBusyTimeout(int Milliseconds) { FDb.SetBusyTimeout(Milliseconds); }

    TScheduleStore& Schedule() { return FSchedule; }
    TRecordingStore& Recordings() { return FRecordings; }
    TGapStore& Gaps() { return FGaps; }
    TSealStore& Seals() { return FSeals; }
    TEventStore& Events() { return FEvents; }
    TArchiveStore& Archive() { return FArchive; }
    TAccountStore& Accounts() { return FAccounts; }

    // What the stores do, by the names the run's callers know.
    void LoadPresets(TPresetList& List) { FSchedule.LoadPresets(List); }
    int32_t AddPreset(const TPreset& P) { return FSchedule.AddPreset(P); }
    void UpdatePreset(const TPreset& P) { FSchedule.UpdatePreset(P); }
    void DeletePreset(int32_t Id) { FSchedule.DeletePreset(Id); }
    void MovePreset(int32_t Id, int32_t Direction) { FSchedule.MovePreset(Id, Direction); }
    bool GetPreset(int32_t Id, TPreset& P) { return FSchedule.GetPreset(Id, P); }
    int32_t GetSchedulePreset(int32_t Day, int32_t Hour) {
        return FSchedule.GetSchedulePreset(Day, Hour);
    }
    void SetSchedulePreset(int32_t Day, int32_t Hour, int32_t PresetId) {
        FSchedule.SetSchedulePreset(Day, Hour, PresetId);
    }

    int32_t LogRecording(const TPreset& P, const QDateTime& StartedAt, int32_t RecNumber,
                         const QString& FileName, const QString& FilePath) {
        return FRecordings.LogRecording(P, StartedAt, RecNumber, FileName, FilePath);
    }
    void UpdateRecordingMeta(int32_t Id, const QString& Title, const QString& Persons) {
        FRecordings.UpdateRecordingMeta(Id, Title, Persons);
    }
    void SetRecordingDuration(int32_t Id, int32_t Seconds) {
        FRecordings.SetRecordingDuration(Id, Seconds);
    }
    bool IsLogged(const QString& FilePath) { return FRecordings.IsLogged(FilePath); }
    int32_t CountRecordingsInHour(const QDateTime& Moment) {
        return FRecordings.CountRecordingsInHour(Moment);
    }
    QVector<TLoggedFile> LoggedFilesOldestFirst() { return FRecordings.LoggedFilesOldestFirst(); }
    QVector<TUnfinishedRecording> UnfinishedRecordings() {
        return FRecordings.UnfinishedRecordings();
    }
    std::optional<TRecordingFile> RecordingFile(int32_t Id) {
        return FRecordings.RecordingFile(Id);
    }
    QVector<TRecordingRow> FindRecordings(const TLogFilter& Filter, const TPageStart& After,
                                          int Limit) {
        return FRecordings.FindRecordings(Filter, After, Limit);
    }
    std::optional<TRecordingRow> RecordingRow(int32_t Id) { return FRecordings.RecordingRow(Id); }
    void SetAudioTimes(const TAudioTimes& Times) { FRecordings.SetAudioTimes(Times); }
    QVector<TAudioTimes> AudioTimesOverlapping(const QDateTime& From, const QDateTime& To) {
        return FRecordings.AudioTimesOverlapping(From, To);
    }
    QVector<TAudioTimes> AudioTimesWithoutEnd() { return FRecordings.AudioTimesWithoutEnd(); }

    int64_t LogGap(const QDateTime& From, const QDateTime& To, const QString& Cause) {
        return FGaps.LogGap(From, To, Cause);
    }
    void CloseGap(int64_t Id, const QDateTime& To) { FGaps.CloseGap(Id, To); }
    void CloseOpenGaps(const QDateTime& To) { FGaps.CloseOpenGaps(To); }
    QVector<TGapRow> GapsOverlapping(const QDateTime& From, const QDateTime& To) {
        return FGaps.GapsOverlapping(From, To);
    }

    void AddSeal(const TSealRow& Seal) { FSeals.AddSeal(Seal); }
    std::optional<TSealRow> SealOf(int32_t RecordingId) { return FSeals.SealOf(RecordingId); }
    std::optional<TSealRow> LastSeal() { return FSeals.LastSeal(); }
    QVector<TSealedRecording> SealedRecordings() { return FSeals.SealedRecordings(); }
    QVector<TRecordingFile> UnsealedCompleteRecordings(int32_t AboveId) {
        return FSeals.UnsealedCompleteRecordings(AboveId);
    }

    // Adds a row to the events log; FilePath names the recording (empty when none).
    void LogEvent(const QDateTime& At, TEventWord Event, const QString& Kind, const QString& Text,
                  const QString& FilePath = QString()) {
        FEvents.Write({At, Event, Kind, Text, FilePath});
    }
    QSet<QString> EventFilePaths(TEventWord Event, const QString& Kind) {
        return FEvents.FilePaths(Event, Kind);
    }

    QVector<TArchiveWork> ArchiveBacklog() { return FArchive.ArchiveBacklog(); }
    void AddArchiveCopy(int32_t RecordingId, const QDateTime& At) {
        FArchive.AddArchiveCopy(RecordingId, At);
    }
    std::optional<QDateTime> ArchivedAt(int32_t RecordingId) {
        return FArchive.ArchivedAt(RecordingId);
    }
    void SetArchiveRetry(const TArchiveWork& Work) { FArchive.SetArchiveRetry(Work); }
    void MoveArchiveRetries(const QDateTime& At) { FArchive.MoveArchiveRetries(At); }

    bool AddUser(const TUserRow& User, const TEventRow& Event) {
        return FAccounts.AddUser(User, Event);
    }
    bool RemoveUser(const QString& Name, const TEventRow& Event) {
        return FAccounts.RemoveUser(Name, Event);
    }
    QVector<TUserRow> Users() { return FAccounts.Users(); }

    // Every row of a listing statement, read to the end.
    TListingPage ReadPage(const TStatement& Listing) { return ::ReadPage(FDb, Listing); }
    // The number a counting statement yields.
    int32_t Count(const TStatement& Counting) { return ::Count(FDb, Counting); }

private:
    TDbConnection FDb;
    TScheduleStore FSchedule{FDb};
    TRecordingStore FRecordings{FDb};
    TGapStore FGaps{FDb};
    TSealStore FSeals{FDb};
    TEventStore FEvents{FDb};
    TArchiveStore FArchive{FDb};
    TAccountStore FAccounts{FDb, FEvents};
};

// Statements of one scope wait for another connection's lock at most Milliseconds (Unchanged:
// as the connection's own setting says); the setting is restored at the end of the scope.
class TBusyWait {
public:
    static constexpr int Unchanged = -1;
    TBusyWait(TLogData& Data, int Milliseconds);
    ~TBusyWait();
    TBusyWait(const TBusyWait&) = delete;
    TBusyWait& operator=(const TBusyWait&) = delete;

private:
    TDbConnection& FDb;
    bool FChanged;
};

// The open database Data points to; throws EDatabaseError "Er is geen database geopend." when
// it points to none.
TLogData& RequireDatabase(TLogData* Data);

#pragma once

#include "base/uTypes.h"
#include "data/DbConnection.h"
#include "data/Listings.h"

#include <QDateTime>
#include <QString>
#include <QVector>
#include <cstdint>
#include <optional>

// A logged recording whose duration was never written: its run ended without a stop.
struct TUnfinishedRecording {
    int32_t Id = 0;
    QString Path;
    TAudioFormat Format = afWAV;
};

// A logged recording as the retention rules see it.
struct TLoggedFile {
    int32_t Id = 0;
    QDateTime StartedAt; // local time; invalid when the row's time cannot be read
    QString Path;
    bool Annotated = false;  // it has a title or persons
    QString StoredAt;        // the row's time as stored, where the next page of the log begins
    bool AwaitsCopy = false; // sealed, and the archive command has not copied it elsewhere yet
};

// A recording's audio on the wall clock, to the millisecond: from the moment its first frame
// entered the source to the moment after its last frame, each with the offset from UTC then in
// force, so that the autumn hour the clock shows twice stays two distinct hours.
struct TAudioTimes {
    int32_t RecordingId = 0;
    QDateTime Start;
    QDateTime End; // invalid while it records
    int64_t Frames = 0;
    int32_t SampleRate = 0;
    // How much faster (positive) or slower the sound card ran than the wall clock over the file,
    // in parts per million; none when the file was too short to tell or the end is estimated.
    std::optional<double> DriftPpm;
    // The kernel's time status at the start: whether the clock was synchronised, and the most
    // it may be off in microseconds; none when it could not be read.
    std::optional<bool> ClockSynced;
    std::optional<int64_t> ClockMaxErrorMicroseconds;
    // The end was worked out afterwards (a repair after a run that ended without a stop).
    bool EndEstimated = false;
};

// The file a logged recording names, and its format.
struct TRecordingFile {
    int32_t Id = 0;
    QString FileName;
    QString Path;
    TAudioFormat Format = afWAV;
};

// A logged recording as the web page shows it: its row, the exact times of its audio when they
// were written, and its seal's hash when it is sealed.
struct TRecordingRow {
    int32_t Id = 0;
    QString StoredAt; // the row's time as stored, where the next page of a listing begins
    QString PresetName;
    QString Format;
    QString FileName;
    QString FilePath;
    QString Title;
    QString Persons;
    int32_t DurationSeconds = 0;
    QDateTime Start; // invalid when not written
    QDateTime End;   // invalid when not written or while it records
    QString Sha256;  // empty when not sealed
};

// The recordings log and the wall-clock times of each recording's audio.
class TRecordingStore {
public:
    explicit TRecordingStore(TDbConnection& Db) : FDb(Db) {}

    int32_t LogRecording(const TPreset& P, const QDateTime& StartedAt, int32_t RecNumber,
                         const QString& FileName, const QString& FilePath);
    void UpdateRecordingMeta(int32_t Id, const QString& Title, const QString& Persons);
    void SetRecordingDuration(int32_t Id, int32_t Seconds);
    // Whether a logged recording names the file FilePath.
    bool IsLogged(const QString& FilePath);
    // How many recordings are logged for the local date and hour of Moment.
    int32_t CountRecordingsInHour(const QDateTime& Moment);
    // Every logged recording, the oldest first.
    QVector<TLoggedFile> LoggedFilesOldestFirst();
    // At most Limit logged recordings below After in the order of the log (from the first when
    // After is null), the oldest first; when Before is valid, none that started after the hour
    // of Before.
    QVector<TLoggedFile> LoggedFilesAfter(const TPageStart& After, const QDateTime& Before,
                                          int Limit);
    // Every logged recording whose duration is still 0.
    QVector<TUnfinishedRecording> UnfinishedRecordings();
    // The file of the recording Id; none when the log has no such recording.
    std::optional<TRecordingFile> RecordingFile(int32_t Id);
    // At most Limit recordings that Filter lets through, below After, newest first, as the web
    // page shows them.
    QVector<TRecordingRow> FindRecordings(const TLogFilter& Filter, const TPageStart& After,
                                          int Limit);
    // The recording Id as the web page shows it; none when the log has no such recording.
    std::optional<TRecordingRow> RecordingRow(int32_t Id);

    // Writes the wall-clock times of a recording (a row of its own, replaced when written
    // again).
    void SetAudioTimes(const TAudioTimes& Times);
    // The times of every recording whose audio overlaps [From, To); a recording still running
    // (no end) overlaps from its start on. The earliest start first.
    QVector<TAudioTimes> AudioTimesOverlapping(const QDateTime& From, const QDateTime& To);
    // The times of the recordings whose end is not written, the earliest start first.
    QVector<TAudioTimes> AudioTimesWithoutEnd();

private:
    TDbConnection& FDb;
};

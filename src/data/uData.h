#pragma once

#include "base/uTypes.h"

#include <QDateTime>
#include <QLocale>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <QVector>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

// An error of the database engine; what() is the engine's message (UTF-8).
class EDatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The engine gave up waiting for a lock another connection holds (SQLITE_BUSY, SQLITE_LOCKED):
// the same statement may well succeed a moment later.
class EDatabaseBusy : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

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

// A row for the events log.
struct TEventRow {
    QDateTime At;
    QString Event;
    QString Kind;
    QString Text;
    QString FilePath;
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

// A stretch of time without audio whose cause the recorder knew: From, until To (invalid while
// it lasts), because of Cause (a code word such as "capture" or "stopped").
struct TGapRow {
    int64_t Id = 0;
    QDateTime From;
    QDateTime To;
    QString Cause;
};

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

// A sealed recording without a copy elsewhere yet: what the archive command gets of it, and how
// its tries so far went.
struct TArchiveWork {
    int32_t RecordingId = 0;
    QString Path;
    QString Sha256;
    // Its audio on the wall clock: the recorded times, or the logged start and length when
    // there are none; End invalid when not known either.
    QDateTime Start;
    QDateTime End;
    int32_t Attempts = 0;    // tries that failed
    QDateTime FirstFailedAt; // invalid before the first failure
    QDateTime NextTryAt;     // invalid: due at once
    QString LastError;       // how the last try failed, in Dutch
};

// An account of the web page. Name is unique in either case (A to Z) and kept as typed; Role is
// the code word of its role; PasswordHash the text the password hashing made, never the
// password. LastLoginAt is invalid before the first sign-in.
struct TUserRow {
    QString Name;
    QString Role;
    QString PasswordHash;
    QDateTime CreatedAt;
    QDateTime LastLoginAt;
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

// A statement with its named values.
struct TStatement {
    QString Sql;
    QVector<std::pair<QString, QVariant>> Values;
};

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

// The one object that owns the connection to the SQLite database with the presets, the
// weekly schedule and the recordings log. Used on the user-interface thread only. Every
// operation throws EDatabaseError on an engine error; nothing is caught here.
class TLogData {
public:
    // How a database is opened: as the run's own, made with its folder when missing, its tables
    // created and the two default presets seeded into an empty preset table; or as a second
    // connection, for a thread of its own, to a database that exists: nothing is made, seeded
    // or changed, and a missing file is an error.
    enum class TOpen { CreateAndSeed, Existing };
    explicit TLogData(const QString& DbPath, TOpen Mode = TOpen::CreateAndSeed);
    ~TLogData();
    TLogData(const TLogData&) = delete;
    TLogData& operator=(const TLogData&) = delete;

    // The open connection, for callers that run their own statements. Never close it.
    QSqlDatabase Connection() const;
    // How long a statement waits for another connection's lock before it fails.
    static constexpr int BusyTimeoutMilliseconds = 5000;
    void SetBusyTimeout(int Milliseconds);

    void LoadPresets(TPresetList& List);
    int32_t AddPreset(const TPreset& P);
    void UpdatePreset(const TPreset& P);
    void DeletePreset(int32_t Id);
    void MovePreset(int32_t Id, int32_t Direction);
    bool GetPreset(int32_t Id, TPreset& P);

    int32_t GetSchedulePreset(int32_t Day, int32_t Hour);
    void SetSchedulePreset(int32_t Day, int32_t Hour, int32_t PresetId);

    int32_t LogRecording(const TPreset& P, const QDateTime& StartedAt, int32_t RecNumber,
                         const QString& FileName, const QString& FilePath);
    void UpdateRecordingMeta(int32_t Id, const QString& Title, const QString& Persons);
    void SetRecordingDuration(int32_t Id, int32_t Seconds);
    // Adds a row to the events log: trouble that began or ended, a report of an hour that ended
    // incomplete, a step of the clock, an alert command that ran, a repair at start-up. Event
    // says which ("begin", "einde", "melding", "stap", "opdracht", "herstel"), Kind what it
    // concerns, FilePath the recording (empty when none).
    void LogEvent(const QDateTime& At, const QString& Event, const QString& Kind,
                  const QString& Text, const QString& FilePath = QString());
    // Whether a logged recording names the file FilePath.
    bool IsLogged(const QString& FilePath);
    // How many recordings are logged for the local date and hour of Moment.
    int32_t CountRecordingsInHour(const QDateTime& Moment);
    // Every logged recording, the oldest first.
    QVector<TLoggedFile> LoggedFilesOldestFirst();
    // Every logged recording whose duration is still 0.
    QVector<TUnfinishedRecording> UnfinishedRecordings();
    // Writes the wall-clock times of a recording (a row of its own, replaced when written
    // again).
    void SetAudioTimes(const TAudioTimes& Times);
    // The times of every recording whose audio overlaps [From, To); a recording still running
    // (no end) overlaps from its start on. The earliest start first.
    QVector<TAudioTimes> AudioTimesOverlapping(const QDateTime& From, const QDateTime& To);
    // The times of the recordings whose end is not written, the earliest start first.
    QVector<TAudioTimes> AudioTimesWithoutEnd();
    // Records a gap that began at From for Cause; To invalid while it lasts. Returns its id.
    int64_t LogGap(const QDateTime& From, const QDateTime& To, const QString& Cause);
    // Ends the gap Id at To.
    void CloseGap(int64_t Id, const QDateTime& To);
    // Ends every gap still open at To (what a run that ended without a stop left open).
    void CloseOpenGaps(const QDateTime& To);
    // Every gap that overlaps [From, To); an open one overlaps from its start on. The earliest
    // first.
    QVector<TGapRow> GapsOverlapping(const QDateTime& From, const QDateTime& To);
    // The file of the recording Id; none when the log has no such recording.
    std::optional<TRecordingFile> RecordingFile(int32_t Id);
    // Stores a seal; a recording is sealed once, so a second seal for it throws.
    void AddSeal(const TSealRow& Seal);
    // The seal of the recording RecordingId; none when it is not sealed.
    std::optional<TSealRow> SealOf(int32_t RecordingId);
    // The seal of the highest recording id, the end of the chain; none before the first seal.
    std::optional<TSealRow> LastSeal();
    // Every seal with its recording, the lowest recording id first: the order of the chain.
    QVector<TSealedRecording> SealedRecordings();
    // The recordings above the id AboveId whose length is logged and that have no seal, the
    // lowest id first.
    QVector<TRecordingFile> UnsealedCompleteRecordings(int32_t AboveId);
    // The files the events of the word Event and the kind Kind name.
    QSet<QString> EventFilePaths(const QString& Event, const QString& Kind);
    // Every sealed recording that has no copy elsewhere yet, the lowest id first.
    QVector<TArchiveWork> ArchiveBacklog();
    // Records that the recording RecordingId was copied elsewhere at At, and forgets its tries.
    void AddArchiveCopy(int32_t RecordingId, const QDateTime& At);
    // When the recording RecordingId was copied elsewhere; none when it was not.
    std::optional<QDateTime> ArchivedAt(int32_t RecordingId);
    // Stores how the tries of Work stand (its attempts, first failure, next try, last error).
    void SetArchiveRetry(const TArchiveWork& Work);
    // Makes every waiting try due at At.
    void MoveArchiveRetries(const QDateTime& At);
    // Adds the account User and Event, which tells of it, in one transaction; false, and
    // nothing stored, when an account of that name exists in either case.
    bool AddUser(const TUserRow& User, const TEventRow& Event);
    // Removes the account Name (in either case) and adds Event, in one transaction; false, and
    // nothing stored, when there is no such account.
    bool RemoveUser(const QString& Name, const TEventRow& Event);
    // Every account, ordered by name in either case.
    QVector<TUserRow> Users();
    // At most Limit recordings that Filter lets through, below After, newest first, as the web
    // page shows them.
    QVector<TRecordingRow> FindRecordings(const TLogFilter& Filter, const TPageStart& After,
                                          int Limit);
    // The recording Id as the web page shows it; none when the log has no such recording.
    std::optional<TRecordingRow> RecordingRow(int32_t Id);
    // Every row of a listing statement, read to the end.
    TListingPage ReadPage(const TStatement& Listing);
    // The number a counting statement yields.
    int32_t Count(const TStatement& Counting);

private:
    // A prepared statement with its named values bound, executed; throws on an engine error.
    QSqlQuery Run(const QString& Sql,
                  std::initializer_list<std::pair<const char*, QVariant>> Values = {});
    QSqlQuery Run(const TStatement& Statement);
    // The first column of the statement's first row; a null QVariant when it yields none.
    QVariant Single(const QString& Sql,
                    std::initializer_list<std::pair<const char*, QVariant>> Values = {});
    void CreateSchema();
    void SeedDefaultPresets();
    void Close();

    QString FConnectionName;
    QSqlDatabase FConn;
};

// Statements of one scope wait for another connection's lock at most Milliseconds (Unchanged:
// as the database's own setting says); the setting is restored at the end of the scope.
class TBusyWait {
public:
    static constexpr int Unchanged = -1;
    TBusyWait(TLogData& Data, int Milliseconds);
    ~TBusyWait();
    TBusyWait(const TBusyWait&) = delete;
    TBusyWait& operator=(const TBusyWait&) = delete;

private:
    TLogData& FData;
    bool FChanged;
};

// A connection of its own to the database file at DbPath, for the retention rules on their own
// thread: it reads the logged recordings oldest first a page at a time and adds the events of a
// run a batch at a time. Used only on the thread that opened it. A lock held by another
// connection is waited for BusyMilliseconds at most; every operation throws EDatabaseError on
// an engine error.
class TRetentionData {
public:
    static constexpr int BusyMilliseconds = 2000;

    explicit TRetentionData(const QString& DbPath);
    ~TRetentionData();
    TRetentionData(const TRetentionData&) = delete;
    TRetentionData& operator=(const TRetentionData&) = delete;

    // At most Limit logged recordings below After in the order of the log (from the first when
    // After is null), the oldest first; when Before is valid, none that started after the hour
    // of Before.
    QVector<TLoggedFile> LoggedFilesAfter(const TPageStart& After, const QDateTime& Before,
                                          int Limit);
    // Adds Rows to the events log in one transaction: all of them or none.
    void LogEvents(const QVector<TEventRow>& Rows);

private:
    QString FConnectionName;
    QSqlDatabase FConn;
};

// A connection of its own to the database file at DbPath, for signing in to the web page from a
// request thread: it finds accounts and notes when they signed in. Used only on the thread that
// opened it. A lock held by another connection is waited for BusyMilliseconds at most; every
// operation throws EDatabaseError on an engine error.
class TAccountData {
public:
    static constexpr int BusyMilliseconds = 2000;

    explicit TAccountData(const QString& DbPath);
    ~TAccountData();
    TAccountData(const TAccountData&) = delete;
    TAccountData& operator=(const TAccountData&) = delete;

    // The account Name, in either case; none when there is no such account.
    std::optional<TUserRow> FindUser(const QString& Name);
    // Notes At as the last sign-in of the account Name (in either case).
    void SetLastLogin(const QString& Name, const QDateTime& At);

private:
    QString FConnectionName;
    QSqlDatabase FConn;
};

// A connection of its own to the database file at DbPath, for sealing recording files on the
// sealer's thread: it finds the recording a file belongs to and adds seals to the chain. Used
// only on the thread that opened it. A lock held by another connection is waited for
// BusyMilliseconds at most; every operation throws EDatabaseError on an engine error.
class TSealData {
public:
    static constexpr int BusyMilliseconds = 2000;

    explicit TSealData(const QString& DbPath);
    ~TSealData();
    TSealData(const TSealData&) = delete;
    TSealData& operator=(const TSealData&) = delete;

    // The recording that logged the file FilePath; none when no row names it (yet).
    std::optional<TSealSubject> LoggedRecording(const QString& FilePath);
    bool IsSealed(int32_t RecordingId);
    // Runs Statements in one transaction: all of them or none.
    void InTransaction(const std::function<void()>& Statements);
    // The chain of the seal of the highest recording id below Id; empty when there is none.
    QString ChainBelow(int32_t Id);
    // The seals of the recording ids above Id with their recordings, the lowest id first.
    QVector<TSealedRecording> SealsAbove(int32_t Id);
    void AddSeal(const TSealRow& Seal);
    void SetChain(int32_t RecordingId, const QString& Chain);

private:
    QString FConnectionName;
    QSqlDatabase FConn;
};

// The version of the SQLite library the database driver has loaded.
QString SqliteVersion();

// The operator's text for an engine error: the common SQLite result codes (Code, as the
// driver gives it) in Dutch; any other error as "databasefout" with the engine's own English
// text in brackets, so that nothing is hidden.
QString EngineErrorText(const QString& Code, const QString& EngineText);
// Throws EngineErrorText of the error as EDatabaseError; the driver's text stands in for the
// engine's where the engine said nothing (for example when the SQLite driver of Qt is missing).
[[noreturn]] void RaiseEngineError(const QSqlError& Error);

// The open database Data points to; throws EDatabaseError "Er is geen database geopend." when
// it points to none.
TLogData& RequireDatabase(TLogData* Data);

// A moment as the times tables store it: ISO 8601 with milliseconds and the offset from UTC,
// "2026-03-05T14:00:00.000+01:00"; and back (invalid for any other text).
QString ExactTimeText(const QDateTime& Moment);
QDateTime ExactTimeFromText(const QString& Text);

// "yyyy-mm-dd hh:nn:ss" and "yyyy-mm-dd" of a moment in local time, as the log stores them;
// each ':' is the regional time separator (TimeSeparator).
QString DateTimeText(const QDateTime& Moment);
QString DateText(const QDateTime& Moment);
// The local moment a DateTimeText names, whatever separators it has; invalid when it names
// none.
QDateTime DateTimeFromText(const QString& Text);

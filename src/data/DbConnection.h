#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <unordered_map>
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

// The operator's text for an engine error: the common SQLite result codes (Code, as the
// driver gives it) in Dutch; any other error as "databasefout" with the engine's own English
// text in brackets, so that nothing is hidden.
QString EngineErrorText(const QString& Code, const QString& EngineText);
// Throws EngineErrorText of the error as EDatabaseError, as EDatabaseBusy when a lock held it up;
// the driver's text stands in for the engine's where the engine said nothing (for example when the
// SQLite driver of Qt is missing).
[[noreturn]] void RaiseEngineError(const QSqlError& Error);

// The version of the SQLite library the database driver has loaded.
QString SqliteVersion();

// A statement with its named values.
struct TStatement {
    QString Sql;
    QVector<std::pair<QString, QVariant>> Values;
};

// Named values of a statement written in place.
using TValues = std::initializer_list<std::pair<const char*, QVariant>>;

// The rows of one run of a prepared statement, read in order. The statement is reset when this
// goes, so that a read left unfinished holds no lock that keeps other programs from writing.
// Valid until the connection runs the same statement again.
class TRows {
public:
    explicit TRows(QSqlQuery& Query) : FQuery(&Query) {}
    ~TRows();
    TRows(TRows&& Other) noexcept : FQuery(std::exchange(Other.FQuery, nullptr)) {}
    TRows(const TRows&) = delete;
    TRows& operator=(const TRows&) = delete;
    TRows& operator=(TRows&&) = delete;

    // Steps to the next row; false at the end, an exception when the engine fails midway.
    bool Next();
    QVariant Value(int Column) const { return FQuery->value(Column); }
    const QSqlQuery& Query() const { return *FQuery; }
    // Of a statement that changes rows: how many it changed, and the id of the row it added.
    int RowsAffected() const { return FQuery->numRowsAffected(); }
    int64_t InsertId() const { return FQuery->lastInsertId().toLongLong(); }

private:
    QSqlQuery* FQuery;
};

// The one kind of connection to the log database (SQLite, through the QSQLITE driver of Qt).
// Each statement text is prepared once per connection and kept. Used only on the thread that
// opened it; every operation throws EDatabaseError on an engine error.
class TDbConnection {
public:
    // Create: the run's own connection; the file and its folder are made when missing.
    // Existing: a second connection, for a thread of its own, to a database that exists: a
    // missing file is an error and stays missing.
    enum class TOpen { Create, Existing };
    // How long a statement waits for another connection's lock before it fails: the run's own
    // connection long enough to outlast another program's short write, a thread's own one
    // shorter, since what it serves is better answered with an error than held up.
    static constexpr int OwnBusyMilliseconds = 5000;
    static constexpr int ThreadBusyMilliseconds = 2000;

    TDbConnection(const QString& DbPath, TOpen Mode);
    ~TDbConnection();
    TDbConnection(const TDbConnection&) = delete;
    TDbConnection& operator=(const TDbConnection&) = delete;

    // The open connection, for callers that run statements of their own. Never close it.
    QSqlDatabase Handle() const { return FConn; }
    // The busy wait this connection was opened with.
    int DefaultBusyMilliseconds() const { return FDefaultBusyMilliseconds; }
    void SetBusyTimeout(int Milliseconds);

    // Runs the statement with its named values bound.
    TRows Run(const QString& Sql, TValues Values = {});
    TRows Run(const TStatement& Statement);
    // The first column of the statement's first row; a null QVariant when it yields none.
    QVariant Single(const QString& Sql, TValues Values = {});
    QVariant Single(const TStatement& Statement);
    // Runs Statements in one transaction: all of them or none.
    void InTransaction(const std::function<void()>& Statements);

private:
    QSqlQuery& Prepared(const QString& Sql);

    QString FConnectionName;
    QSqlDatabase FConn;
    int FDefaultBusyMilliseconds;
    std::unordered_map<QString, std::unique_ptr<QSqlQuery>> FStatements;
};

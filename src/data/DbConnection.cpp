#include "data/DbConnection.h"

#include <QDir>
#include <QUrl>
#include <QUuid>
#include <atomic>

QString EngineErrorText(const QString& Code, const QString& EngineText) {
    // SQLite's extended result codes carry the primary code in their low byte.
    switch (Code.toInt() & 0xFF) {
    case 3: // SQLITE_PERM
        return QStringLiteral("geen toestemming voor het databasebestand");
    case 5: // SQLITE_BUSY
        return QStringLiteral("de database is vergrendeld door een ander programma");
    case 6: // SQLITE_LOCKED
        return QStringLiteral("een tabel van de database is vergrendeld");
    case 7: // SQLITE_NOMEM
        return QStringLiteral("onvoldoende geheugen voor de database");
    case 8: // SQLITE_READONLY
        return QStringLiteral("de database kan alleen gelezen worden, niet beschreven");
    case 10: // SQLITE_IOERR
        return QStringLiteral("invoer-/uitvoerfout bij het lezen of schrijven van de database");
    case 11: // SQLITE_CORRUPT
        return QStringLiteral("het databasebestand is beschadigd");
    case 13: // SQLITE_FULL
        return QStringLiteral("de database of de schijf is vol");
    case 14: // SQLITE_CANTOPEN
        return QStringLiteral("kan het databasebestand niet openen");
    case 26: // SQLITE_NOTADB
        return QStringLiteral("het bestand is geen database");
    default:
        return QStringLiteral("databasefout (%1)").arg(EngineText);
    }
}

void RaiseEngineError(const QSqlError& Error) {
    const QString Text = Error.databaseText().isEmpty() ? Error.driverText() : Error.databaseText();
    const QString Message = EngineErrorText(Error.nativeErrorCode(), Text);
    const int Primary = Error.nativeErrorCode().toInt() & 0xFF;
    if (Primary == 5 || Primary == 6) // SQLITE_BUSY, SQLITE_LOCKED
        throw EDatabaseBusy(Message.toStdString());
    throw EDatabaseError(Message.toStdString());
}

QString SqliteVersion() {
    // Asked on a private in-memory connection, so that no database needs to be open.
    const QString Name = QStringLiteral("version-") + QUuid::createUuid().toString();
    QString Version;
    {
        QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name);
        Db.setDatabaseName(QStringLiteral(":memory:"));
        if (Db.open()) {
            QSqlQuery Query(Db);
            if (Query.exec(QStringLiteral("select sqlite_version()")) && Query.next())
                Version = Query.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(Name);
    return Version;
}

namespace {

// Qt binds a null QString as NULL; the store's texts are never null, only empty.
QVariant AsStored(const QVariant& Value) {
    if (Value.typeId() == QMetaType::QString && Value.toString().isNull())
        return QStringLiteral("");
    return Value;
}

QString NextConnectionName() {
    static std::atomic<int> Counter{0};
    return QStringLiteral("vantor-logdata-%1").arg(++Counter);
}

TRows Executed(QSqlQuery& Query) {
    if (!Query.exec()) {
        const QSqlError Error = Query.lastError();
        Query.finish();
        RaiseEngineError(Error);
    }
    return TRows(Query);
}

} // namespace

TRows::~TRows() {
    if (FQuery)
        FQuery->finish();
}

bool TRows::Next() {
    if (FQuery->next())
        return true;
    if (FQuery->lastError().isValid())
        RaiseEngineError(FQuery->lastError());
    return false;
}

TDbConnection::TDbConnection(const QString& DbPath, TOpen Mode)
    : FConnectionName(NextConnectionName()),
      FDefaultBusyMilliseconds(Mode == TOpen::Create ? OwnBusyMilliseconds
                                                     : ThreadBusyMilliseconds) {
    const bool Create = Mode == TOpen::Create;
    const qsizetype LastDelimiter = DbPath.lastIndexOf(QLatin1Char('/'));
    if (LastDelimiter < 0)
        throw EDatabaseError("Unable to create directory");
    // A folder that cannot be made shows up as the engine's error when the file is opened.
    if (Create)
        QDir().mkpath(DbPath.left(LastDelimiter + 1));

    FConn = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnectionName);
    QString Options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(FDefaultBusyMilliseconds);
    if (Create) {
        FConn.setDatabaseName(DbPath);
    } else {
        // Opened read-write without the right to create: a missing file stays missing.
        FConn.setDatabaseName(QUrl::fromLocalFile(DbPath).toString(QUrl::FullyEncoded) +
                              QStringLiteral("?mode=rw"));
        Options += QStringLiteral(";QSQLITE_OPEN_URI");
    }
    FConn.setConnectOptions(Options);
    try {
        if (!FConn.open())
            RaiseEngineError(FConn.lastError());
        // The first statements read the file, so a file that is no database fails here.
        Run(QStringLiteral("PRAGMA locking_mode=NORMAL"));
        Run(QStringLiteral("PRAGMA synchronous=NORMAL"));
        if (Create)
            Run(QStringLiteral("PRAGMA journal_mode=DELETE"));
        else
            // The pragmas read the file only on their first use: read it now.
            Single(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"));
    } catch (...) {
        FStatements.clear();
        FConn.close();
        FConn = QSqlDatabase();
        QSqlDatabase::removeDatabase(FConnectionName);
        throw;
    }
}

TDbConnection::~TDbConnection() {
    // The statements go before their connection.
    FStatements.clear();
    FConn.close();
    FConn = QSqlDatabase();
    QSqlDatabase::removeDatabase(FConnectionName);
}

void TDbConnection::SetBusyTimeout(int Milliseconds) {
    Run(QStringLiteral("PRAGMA busy_timeout=%1").arg(Milliseconds));
}

QSqlQuery& TDbConnection::Prepared(const QString& Sql) {
    if (const auto Found = FStatements.find(Sql); Found != FStatements.end())
        return *Found->second;
    auto Query = std::make_unique<QSqlQuery>(FConn);
    // Rows are read once, in order; none is kept in the query.
    Query->setForwardOnly(true);
    // A statement the engine refuses is not kept: it is prepared again on its next use.
    if (!Query->prepare(Sql))
        RaiseEngineError(Query->lastError());
    return *FStatements.emplace(Sql, std::move(Query)).first->second;
}

TRows TDbConnection::Run(const QString& Sql, TValues Values) {
    QSqlQuery& Query = Prepared(Sql);
    for (const auto& [Name, Value] : Values)
        Query.bindValue(QString::fromLatin1(Name), AsStored(Value));
    return Executed(Query);
}

TRows TDbConnection::Run(const TStatement& Statement) {
    QSqlQuery& Query = Prepared(Statement.Sql);
    for (const auto& [Name, Value] : Statement.Values)
        Query.bindValue(Name, AsStored(Value));
    return Executed(Query);
}

QVariant TDbConnection::Single(const QString& Sql, TValues Values) {
    TRows Rows = Run(Sql, Values);
    return Rows.Next() ? Rows.Value(0) : QVariant();
}

QVariant TDbConnection::Single(const TStatement& Statement) {
    TRows Rows = Run(Statement);
    return Rows.Next() ? Rows.Value(0) : QVariant();
}

void TDbConnection::InTransaction(const std::function<void()>& Statements) {
    // IMMEDIATE takes the write lock at the start, where the busy wait applies: a deferred
    // transaction that reads first and then writes is refused at once when another connection
    // writes meanwhile, whatever the wait.
    QSqlQuery Control(FConn);
    if (!Control.exec(QStringLiteral("BEGIN IMMEDIATE")))
        RaiseEngineError(Control.lastError());
    try {
        Statements();
    } catch (...) {
        Control.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    if (!Control.exec(QStringLiteral("COMMIT"))) {
        const QSqlError Error = Control.lastError();
        Control.exec(QStringLiteral("ROLLBACK"));
        RaiseEngineError(Error);
    }
}

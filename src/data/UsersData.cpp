/*
 * Keeps the users table. TLogData adds users, removes them and lists them, writing each change in
 * one transaction together with its events log row. TAccountData, on its own connection, looks up
 * one user and stamps the last login. Times are stored as ExactTimeText and read back with
 * ExactTimeFromText, so a NULL last_login_at reads as an invalid moment.
 */
#include "data/SqlRows.h"
#include "data/uData.h"

namespace {

// The name column compares and sorts with NOCASE, so every statement below finds a name in
// either case.
const QString UserColumns =
    QStringLiteral("SELECT name, role, password_hash, created_at, last_login_at FROM users");

TUserRow UserFromRow(const QSqlQuery& Q) {
    return {Q.value(0).toString(), Q.value(1).toString(), Q.value(2).toString(),
            ExactTimeFromText(Q.value(3).toString()), ExactTimeFromText(Q.value(4).toString())};
}

} // namespace

bool TLogData::AddUser(const TUserRow& User, const TEventRow& Event) {
    bool Added = false;
    RunInTransaction(FConn, [&] {
        const QSqlQuery Q =
            Run(QStringLiteral("INSERT INTO users (name, role, password_hash, created_at, "
                               "last_login_at) VALUES (:n, :r, :h, :c, NULL) "
                               "ON CONFLICT(name) DO NOTHING"),
                {{":n", User.Name},
                 {":r", User.Role},
                 {":h", User.PasswordHash},
                 {":c", ExactTimeText(User.CreatedAt)}});
        // ON CONFLICT DO NOTHING leaves a name that is taken unchanged with no row affected, so
        // Added is false and no event is written; the insert and the event commit together or not
        // at all.
        Added = Q.numRowsAffected() == 1;
        if (Added)
            Run(EventInsert(Event));
    });
    return Added;
}

bool TLogData::RemoveUser(const QString& Name, const TEventRow& Event) {
    bool Removed = false;
    RunInTransaction(FConn, [&] {
        const QSqlQuery Q = Run(QStringLiteral("DELETE FROM users WHERE name=:n"), {{":n", Name}});
        // Any deleted row counts; with no user of that name nothing is deleted and no event is
        // logged.
        Removed = Q.numRowsAffected() > 0;
        if (Removed)
            Run(EventInsert(Event));
    });
    return Removed;
}

QVector<TUserRow> TLogData::Users() {
    // Sorted by name as the name column collates it.
    QSqlQuery Q = Run(UserColumns + QStringLiteral(" ORDER BY name"));
    QVector<TUserRow> Rows;
    while (NextRow(Q))
        Rows.append(UserFromRow(Q));
    return Rows;
}

// A connection of its own under a fresh name, closed again in the destructor.
TAccountData::TAccountData(const QString& DbPath)
    : FConnectionName(NextConnectionName()),
      FConn(OpenOwnConnection(FConnectionName, DbPath, BusyMilliseconds)) {}

TAccountData::~TAccountData() {
    CloseOwnConnection(FConn, FConnectionName);
}

std::optional<TUserRow> TAccountData::FindUser(const QString& Name) {
    QSqlQuery Q = RunOn(
        FConn, {UserColumns + QStringLiteral(" WHERE name=:n"), {{QStringLiteral(":n"), Name}}});
    if (!NextRow(Q))
        return std::nullopt;
    const TUserRow User = UserFromRow(Q);
    // Read to the end, so that the statement holds no lock.
    while (NextRow(Q)) {
    }
    return User;
}

// A name with no row updates nothing; the login time is stored in the exact ISO form.
void TAccountData::SetLastLogin(const QString& Name, const QDateTime& At) {
    RunOn(FConn, {QStringLiteral("UPDATE users SET last_login_at=:at WHERE name=:n"),
                  {{QStringLiteral(":at"), ExactTimeText(At)}, {QStringLiteral(":n"), Name}}});
}

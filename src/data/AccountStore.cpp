/*
 * Stores the web page's accounts in the users table. An addition or removal runs in one
 * transaction with the event that tells of it, so the change and its event are stored together or
 * not at all. Reads and the last-login update are single statements.
 */
#include "data/AccountStore.h"

#include "data/StoredTime.h"

namespace {

// The name column compares and sorts with NOCASE, so every statement below finds a name in
// either case.
const QString UserColumns =
    QStringLiteral("SELECT name, role, password_hash, created_at, last_login_at FROM users");

// Reads the columns by position, so it depends on their order in UserColumns.
TUserRow UserFromRow(const TRows& Q) {
    return {Q.Value(0).toString(), Q.Value(1).toString(), Q.Value(2).toString(),
            ExactTimeFromText(Q.Value(3).toString()), ExactTimeFromText(Q.Value(4).toString())};
}

} // namespace

bool TAccountStore::AddUser(const TUserRow& User, const TEventRow& Event) {
    bool Added = false;
    FDb.InTransaction([&] {
        // ON CONFLICT DO NOTHING turns an existing name into zero affected rows instead of an
        // error, so one affected row is the only sign of a new account, and the event is written
        // only then.
        Added = FDb.Run(QStringLiteral("INSERT INTO users (name, role, password_hash, created_at, "
                                       "last_login_at) VALUES (:n, :r, :h, :c, NULL) "
                                       "ON CONFLICT(name) DO NOTHING"),
                        {{":n", User.Name},
                         {":r", User.Role},
                         {":h", User.PasswordHash},
                         {":c", ExactTimeText(User.CreatedAt)}})
                    .RowsAffected() == 1;
        if (Added)
            FEvents.Write(Event);
    });
    return Added;
}

bool TAccountStore::RemoveUser(const QString& Name, const TEventRow& Event) {
    bool Removed = false;
    FDb.InTransaction([&] {
        // When no name matches, nothing is deleted and no event is written.
        Removed = FDb.Run(QStringLiteral("DELETE FROM users WHERE name=:n"), {{":n", Name}})
                      .RowsAffected() > 0;
        if (Removed)
            FEvents.Write(Event);
    });
    return Removed;
}

QVector<TUserRow> TAccountStore::Users() {
    TRows Q = FDb.Run(UserColumns + QStringLiteral(" ORDER BY name"));
    QVector<TUserRow> Rows;
    while (Q.Next())
        Rows.append(UserFromRow(Q));
    return Rows;
}

std::optional<TUserRow> TAccountStore::FindUser(const QString& Name) {
    TRows Q = FDb.Run(UserColumns + QStringLiteral(" WHERE name=:n"), {{":n", Name}});
    if (!Q.Next())
        return std::nullopt;
    return UserFromRow(Q);
}

void TAccountStore::SetLastLogin(const QString& Name, const QDateTime& At) {
    // An unknown name updates no row, and the caller is not told.
    FDb.Run(QStringLiteral("UPDATE users SET last_login_at=:at WHERE name=:n"),
            {{":at", ExactTimeText(At)}, {":n", Name}});
}

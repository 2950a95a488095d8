#pragma once

#include "data/DbConnection.h"
#include "data/EventStore.h"

#include <QDateTime>
#include <QString>
#include <QVector>
#include <optional>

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

// The accounts of the web page. Every statement finds a name in either case.
class TAccountStore {
public:
    // Events: where the changes of accounts are told, on the same connection.
    TAccountStore(TDbConnection& Db, TEventStore& Events) : FDb(Db), FEvents(Events) {}

    // Adds the account User and Event, which tells of it, in one transaction; false, and
    // nothing stored, when an account of that name exists in either case.
    bool AddUser(const TUserRow& User, const TEventRow& Event);
    // Removes the account Name and adds Event, in one transaction; false, and nothing stored,
    // when there is no such account.
    bool RemoveUser(const QString& Name, const TEventRow& Event);
    // Every account, ordered by name in either case.
    QVector<TUserRow> Users();
    // The account Name; none when there is no such account.
    std::optional<TUserRow> FindUser(const QString& Name);
    // Notes At as the last sign-in of the account Name.
    void SetLastLogin(const QString& Name, const QDateTime& At);

private:
    TDbConnection& FDb;
    TEventStore& FEvents;
};

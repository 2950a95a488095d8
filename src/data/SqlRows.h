#pragma once

#include "data/uData.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <functional>

// What the source files of the store share: the two steps every statement takes, the events
// log's statement, connections of their own and transactions.

// Steps to the next row; false at the end, an exception when the engine fails midway.
bool NextRow(QSqlQuery& Q);

// A prepared statement with its named values bound, executed on Db; throws on an engine error.
QSqlQuery RunOn(const QSqlDatabase& Db, const TStatement& Statement);

// The statement that adds Row to the events log.
TStatement EventInsert(const TEventRow& Row);

// Opens a connection of its own, named ConnectionName, to the database file at DbPath, that
// waits BusyMilliseconds at most for another connection's lock; throws on an engine error,
// leaving no connection behind.
QSqlDatabase OpenOwnConnection(const QString& ConnectionName, const QString& DbPath,
                               int BusyMilliseconds);
// Closes and forgets the connection OpenOwnConnection made.
void CloseOwnConnection(QSqlDatabase& Conn, const QString& ConnectionName);
// A connection name no other connection of the program has.
QString NextConnectionName();

// The conditions of a statement being made, joined by AND.
struct TConditions {
    QStringList Terms;
    QVector<std::pair<QString, QVariant>> Values;

    QString Where() const {
        return Terms.isEmpty() ? QString() : QStringLiteral(" WHERE ") + Terms.join(u" AND ");
    }
};

// The conditions that narrow the recordings to what Filter lets through.
TConditions FilterConditions(const TLogFilter& Filter);
// Select, narrowed by C, ordered newest first by MomentColumn and then id, below After, at most
// Limit rows.
TStatement PageStatement(const QString& Select, const QString& MomentColumn, TConditions C,
                         const TPageStart& After, int Limit);

// Runs Statements on Db in one transaction: all of them or none; throws on an engine error.
void RunInTransaction(QSqlDatabase& Db, const std::function<void()>& Statements);

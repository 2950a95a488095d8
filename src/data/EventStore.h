#pragma once

#include "data/DbConnection.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QVector>

// What an event of the events log says happened, stored as its Dutch word: trouble that began
// or ended, a report (an instant trouble, an account or web action, a file that got no seal), a
// step of the clock, an alert or archive command that ran, a repair at start-up, a recording
// the retention rules deleted.
enum class TEventWord { Begin, End, Notice, Step, Command, Repair, Deleted };

// The word as the events table stores it ("begin", "einde", "melding", ...).
QString EventWordText(TEventWord Word);

// A row for the events log: Kind says what it concerns, FilePath the recording (empty when
// none).
struct TEventRow {
    QDateTime At;
    TEventWord Event = TEventWord::Notice;
    QString Kind;
    QString Text;
    QString FilePath;
};

// The events table.
class TEventStore {
public:
    explicit TEventStore(TDbConnection& Db) : FDb(Db) {}

    void Write(const TEventRow& Row);
    // Adds Rows in one transaction: all of them or none.
    void Write(const QVector<TEventRow>& Rows);
    // The files the events of the word Event and the kind Kind name.
    QSet<QString> FilePaths(TEventWord Event, const QString& Kind);

private:
    TDbConnection& FDb;
};

/*
 * Writes rows to the events table and reads back the files that events name. EventWordText gives
 * the Dutch word that is stored, and both writes and lookups match on that word.
 */
#include "data/EventStore.h"

#include "data/StoredTime.h"

// Each enumerator returns inside the switch, so the empty string after it comes only from a value
// outside the enum.
QString EventWordText(TEventWord Word) {
    switch (Word) {
    case TEventWord::Begin:
        return QStringLiteral("begin");
    case TEventWord::End:
        return QStringLiteral("einde");
    case TEventWord::Notice:
        return QStringLiteral("melding");
    case TEventWord::Step:
        return QStringLiteral("stap");
    case TEventWord::Command:
        return QStringLiteral("opdracht");
    case TEventWord::Repair:
        return QStringLiteral("herstel");
    case TEventWord::Deleted:
        return QStringLiteral("verwijderd");
    }
    return {};
}

void TEventStore::Write(const TEventRow& Row) {
    FDb.Run(QStringLiteral("INSERT INTO events (event_dt, event, kind, text, filepath) VALUES "
                           "(:dt, :e, :k, :t, :f)"),
            {{":dt", DateTimeText(Row.At)},
             {":e", EventWordText(Row.Event)},
             {":k", Row.Kind},
             {":t", Row.Text},
             {":f", Row.FilePath}});
}

void TEventStore::Write(const QVector<TEventRow>& Rows) {
    // A throw from any row rolls back the rows of this batch already written.
    FDb.InTransaction([&] {
        for (const TEventRow& Row : Rows)
            Write(Row);
    });
}

// Rows without a path are left out, and the set folds paths named by several events into one.
QSet<QString> TEventStore::FilePaths(TEventWord Event, const QString& Kind) {
    TRows Q = FDb.Run(QStringLiteral("SELECT filepath FROM events WHERE event=:e AND kind=:k AND "
                                     "filepath IS NOT NULL"),
                      {{":e", EventWordText(Event)}, {":k", Kind}});
    QSet<QString> Paths;
    while (Q.Next())
        Paths.insert(Q.Value(0).toString());
    return Paths;
}

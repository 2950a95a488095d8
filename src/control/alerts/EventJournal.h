#pragma once

#include "base/uClock.h"
#include "control/alerts/Trouble.h"
#include "control/recording/ClockWatch.h"
#include "control/retention/Retention.h"
#include "data/EventStore.h"

#include <QObject>
#include <QString>
#include <memory>

class TLogData;

// The kinds of the events log besides the kinds of trouble: code words in the table, Dutch
// names in the events window.
namespace EventKind {
inline const QString Account = QStringLiteral("account");
inline const QString Command = QStringLiteral("command");
inline const QString Repair = QStringLiteral("repair");
inline const QString Retention = QStringLiteral("retention");
inline const QString Seal = QStringLiteral("seal");
// What was done through the web page: sign-ins that failed, downloads, clips, edits.
inline const QString Web = QStringLiteral("web");
} // namespace EventKind

// The Dutch name of an events log kind (a kind of trouble or one of EventKind); a code word it
// does not know stays as it is.
QString EventKindDutchName(const QString& Code);

// The event of a recording the retention rules deleted at At. A retention run writes these
// itself, a batch at a time, on its own connection.
TEventRow DeletionEvent(const TRetentionDeletion& Deletion, const QDateTime& At);

// Keeps the events log of the database the run uses: every trouble that began or ended (an
// instant trouble is one row, a notice, at its end), every step of the wall clock, every alert
// command that ran, every try of copying a recording elsewhere, every repair at start-up and
// every file that could not be sealed. Without a database nothing is kept. Lives on the
// user-interface thread.
class TEventJournal : public QObject {
    Q_OBJECT
public:
    TEventJournal(std::unique_ptr<TLogData>& Data, TClock Clock, QObject* Parent = nullptr);

    void TroubleBegan(const TTrouble& Trouble);
    void TroubleEnded(const TTrouble& Trouble);
    void ClockStepped(const TClockStep& Step);
    void CommandRan(const QString& Text);
    // A run of the archive command for the recording File ended, or a try could not be made.
    void ArchiveRan(const QString& Text, const QString& File);
    void Repaired(const QString& Text);
    // A complete file got no seal (it could not be read): Text names it.
    void SealFailed(const QString& Text, const QString& FilePath);

signals:
    // An event could not be stored (a locked or full database), once until one is stored again.
    void WriteFailed(const QString& Text);

private:
    void Write(TEventWord Event, const QString& Kind, const QString& Text,
               const QString& FilePath = QString());

    std::unique_ptr<TLogData>& FData;
    TClock FClock;
    bool FFailureReported = false;
};

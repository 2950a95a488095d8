/*
 * Writes rows to the events log through the run's TLogData. Each public method picks an event word
 * and a kind code and hands the row to Write, which stamps it with FClock's time. FData refers to
 * the owner's pointer, so whether a database is there is checked anew at every write.
 * EventKindDutchName turns a stored kind code back into its Dutch name.
 */
#include "control/alerts/EventJournal.h"

#include "control/recording/StatusText.h"
#include "data/uData.h"

#include <utility>

QString EventKindDutchName(const QString& Code) {
    if (const std::optional<TTroubleKind> Kind = TroubleKindFromName(Code))
        return TroubleKindDutchName(*Kind);
    if (Code == EventKind::Account)
        return QStringLiteral("account");
    if (Code == EventKind::Command)
        return QStringLiteral("alarmopdracht");
    if (Code == EventKind::Repair)
        return QStringLiteral("herstel");
    if (Code == EventKind::Retention)
        return QStringLiteral("opruimen");
    if (Code == EventKind::Seal)
        return QStringLiteral("zegel");
    if (Code == EventKind::Web)
        return QStringLiteral("webpagina");
    return Code;
}

TEventJournal::TEventJournal(std::unique_ptr<TLogData>& Data, TClock Clock, QObject* Parent)
    : QObject(Parent), FData(Data), FClock(std::move(Clock)) {}

void TEventJournal::TroubleBegan(const TTrouble& Trouble) {
    // An instant trouble writes nothing at its begin. TroubleEnded writes it as a single notice
    // row carrying the end text.
    if (!TroubleKindNames(Trouble.Kind).Instant)
        Write(TEventWord::Begin, TroubleKindName(Trouble.Kind), Trouble.Text, Trouble.File);
}

void TEventJournal::TroubleEnded(const TTrouble& Trouble) {
    const bool Instant = TroubleKindNames(Trouble.Kind).Instant;
    Write(Instant ? TEventWord::Notice : TEventWord::End, TroubleKindName(Trouble.Kind),
          TroubleEndText(Trouble), Trouble.File);
}

void TEventJournal::ClockStepped(const TClockStep& Step) {
    Write(TEventWord::Step, TroubleKindName(TTroubleKind::Clock), ClockStepText(Step));
}

void TEventJournal::CommandRan(const QString& Text) {
    Write(TEventWord::Command, EventKind::Command, Text);
}

void TEventJournal::ArchiveRan(const QString& Text, const QString& File) {
    Write(TEventWord::Command, TroubleKindName(TTroubleKind::Archive), Text, File);
}

void TEventJournal::Repaired(const QString& Text) {
    Write(TEventWord::Repair, EventKind::Repair, Text);
}

void TEventJournal::SealFailed(const QString& Text, const QString& FilePath) {
    Write(TEventWord::Notice, EventKind::Seal, Text, FilePath);
}

TEventRow DeletionEvent(const TRetentionDeletion& Deletion, const QDateTime& At) {
    return {At, TEventWord::Deleted, EventKind::Retention,
            ControlText::RetentionDeleted(
                Deletion.Path, static_cast<int>(Deletion.StartedAt.daysTo(At)), Deletion.Bytes),
            Deletion.Path};
}

void TEventJournal::Write(TEventWord Event, const QString& Kind, const QString& Text,
                          const QString& FilePath) {
    // Without a database the event is silently skipped, and the failure flag is left as it is.
    if (!FData)
        return;
    // The events log comes second to the recording: a database that refuses the row is
    // reported, and the run goes on.
    try {
        FData->LogEvent(FClock(), Event, Kind, Text, FilePath);
        // A stored row clears the flag, so the next failure is reported again. A run of failures
        // emits WriteFailed only once.
        FFailureReported = false;
    } catch (const EDatabaseError& E) {
        if (!std::exchange(FFailureReported, true))
            emit WriteFailed(
                QStringLiteral("Gebeurtenis niet opgeslagen: %1").arg(QString::fromUtf8(E.what())));
    }
}

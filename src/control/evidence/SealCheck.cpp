/*
 * Checks the stored seals in two passes over the seals in the order Data.SealedRecordings returns
 * them. The first pass recomputes every link from ChainStart and compares it with the stored one.
 * The second pass takes only the seals whose recording started in [From, To) and reads each file
 * again, reporting it as missing, no longer a regular file, changed or unreadable. A missing file
 * is excused when the journal records it as deleted by retention. Progress is called once per seal
 * in scope, with that count as the total.
 */
#include "control/evidence/SealCheck.h"

#include "control/alerts/EventJournal.h"
#include "control/evidence/Seal.h"
#include "data/uData.h"

#include <QFileInfo>
#include <QSet>

namespace {

// A start that does not parse counts only when both ends are open. Otherwise From is inclusive and
// To exclusive: with From 10:00 and To 11:00, a start at 10:00 is in and one at 11:00 is out.
bool InRange(const TSealSubject& Recording, const QDateTime& From, const QDateTime& To) {
    const QDateTime Start = DateTimeFromText(Recording.StartText);
    if (!Start.isValid())
        return !From.isValid() && !To.isValid();
    return (!From.isValid() || Start >= From) && (!To.isValid() || Start < To);
}

// The name of a seal's file; the recording's id when the log no longer holds its row.
QString FileNameOf(const TSealedRecording& Sealed) {
    // An empty FilePath marks a seal whose log row is gone, so the text names its id instead.
    return Sealed.Recording.FilePath.isEmpty()
               ? QStringLiteral("opname %1 (niet meer in het logboek)").arg(Sealed.Seal.RecordingId)
               : Sealed.Recording.FilePath;
}

} // namespace

TSealCheck CheckSeals(TLogData& Data, const QDateTime& From, const QDateTime& To,
                      const TSealCheckProgress& Progress) {
    const QVector<TSealedRecording> Seals = Data.SealedRecordings();
    // The paths the journal records as deleted by retention; a missing file on this set is not a
    // problem.
    const QSet<QString> Deleted = Data.EventFilePaths(TEventWord::Deleted, EventKind::Retention);
    TSealCheck Check;
    QString Previous = ChainStart;
    for (const TSealedRecording& Sealed : Seals) {
        const QString Name = FileNameOf(Sealed);
        // Every seal is chained, inside [From, To) or not, so a row removed anywhere shows as a
        // break at the seal after it.
        if (ChainLink(Previous, Sealed.Recording, Sealed.Seal) != Sealed.Seal.Chain)
            Check.Problems.append(
                {TSealProblemKind::ChainBroken, Sealed.Seal.RecordingId, Sealed.Recording.FilePath,
                 QStringLiteral("Keten verbroken bij %1: een zegel ervoor of dit zegel zelf is "
                                "verwijderd of gewijzigd.")
                     .arg(Name)});
        // The next link is checked against this one as stored: one altered row is one break.
        Previous = Sealed.Seal.Chain;
    }
    // Pointers into Seals, which lives unchanged until the return; collecting them first gives
    // Progress its total before any file is read.
    QVector<const TSealedRecording*> InScope;
    for (const TSealedRecording& Sealed : Seals)
        if (InRange(Sealed.Recording, From, To))
            InScope.append(&Sealed);
    for (const TSealedRecording* Sealed : InScope) {
        const QString& Path = Sealed->Recording.FilePath;
        // A link whose target is gone fails exists() but passes isSymLink(), so it falls to the
        // next branch: isFile() is false for it, and it is reported changed rather than missing.
        if (!Path.isEmpty() && !QFileInfo(Path).exists() && !QFileInfo(Path).isSymLink()) {
            if (!Deleted.contains(Path))
                Check.Problems.append(
                    {TSealProblemKind::Missing, Sealed->Seal.RecordingId, Path,
                     QStringLiteral("Ontbreekt: %1 (niet door het opruimen verwijderd).")
                         .arg(Path)});
        } else if (!Path.isEmpty() && !QFileInfo(Path).isFile()) {
            // A pipe or a device in its place could keep the check waiting for ever.
            Check.Problems.append(
                {TSealProblemKind::Changed, Sealed->Seal.RecordingId, Path,
                 QStringLiteral("Gewijzigd: %1 (geen gewoon bestand meer).").arg(Path)});
        } else if (!Path.isEmpty()) {
            try {
                // Reads the whole file; both the hash and the length must match the seal.
                const TFileDigest Digest = DigestOfFile(Path);
                if (Digest.Sha256 != Sealed->Seal.Sha256 || Digest.Bytes != Sealed->Seal.Bytes)
                    Check.Problems.append(
                        {TSealProblemKind::Changed, Sealed->Seal.RecordingId, Path,
                         QStringLiteral("Gewijzigd: %1 (de inhoud is niet meer wat verzegeld is).")
                             .arg(Path)});
            } catch (const EFileDigestError& E) {
                // The error text already names the file in Dutch, so it is used as the problem
                // text unchanged.
                Check.Problems.append({TSealProblemKind::Unreadable, Sealed->Seal.RecordingId, Path,
                                       QString::fromUtf8(E.what())});
            }
        }
        // Counted also for an empty path that read nothing, so Done reaches Total at the last seal
        // in scope.
        ++Check.Files;
        if (Progress)
            Progress(Check.Files, int(InScope.size()));
    }
    return Check;
}

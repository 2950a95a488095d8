/*
 * Checks the seals of recorded files for --verify. The up to two span words become moments, the
 * database path is looked up, and CheckSeals walks the files in that span. Each problem it reports
 * is printed as one line, followed by a summary line. Problems give exit code 1, as do unreadable
 * span words, a database error and a failed write.
 */
#include "app/VerifyCommand.h"

#include "app/FolderCommand.h"
#include "app/ProgramArguments.h"
#include "control/evidence/ClipMoment.h"
#include "control/evidence/SealCheck.h"
#include "data/uData.h"

#include <QCoreApplication>
#include <cstdio>
#include <unistd.h>

namespace {

// The moment Text names as an end of the span: a date is its first moment, or, for the end
// (AtEnd), the first moment of the day after.
TClipMoment SpanEnd(const QString& Text, bool AtEnd) {
    // A plain date becomes the start of that day, or, for the end, the start of the next day. So a
    // FROM and TO naming the same date cover that whole day. Other text is read as a clip moment,
    // which carries its own Error.
    if (const QDate Day = DayFromText(Text); Day.isValid())
        return {(AtEnd ? Day.addDays(1) : Day).startOfDay(), {}};
    return ClipMomentFromText(Text);
}

bool Print(const QString& Line) {
    const QByteArray Out = Line.toUtf8() + '\n';
    return std::fwrite(Out.constData(), 1, size_t(Out.size()), stdout) == size_t(Out.size());
}

} // namespace

int RunVerify(int& Argc, char** Argv, const TProgramArguments& Arguments) {
    const QCoreApplication App(Argc, Argv);
    const QStringList& Span = *Arguments.Verify;
    TClipMoment From, To;
    // A missing word leaves From or To default-constructed with an invalid At, which is passed to
    // CheckSeals as an open end.
    if (!Span.isEmpty() && !(From = SpanEnd(Span[0], false)).Error.isEmpty())
        return CommandFailed(From.Error);
    if (Span.size() > 1 && !(To = SpanEnd(Span[1], true)).Error.isEmpty())
        return CommandFailed(To.Error);
    // The order is checked only when both ends are valid; an end equal to the start is refused as
    // well.
    if (From.At.isValid() && To.At.isValid() && To.At <= From.At)
        return CommandFailed(
            QStringLiteral("Het einde %1 ligt niet na het begin %2.").arg(Span[1], Span[0]));
    const std::optional<QString> DbPath = CommandDatabasePath(Arguments);
    if (!DbPath)
        return 1;
    // Into a pipe or a file no progress: only what was found.
    const bool ShowProgress = ::isatty(STDERR_FILENO) == 1;
    const auto Progress = [](int Done, int Total) {
        std::fprintf(stderr, "\rControleren: %d van %d bestanden", Done, Total);
        if (Done == Total)
            std::fputs("\r\033[K", stderr);
    };
    TSealCheck Check;
    try {
        TLogData Data(*DbPath);
        Check = CheckSeals(Data, From.At, To.At,
                           ShowProgress ? TSealCheckProgress(Progress) : TSealCheckProgress());
    } catch (const EDatabaseError& E) {
        return CommandFailed(QStringLiteral("Kan de database %1 niet lezen: %2.")
                                 .arg(*DbPath, QString::fromUtf8(E.what())));
    }
    bool Written = true;
    // Print is called for every line, but Written stays false once any write has failed.
    for (const TSealProblem& Problem : Check.Problems)
        Written = Print(Problem.Text) && Written;
    Written = Print(Check.Problems.isEmpty()
                        ? QStringLiteral("In orde: %1 verzegelde bestanden ongewijzigd, de keten "
                                         "van zegels is heel.")
                              .arg(Check.Files)
                        : QStringLiteral("%1 problemen gevonden in %2 verzegelde bestanden.")
                              .arg(Check.Problems.size())
                              .arg(Check.Files)) &&
              Written;
    if (std::fflush(stdout) != 0 || !Written)
        return CommandFailed(
            QStringLiteral("Kan de uitkomst niet naar de standaarduitvoer schrijven."));
    // A check that ran but found problems still exits with 1.
    return Check.Problems.isEmpty() ? 0 : 1;
}

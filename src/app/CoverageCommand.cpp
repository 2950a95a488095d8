/*
 * Prints one day's coverage ledger from the data folder's database, as JSON when Arguments.Json is
 * set and as text otherwise. The day is checked before the database is looked for, and the ledger
 * is read with the current time passed in. A database error, a short write or a failed flush of
 * standard output each return 1 with a message.
 */
#include "app/CoverageCommand.h"

#include "app/FolderCommand.h"
#include "app/ProgramArguments.h"
#include "control/evidence/Coverage.h"
#include "data/uData.h"

#include <QCoreApplication>
#include <cstdio>

int RunCoverage(int& Argc, char** Argv, const TProgramArguments& Arguments) {
    const QCoreApplication App(Argc, Argv);
    // DayFromText accepts only yyyy-mm-dd, so both "2026-3-5" and "2026-02-30" come back invalid
    // and are refused here.
    const QDate Day = DayFromText(*Arguments.CoverageDay);
    if (!Day.isValid())
        return CommandFailed(
            QStringLiteral("%1 is geen datum; geef de dag als JJJJ-MM-DD, bijvoorbeeld "
                           "2026-03-05.")
                .arg(*Arguments.CoverageDay));
    const std::optional<QString> DbPath = CommandDatabasePath(Arguments);
    if (!DbPath)
        return 1;
    try {
        TLogData Data(*DbPath);
        const TCoverageDay Ledger = ReadCoverage(Data, Day, QDateTime::currentDateTime());
        const QByteArray Out =
            Arguments.Json ? CoverageJson(Ledger) + '\n' : CoverageText(Ledger).toUtf8();
        // Comparing the count written with the size catches a partial write, and checking fflush
        // catches an error that appears only when the buffer is flushed.
        if (std::fwrite(Out.constData(), 1, size_t(Out.size()), stdout) != size_t(Out.size()) ||
            std::fflush(stdout) != 0)
            return CommandFailed(
                QStringLiteral("Kan de dekking niet naar de standaarduitvoer schrijven."));
    } catch (const EDatabaseError& E) {
        return CommandFailed(QStringLiteral("Kan de database %1 niet lezen: %2.")
                                 .arg(*DbPath, QString::fromUtf8(E.what())));
    }
    return 0;
}

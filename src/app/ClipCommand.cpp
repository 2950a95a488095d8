/*
 * Parses the two moments, finds the data folder's database, plans the clip from the log and the
 * recordings folder, writes it with MakeClip and prints a Dutch summary of the plan and the result
 * on standard output. Each refusal goes through CommandFailed and returns 1. Only clip and
 * database errors are turned into a message; any other exception leaves RunClip. The log handle
 * lives only while the plan is made and is destroyed before the audio is written.
 */
#include "app/ClipCommand.h"

#include "app/FolderCommand.h"
#include "app/ProgramArguments.h"
#include "control/evidence/Clip.h"
#include "control/evidence/ClipMoment.h"
#include "data/uData.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <cstdio>

namespace {

// Milliseconds shown as seconds with three decimals in the user's locale: 1500 gives "1.500 s" in
// an English locale and "1,500 s" in a Dutch one.
QString SecondsText(int64_t Ms) {
    return QLocale().toString(double(Ms) / 1000, 'f', 3) + QStringLiteral(" s");
}

// Lists the target, the length, each source with its offset and length, and each gap with its
// bounds and cause. Each list's count comes before its lines, and the manifest path comes last.
QString Summary(const TClipPlan& Plan, const TClipResult& Made) {
    QString Text = QStringLiteral("Fragment opgeslagen: %1\n").arg(Made.Target) +
                   QStringLiteral("Lengte: %1 (%2 frames, %3 Hz, %4 kanalen)\n")
                       .arg(SecondsText(Plan.LengthMs()))
                       .arg(Made.Frames)
                       .arg(Plan.Rate)
                       .arg(Plan.Channels) +
                   QStringLiteral("Bronnen: %1\n").arg(Plan.Sources.size());
    for (const TClipSource& Source : Plan.Sources)
        Text += QStringLiteral("  %1 vanaf %2, %3\n")
                    .arg(Source.FileName, SecondsText(Source.SourceOffsetMs),
                         SecondsText(Source.LengthMs));
    Text += QStringLiteral("Gaten: %1\n").arg(Plan.Gaps.size());
    for (const TClipGap& Gap : Plan.Gaps)
        Text += QStringLiteral("  %1 tot %2: %3\n")
                    .arg(ExactTimeText(Gap.Gap.From), ExactTimeText(Gap.Gap.To),
                         GapCauseDutch(Gap.Gap.Cause));
    return Text + QStringLiteral("Manifest: %1\n").arg(Made.ManifestPath);
}

} // namespace

int RunClip(int& Argc, char** Argv, const TProgramArguments& Arguments) {
    const QCoreApplication App(Argc, Argv);
    // Both moments are parsed before any folder is looked at, so a mistyped time fails without
    // reading the settings or the database.
    const TClipMoment From = ClipMomentFromText(Arguments.Clip->From);
    if (!From.Error.isEmpty())
        return CommandFailed(From.Error);
    const TClipMoment To = ClipMomentFromText(Arguments.Clip->To);
    if (!To.Error.isEmpty())
        return CommandFailed(To.Error);
    const std::optional<QString> DbPath = CommandDatabasePath(Arguments);
    // CommandDatabasePath has already printed its own message, so only the exit code is left to
    // return.
    if (!DbPath)
        return 1;
    // A relative target is resolved against the current directory once, before planning, so
    // MakeClip and the summary use the same absolute path.
    const QString Target = QFileInfo(Arguments.Clip->Target).absoluteFilePath();
    try {
        TClipPlan Plan;
        {
            TLogData Data(*DbPath);
            Plan = PlanClip(Data, CommandRootFolder(Arguments), From.At, To.At);
        }
        const TClipResult Made = MakeClip(Plan, Target, SystemUserName());
        const QByteArray Out = Summary(Plan, Made).toUtf8();
        std::fwrite(Out.constData(), 1, size_t(Out.size()), stdout);
        std::fflush(stdout);
    } catch (const EClipError& E) {
        return CommandFailed(E.Text());
    } catch (const EDatabaseError& E) {
        return CommandFailed(QStringLiteral("Kan de database %1 niet lezen: %2.")
                                 .arg(*DbPath, QString::fromUtf8(E.what())));
    }
    return 0;
}

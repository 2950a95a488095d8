#include "app/ClipCommand.h"

#include "app/FolderCommand.h"
#include "app/ProgramArguments.h"
#include "control/Clip.h"
#include "data/uData.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <cstdio>

namespace {

// The moment Text names, or the Dutch reason why it names none.
struct TMoment {
    QDateTime At;
    QString Error;
};

TMoment MomentFromText(const QString& Text) {
    static const QRegularExpression WithOffset(QStringLiteral(
        "^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d{1,3})?([+-]\\d{2}:\\d{2}|Z)$"));
    static const QRegularExpression Local(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})[ T](\\d{2}:\\d{2}:\\d{2})(?:[.,](\\d{1,3}))?$"));
    const QString Shape =
        QStringLiteral("%1 is geen tijd; geef JJJJ-MM-DD UU:MM:SS, bijvoorbeeld \"2026-03-05 "
                       "13:59:58\", of ISO 8601 met de afwijking van UTC, bijvoorbeeld "
                       "2026-10-25T02:30:00+01:00.")
            .arg(Text);
    if (WithOffset.match(Text).hasMatch()) {
        const QDateTime At = QDateTime::fromString(Text, Qt::ISODateWithMs);
        return At.isValid() ? TMoment{At.toLocalTime(), {}} : TMoment{{}, Shape};
    }
    const QRegularExpressionMatch Match = Local.match(Text);
    if (!Match.hasMatch())
        return {{}, Shape};
    const QDate Date = QDate::fromString(Match.captured(1), Qt::ISODate);
    QTime Time = QTime::fromString(Match.captured(2), Qt::ISODate);
    if (!Date.isValid() || !Time.isValid())
        return {{}, Shape};
    Time = Time.addMSecs(Match.captured(3).leftJustified(3, u'0').toInt());
    // Every moment whose local clock shows this time: none in the hour the spring skips, two in
    // the hour the autumn repeats.
    const QDateTime Wall(Date, Time, Qt::UTC);
    QList<QDateTime> Moments;
    for (const int Hours : {-3, 3}) {
        const int Offset = Wall.addSecs(Hours * 3600).toLocalTime().offsetFromUtc();
        const QDateTime At = Wall.addSecs(-Offset).toLocalTime();
        if (At.date() == Date && At.time() == Time && !Moments.contains(At))
            Moments << At;
    }
    if (Moments.isEmpty())
        return {{},
                QStringLiteral("%1 bestaat niet op de klok: dat uur wordt bij de overgang naar "
                               "zomertijd overgeslagen.")
                    .arg(Text)};
    if (Moments.size() > 1)
        return {
            {},
            QStringLiteral("%1 komt twee keer voor op de klok (de overgang naar wintertijd); "
                           "geef de afwijking van UTC erbij, bijvoorbeeld %2 of %3.")
                .arg(Text,
                     Moments[0].toOffsetFromUtc(Moments[0].offsetFromUtc()).toString(Qt::ISODate),
                     Moments[1].toOffsetFromUtc(Moments[1].offsetFromUtc()).toString(Qt::ISODate))};
    return {Moments.first(), {}};
}

QString SecondsText(int64_t Ms) {
    return QLocale().toString(double(Ms) / 1000, 'f', 3) + QStringLiteral(" s");
}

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
    const TMoment From = MomentFromText(Arguments.Clip->From);
    if (!From.Error.isEmpty())
        return CommandFailed(From.Error);
    const TMoment To = MomentFromText(Arguments.Clip->To);
    if (!To.Error.isEmpty())
        return CommandFailed(To.Error);
    const std::optional<QString> DbPath = CommandDatabasePath(Arguments);
    if (!DbPath)
        return 1;
    const QString Target = QFileInfo(Arguments.Clip->Target).absoluteFilePath();
    try {
        TClipPlan Plan;
        {
            TLogData Data(*DbPath);
            Plan = PlanClip(Data, From.At, To.At);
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

/*
 * Turns typed text into a local moment for a clip's end, or into a Dutch message saying why the
 * text names none. Text that carries its own offset or Z is taken as it stands. A bare local time
 * is checked against the zone's transitions, so a skipped or repeated clock time is refused
 * instead of being shifted.
 */
#include "control/evidence/ClipMoment.h"

#include <QList>
#include <QRegularExpression>

TClipMoment ClipMomentFromText(const QString& Text) {
    static const QRegularExpression WithOffset(QStringLiteral(
        "^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d{1,3})?([+-]\\d{2}:\\d{2}|Z)$"));
    static const QRegularExpression Local(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})[ T](\\d{2}:\\d{2}:\\d{2})(?:[.,](\\d{1,3}))?$"));
    const QString Shape =
        QStringLiteral("%1 is geen tijd; geef JJJJ-MM-DD UU:MM:SS, bijvoorbeeld \"2026-03-05 "
                       "13:59:58\", of ISO 8601 met de afwijking van UTC, bijvoorbeeld "
                       "2026-10-25T02:30:00+01:00.")
            .arg(Text);
    // The offset fixes one instant, so no transition can make it ambiguous. A field out of range,
    // such as month 13, still fails fromString and gets the format message.
    if (WithOffset.match(Text).hasMatch()) {
        const QDateTime At = QDateTime::fromString(Text, Qt::ISODateWithMs);
        return At.isValid() ? TClipMoment{At.toLocalTime(), {}} : TClipMoment{{}, Shape};
    }
    const QRegularExpressionMatch Match = Local.match(Text);
    if (!Match.hasMatch())
        return {{}, Shape};
    const QDate Date = QDate::fromString(Match.captured(1), Qt::ISODate);
    QTime Time = QTime::fromString(Match.captured(2), Qt::ISODate);
    if (!Date.isValid() || !Time.isValid())
        return {{}, Shape};
    // The fraction is padded on the right to three digits: "5" is 500 ms and "12" is 120 ms. No
    // fraction gives "000", which adds nothing.
    Time = Time.addMSecs(Match.captured(3).leftJustified(3, u'0').toInt());
    // Every moment whose local clock shows this time: none in the hour the spring skips, two in
    // the hour the autumn repeats.
    const QDateTime Wall(Date, Time, Qt::UTC);
    QList<QDateTime> Moments;
    // The offsets three hours before and after stand for the two that can apply around a
    // transition. Each gives the instant that would show this clock time, and that instant is kept
    // only if it really does. With +01:00 in winter and +02:00 in summer, autumn 02:30 gives 00:30
    // and 01:30 UTC; both show 02:30, so there are two moments. Spring 02:30 shows as 03:30 and
    // 01:30, so there are none.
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

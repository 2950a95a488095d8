/*
 * Converts moments to and from the text forms the tables hold: an exact ISO form with milliseconds
 * and offset, and the log's local date and date-time forms, whose time separator is the regional
 * one.
 */
#include "data/StoredTime.h"

#include "base/RegionalText.h"

namespace {

QString TwoDigits(int Value) {
    return QStringLiteral("%1").arg(Value, 2, 10, QLatin1Char('0'));
}

} // namespace

QString ExactTimeText(const QDateTime& Moment) {
    // The moment is re-expressed at its own current offset from UTC, so the text carries that
    // numeric offset for the same instant.
    return Moment.toOffsetFromUtc(Moment.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QDateTime ExactTimeFromText(const QString& Text) {
    // An empty text, which is what a null column reads as, gives an invalid moment without any
    // parsing.
    return Text.isEmpty() ? QDateTime() : QDateTime::fromString(Text, Qt::ISODateWithMs);
}

QVariant ExactTimeOrNull(const QDateTime& Moment) {
    return Moment.isValid() ? QVariant(ExactTimeText(Moment)) : QVariant();
}

QVariant EpochMsOrNull(const QDateTime& Moment) {
    return Moment.isValid() ? QVariant::fromValue(Moment.toMSecsSinceEpoch()) : QVariant();
}

QString DateText(const QDateTime& Moment) {
    const QDate Date = Moment.toLocalTime().date();
    return QStringLiteral("%1-%2-%3")
        .arg(Date.year(), 4, 10, QLatin1Char('0'))
        .arg(TwoDigits(Date.month()), TwoDigits(Date.day()));
}

QDateTime DateTimeFromText(const QString& Text) {
    // "yyyy-mm-dd hh?nn?ss": the time separator is regional, so only the digits are read.
    const QString Trimmed = Text.trimmed();
    // The text must be exactly 19 characters after trimming. Fixed positions hold year, month,
    // day, hour, minute and second, and the five separators between them are never read.
    if (Trimmed.size() != 19)
        return {};
    const auto Number = [&Trimmed](int From, int Length) {
        bool Ok = false;
        const int Value = QStringView(Trimmed).mid(From, Length).toInt(&Ok);
        // A field that is not a number gives -1, which makes the date or time invalid; "2026-03-05
        // 14.07.09" reads as 14:07:09 local time whatever the separator is.
        return Ok ? Value : -1;
    };
    const QDate Date(Number(0, 4), Number(5, 2), Number(8, 2));
    const QTime Time(Number(11, 2), Number(14, 2), Number(17, 2));
    return Date.isValid() && Time.isValid() ? QDateTime(Date, Time) : QDateTime();
}

QString DateTimeText(const QDateTime& Moment) {
    const QTime Time = Moment.toLocalTime().time();
    const QString Separator = TimeSeparator();
    return DateText(Moment) + QLatin1Char(' ') + TwoDigits(Time.hour()) + Separator +
           TwoDigits(Time.minute()) + Separator + TwoDigits(Time.second());
}

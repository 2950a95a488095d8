#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

// A moment as the times tables store it: ISO 8601 with milliseconds and the offset from UTC,
// "2026-03-05T14:00:00.000+01:00"; and back (invalid for any other text).
QString ExactTimeText(const QDateTime& Moment);
QDateTime ExactTimeFromText(const QString& Text);
// A moment as ExactTimeText and as milliseconds since the epoch, for the columns that hold
// both; null for an invalid moment.
QVariant ExactTimeOrNull(const QDateTime& Moment);
QVariant EpochMsOrNull(const QDateTime& Moment);

// "yyyy-mm-dd hh:nn:ss" and "yyyy-mm-dd" of a moment in local time, as the log stores them;
// each ':' is the regional time separator (TimeSeparator).
QString DateTimeText(const QDateTime& Moment);
QString DateText(const QDateTime& Moment);
// The local moment a DateTimeText names, whatever separators it has; invalid when it names
// none.
QDateTime DateTimeFromText(const QString& Text);

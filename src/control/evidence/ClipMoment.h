#pragma once

#include <QDateTime>
#include <QString>

// The moment a clip's end is given as, or the Dutch reason why the text names none.
struct TClipMoment {
    QDateTime At;
    QString Error;
};

// Reads Text as the local clock shows a moment, "2026-03-05 13:59:58" (a 'T' in place of the
// space, and milliseconds after a '.' or ',', are taken too), or as ISO 8601 with the offset from
// UTC, "2026-10-25T02:30:00+01:00". A local time the spring skips is refused, and so is one the
// autumn shows twice, with the two offsets that tell them apart.
TClipMoment ClipMomentFromText(const QString& Text);

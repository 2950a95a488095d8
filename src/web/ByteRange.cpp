/*
 * Turns a request's Range header into what to send of a file of Size bytes, and decides from
 * If-Range whether a part may still be sent. Both functions work only on their arguments.
 */
#include "web/ByteRange.h"

#include <QRegularExpression>
#include <algorithm>

TByteRange ResolveRange(const QByteArray& Range, qint64 Size) {
    const TByteRange Whole{TByteRange::TKind::Whole, 0, Size};
    static const QRegularExpression Span(
        QStringLiteral("^\\s*bytes\\s*=\\s*(\\d*)\\s*-\\s*(\\d*)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch Match = Span.match(QString::fromLatin1(Range));
    const bool HasFirst = Match.capturedLength(1) > 0, HasLast = Match.capturedLength(2) > 0;
    // A header that fails the pattern, or "bytes=-" with neither number, asks for the whole file.
    if (!Match.hasMatch() || (!HasFirst && !HasLast))
        return Whole;
    const TByteRange Nothing{TByteRange::TKind::Unsatisfiable, 0, 0};
    // Numbers too long for 64 bits lie past any file's end.
    bool FirstFits = true, LastFits = true;
    const qint64 First = HasFirst ? Match.captured(1).toLongLong(&FirstFits) : 0;
    const qint64 Last = HasLast ? Match.captured(2).toLongLong(&LastFits) : 0;
    if (!HasFirst) {
        // The last Last bytes: all of a shorter file, none when Last or the file is 0.
        if (LastFits && Last == 0)
            return Nothing;
        // For Size 100, "bytes=-30" gives First 70 and Length 30, while "bytes=-500", or a number
        // too long for 64 bits, gives all 100 bytes from 0.
        const qint64 Length = LastFits ? std::min(Last, Size) : Size;
        return Length > 0 ? TByteRange{TByteRange::TKind::Part, Size - Length, Length} : Nothing;
    }
    if (!FirstFits || First >= Size || (HasLast && LastFits && Last < First))
        return Nothing;
    // For Size 100, "bytes=10-999" clamps End to 99 and gives Length 90, while "bytes=10-" runs to
    // the end the same way.
    const qint64 End = HasLast && LastFits ? std::min(Last, Size - 1) : Size - 1;
    return {TByteRange::TKind::Part, First, End - First + 1};
}

bool IfRangeHolds(const QByteArray& IfRange, const QByteArray& ETag) {
    // The trimmed header must equal ETag byte for byte, so a weak tag or a date never matches.
    return IfRange.isEmpty() || IfRange.trimmed() == ETag;
}

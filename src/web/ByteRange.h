#pragma once

#include <QByteArray>
#include <QtGlobal>

// What a request asks of a file of a given size through its Range header: the whole file, one
// span of it, or nothing the file holds (416).
struct TByteRange {
    enum class TKind { Whole, Part, Unsatisfiable };
    TKind Kind = TKind::Whole;
    qint64 First = 0;
    // The bytes to send: the span's, or the file's size for the whole file.
    qint64 Length = 0;
};

// The answer to Range (empty when the request has none) for a file of Size bytes. A span is
// clamped to the file, and "bytes=-N" is its last N bytes. What is no single span of bytes
// (several spans, another unit, no numbers) asks for the whole file.
TByteRange ResolveRange(const QByteArray& Range, qint64 Size);

// Whether a Range may be answered with a part under IfRange, the request's If-Range (empty
// when it has none), for a file whose entity tag is now ETag. Only the same strong tag keeps
// the part; a date or a weak tag cannot tell a recording that grew within the second, so it
// gets the whole file.
bool IfRangeHolds(const QByteArray& IfRange, const QByteArray& ETag);

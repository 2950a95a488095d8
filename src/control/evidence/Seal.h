#pragma once

#include "data/uData.h"

#include <QString>
#include <cstdint>
#include <stdexcept>

// The seal of a complete recording file is the SHA-256 of its content (lowercase hex, exactly
// what sha256sum prints) with its length in bytes, and a link of the chain that ties every seal
// to all seals before it, so that a seal removed or altered afterwards breaks every later link.
//
// The chain runs in the order of the recording ids. A link is the SHA-256 (lowercase hex) of
// these six fields, each as UTF-8 text, joined by one line feed ("\n"), without one at the end:
//
//   1. the previous seal's link; for the first seal 64 zeros
//   2. the recording id, in decimal
//   3. the recording's file name as the log holds it (filename)
//   4. the recording's start as the log stores it (rec_dt)
//   5. the file's length in bytes, in decimal
//   6. the file's SHA-256, in lowercase hex
//
// Only field 3 could hold a line feed; all others cannot, so the text splits one way only.

// Why a file could not be read for its SHA-256; what() is a Dutch text that names the file.
class EFileDigestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TFileDigest {
    QString Sha256;
    int64_t Bytes = 0;
};

// The link before the first seal.
inline const QString ChainStart = QString(64, QLatin1Char('0'));

// The SHA-256 and length of the file at Path, read in large blocks; throws EFileDigestError when it
// cannot be read. Any thread.
TFileDigest DigestOfFile(const QString& Path);

// The link of Seal (its Sha256 and Bytes) for Recording after the link Previous.
QString ChainLink(const QString& Previous, const TSealSubject& Recording, const TSealRow& Seal);

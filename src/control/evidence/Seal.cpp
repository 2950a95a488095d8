/*
 * Computes the SHA-256 of a file and its byte count, streaming it in 1 MiB blocks through
 * libsodium. It also computes a chain link that hashes the previous link together with a seal's
 * fields. Each link depends on the one before it, so a change to any earlier seal changes every
 * later link.
 */
#include "control/evidence/Seal.h"

#include "base/SystemReason.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>
#include <vector>

namespace {

// Reads of 1 MiB: few system calls, and the hash keeps pace with the disk.
constexpr size_t BlockBytes = size_t(1) << 20;

// QByteArray::toHex writes lowercase hex, two characters per byte, so a digest becomes 64
// characters.
QString Hex(const unsigned char (&Digest)[crypto_hash_sha256_BYTES]) {
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(Digest), sizeof Digest).toHex());
}

[[noreturn]] void Unreadable(const QString& Path, int Errno) {
    throw EFileDigestError(QStringLiteral("Kan %1 niet lezen voor de controlesom: %2.")
                               .arg(Path, SystemReasonText(Errno))
                               .toStdString());
}

// Closes the file on every way out.
class TReadFile {
public:
    // O_CLOEXEC keeps the descriptor from passing to a program started by exec.
    explicit TReadFile(const QString& Path)
        : FFd(::open(QFile::encodeName(Path).constData(), O_RDONLY | O_CLOEXEC)) {}
    ~TReadFile() {
        if (FFd >= 0)
            ::close(FFd);
    }
    TReadFile(const TReadFile&) = delete;
    TReadFile& operator=(const TReadFile&) = delete;
    int Fd() const { return FFd; }

private:
    int FFd;
};

} // namespace

TFileDigest DigestOfFile(const QString& Path) {
    const TReadFile File(Path);
    // errno is passed on at once, before any other call can overwrite it.
    if (File.Fd() < 0)
        Unreadable(Path, errno);
    crypto_hash_sha256_state State;
    crypto_hash_sha256_init(&State);
    std::vector<unsigned char> Block(BlockBytes);
    int64_t Bytes = 0;
    for (;;) {
        const ssize_t Got = ::read(File.Fd(), Block.data(), Block.size());
        if (Got == 0)
            break;
        if (Got < 0) {
            // A read interrupted by a signal has read nothing, so it is simply tried again.
            if (errno == EINTR)
                continue;
            Unreadable(Path, errno);
        }
        crypto_hash_sha256_update(&State, Block.data(), static_cast<unsigned long long>(Got));
        // Bytes counts exactly what was hashed, so the digest and the size always describe the
        // same content.
        Bytes += Got;
    }
    unsigned char Digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&State, Digest);
    return {Hex(Digest), Bytes};
}

QString ChainLink(const QString& Previous, const TSealSubject& Recording, const TSealRow& Seal) {
    // The fields are joined by newlines in a fixed order. Changing that order or the separator
    // changes every link computed from then on.
    const QByteArray Text = QStringList{Previous,
                                        QString::number(Seal.RecordingId),
                                        Recording.FileName,
                                        Recording.StartText,
                                        QString::number(Seal.Bytes),
                                        Seal.Sha256}
                                .join(QLatin1Char('\n'))
                                .toUtf8();
    unsigned char Digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(Digest, reinterpret_cast<const unsigned char*>(Text.constData()),
                       static_cast<unsigned long long>(Text.size()));
    return Hex(Digest);
}

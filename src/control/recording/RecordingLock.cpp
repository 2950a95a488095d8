/*
 * Opens the recording's file once and takes a non-blocking exclusive flock on that descriptor;
 * closing it in the destructor releases the lock.
 */
#include "control/recording/RecordingLock.h"

#include <QFile>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

TRecordingLock::TRecordingLock(const QString& Path) {
    const QByteArray Name = QFile::encodeName(Path);
    FFd = ::open(Name.constData(), O_RDWR | O_CLOEXEC);
    // A file that cannot be opened for writing is still locked through a read-only descriptor.
    if (FFd < 0)
        FFd = ::open(Name.constData(), O_RDONLY | O_CLOEXEC);
}

TRecordingLock::~TRecordingLock() {
    if (FFd >= 0)
        ::close(FFd);
}

bool TRecordingLock::TryLock() {
    // LOCK_NB makes a held lock return false at once instead of blocking.
    return FFd >= 0 && ::flock(FFd, LOCK_EX | LOCK_NB) == 0;
}

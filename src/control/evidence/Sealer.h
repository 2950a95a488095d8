#pragma once

#include "control/evidence/Seal.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

// Seals complete recording files on a thread of its own, with a connection of its own to the
// database that logged each file, so that reading a file of an hour never holds up the clock
// tick. Files are sealed one at a time in the order they were handed in. A seal joins the
// chain at its recording id: when a later recording was sealed first, the links above it are
// made anew, so that the chain always runs in the order of the ids.
//
// A file that is not logged yet (its row waits for a database that was locked) or whose seal
// the database refused is tried again every RetryInterval, until Finish; the files handed in
// after it wait for it, so that the seals keep the order in which the files were completed. A
// file that cannot be read gets no seal: SealFailed tells it, naming the file.
//
// Lock order: FMutex only; no signal is emitted while it is held.
class TSealer : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds RetryInterval{5000};

    explicit TSealer(QObject* Parent = nullptr);
    // Finishes when that was not done.
    ~TSealer() override;
    TSealer(const TSealer&) = delete;
    TSealer& operator=(const TSealer&) = delete;

    // Hands in the complete file FilePath, logged in the database at DbPath, to be sealed.
    // The owner's thread; never blocks on reading or on the database.
    void Seal(const QString& DbPath, const QString& FilePath);
    // Seals every file handed in (one that is still not logged, or whose seal the database
    // still refuses, is tried once more and then told as failed), tells the outcomes and
    // stops the thread. The owner's thread; blocks until then. Seal may start it again.
    void Finish();

signals:
    // The seal of the recording RecordingId, its file FilePath with the SHA-256 Sha256, is
    // stored. On the owner's thread.
    void Sealed(int32_t RecordingId, const QString& FilePath, const QString& Sha256);
    // The file FilePath got no seal; Text says why in Dutch, naming the file. On the owner's
    // thread.
    void SealFailed(const QString& Text, const QString& FilePath);

private:
    struct TJob {
        QString DbPath;
        QString FilePath;
        std::optional<TFileDigest> Digest; // kept when only the database refused
        std::chrono::steady_clock::time_point NotBefore;
    };
    struct TOutcome {
        int32_t RecordingId = 0; // 0: failed
        QString FilePath;
        QString Text; // the SHA-256, or why it failed
    };
    enum class TStep { Done, Again };

    void Work();
    // Seals Job; Again when it is to be tried later. The sealer's thread.
    TStep Process(TJob& Job, bool Last);
    // Tells the outcomes the thread left. The owner's thread.
    void Deliver();
    void Tell(TOutcome Outcome);

    std::mutex FMutex;
    std::condition_variable FWake;
    std::deque<TJob> FQueue;      // guarded by FMutex
    std::deque<TOutcome> FOutbox; // guarded by FMutex
    bool FFinishing = false;      // guarded by FMutex
    std::thread FThread;
    // The sealer thread's own connection and the database it is open on.
    std::unique_ptr<TLogData> FConn;
    QString FConnPath;
};

/*
 * Runs one worker thread that takes jobs from the head of FQueue, computes each file's SHA-256 and
 * stores its seal through a TLogData connection of its own. Outcomes go into FOutbox, which
 * Deliver empties on the owner's thread through a queued call. Seal starts the thread on first
 * use; Finish sets FFinishing, wakes and joins the thread, then delivers what is left. A job that
 * is not logged yet, or that the database refused, goes back to the head with a NotBefore one
 * RetryInterval later and holds back every job behind it.
 */
#include "control/evidence/Sealer.h"

#include <QDateTime>
#include <QMetaObject>

TSealer::TSealer(QObject* Parent) : QObject(Parent) {}

TSealer::~TSealer() {
    // Joins the worker before FConn and the queues it uses are destroyed.
    Finish();
}

void TSealer::Seal(const QString& DbPath, const QString& FilePath) {
    {
        const std::lock_guard Lock(FMutex);
        FQueue.push_back({DbPath, FilePath, std::nullopt, std::chrono::steady_clock::now()});
    }
    // Created here rather than in the constructor, and created again after Finish has joined the
    // thread.
    if (!FThread.joinable())
        FThread = std::thread(&TSealer::Work, this);
    FWake.notify_one();
}

void TSealer::Finish() {
    if (FThread.joinable()) {
        {
            const std::lock_guard Lock(FMutex);
            // Set under the lock so that Work, woken next, sees it when it checks the queue.
            FFinishing = true;
        }
        FWake.notify_one();
        FThread.join();
        const std::lock_guard Lock(FMutex);
        // Reset after the join, so a thread that a later Seal starts waits and retries again
        // instead of giving each job one last try.
        FFinishing = false;
    }
    // Called directly: outcomes told just before the join would otherwise wait for their queued
    // call.
    Deliver();
}

void TSealer::Work() {
    std::unique_lock Lock(FMutex);
    for (;;) {
        if (FQueue.empty()) {
            if (FFinishing)
                break;
            // No predicate: a wakeup of any kind just runs the loop again, and the loop checks the
            // queue and FFinishing anew.
            FWake.wait(Lock);
            continue;
        }
        // Only the head is ever tried, also when it waits to be tried again: the seals follow
        // the order in which the files were completed. At the end everything left is tried
        // once more.
        if (!FFinishing && FQueue.front().NotBefore > std::chrono::steady_clock::now()) {
            // Seal or Finish may wake this early; while finishing, the wait for NotBefore is
            // skipped.
            FWake.wait_until(Lock, FQueue.front().NotBefore);
            continue;
        }
        TJob Job = std::move(FQueue.front());
        FQueue.pop_front();
        // Taken under the lock: a job taken while finishing gets its last try, and a refusal then
        // is told instead of retried.
        const bool Last = FFinishing;
        // Unlocked while the file is read and the database is written, so Seal and Finish on the
        // owner's thread never wait on either.
        Lock.unlock();
        const TStep Step = Process(Job, Last);
        Lock.lock();
        if (Step == TStep::Again) {
            Job.NotBefore = std::chrono::steady_clock::now() + RetryInterval;
            // Back to the head, not the tail, so the jobs behind it keep their order.
            FQueue.push_front(std::move(Job));
        }
    }
    // The connection is closed on the thread that used it.
    FConn.reset();
}

TSealer::TStep TSealer::Process(TJob& Job, bool Last) {
    // Before the last try a refusal means Again; at the last try it is told as failed and the job
    // is done.
    const auto Refused = [&](const QString& Why) {
        if (!Last)
            return TStep::Again;
        Tell({0, Job.FilePath,
              QStringLiteral("Het zegel van %1 kon niet worden opgeslagen: %2.")
                  .arg(Job.FilePath, Why)});
        return TStep::Done;
    };
    try {
        // Reopened whenever the job names a different database from the one open.
        if (!FConn || FConnPath != Job.DbPath) {
            FConn.reset();
            FConn = std::make_unique<TLogData>(Job.DbPath, TLogData::TOpen::Existing);
            FConnPath = Job.DbPath;
        }
        const std::optional<TSealSubject> Recording = FConn->Seals().LoggedRecording(Job.FilePath);
        if (!Recording)
            return Refused(QStringLiteral("de opname staat niet in het logboek"));
        // A recording already sealed, for instance one handed in twice, is done without a second
        // seal and without any outcome.
        if (FConn->Seals().IsSealed(Recording->Id))
            return TStep::Done;
        // A digest kept from an earlier try is reused, so a retry after a database refusal does
        // not read the file again.
        if (!Job.Digest)
            Job.Digest = DigestOfFile(Job.FilePath);
        TSealRow Seal{
            Recording->Id, Job.Digest->Sha256, Job.Digest->Bytes, QDateTime::currentDateTime(), {}};
        FConn->Db().InTransaction([&] {
            // Empty when no recording with a lower id is sealed; the chain then starts at
            // ChainStart. Example: with 3 and 7 sealed, sealing 5 links from 3's link, and 7 is
            // then linked again from 5's.
            const QString Below = FConn->Seals().ChainBelow(Seal.RecordingId);
            Seal.Chain = ChainLink(Below.isEmpty() ? ChainStart : Below, *Recording, Seal);
            FConn->Seals().AddSeal(Seal);
            // Sealed after a later recording: the links above it follow it anew.
            QString Previous = Seal.Chain;
            for (const TSealedRecording& Later : FConn->Seals().SealsAbove(Seal.RecordingId)) {
                Previous = ChainLink(Previous, Later.Recording, Later.Seal);
                FConn->Seals().SetChain(Later.Seal.RecordingId, Previous);
            }
        });
        // The nonzero id is what Deliver uses to tell this success apart from a failure.
        Tell({Seal.RecordingId, Job.FilePath, Seal.Sha256});
    } catch (const EFileDigestError& E) {
        // A file that cannot be read is told at once and is not tried again.
        Tell({0, Job.FilePath, QString::fromUtf8(E.what())});
    } catch (const EDatabaseError& E) {
        // Opened again at the next try: the file may have been replaced meanwhile.
        FConn.reset();
        return Refused(QString::fromUtf8(E.what()));
    }
    return TStep::Done;
}

void TSealer::Tell(TOutcome Outcome) {
    {
        const std::lock_guard Lock(FMutex);
        FOutbox.push_back(std::move(Outcome));
    }
    // Queued, so Deliver runs on this object's thread; a later call may find the outbox already
    // emptied by an earlier one.
    QMetaObject::invokeMethod(this, &TSealer::Deliver, Qt::QueuedConnection);
}

void TSealer::Deliver() {
    std::deque<TOutcome> Outcomes;
    {
        const std::lock_guard Lock(FMutex);
        // Swapped out under the lock, and emitted only after it is released, as the lock order
        // requires.
        Outcomes.swap(FOutbox);
    }
    for (const TOutcome& Outcome : Outcomes) {
        if (Outcome.RecordingId != 0)
            emit Sealed(Outcome.RecordingId, Outcome.FilePath, Outcome.Text);
        else
            emit SealFailed(Outcome.Text, Outcome.FilePath);
    }
}

#include "web/DataLane.h"

#include "control/alerts/EventJournal.h"

#include <QByteArray>
#include <algorithm>

namespace {

// Why a job is refused at once while the database is known to be locked.
constexpr const char* LockedText = "de database is vergrendeld door een ander programma";

} // namespace

TLogData& TLaneData::Log() {
    // A second connection waits for another one's lock only briefly: the recording's own writes
    // come first, and a request that waits longer is better answered with an error.
    if (!FLog)
        FLog = std::make_unique<TLogData>(FDbPath, TLogData::TOpen::Existing);
    return *FLog;
}

TAccountStore& TLaneData::Accounts() {
    return Log().Accounts();
}

void TLaneData::Record(const TEventRow& Event) {
    FLane.WriteOrQueue(*this, Event);
}

void TLaneData::UseDatabase(const QString& DbPath) {
    if (DbPath == FDbPath)
        return;
    FLog.reset();
    FDbPath = DbPath;
}

TDataLane::TDataLane(int MaxWaiting) : FMaxWaiting(MaxWaiting), FThread(&TDataLane::Serve, this) {}

TDataLane::~TDataLane() {
    {
        std::lock_guard<std::mutex> Guard(FLock);
        FStopping = true;
    }
    FWake.notify_one();
    FThread.join();
}

bool TDataLane::Run(const QString& DbPath, const std::function<void(TLaneData&)>& Job) {
    TJob Entry{DbPath, &Job, {}};
    std::future<void> Done = Entry.Done.get_future();
    {
        std::lock_guard<std::mutex> Guard(FLock);
        if (KnownBusy(TClock::now()))
            throw EDatabaseBusy(LockedText);
        if (static_cast<int>(FJobs.size()) >= FMaxWaiting)
            return false;
        FJobs.push_back(&Entry);
    }
    FWake.notify_one();
    // The entry lives on this stack until the lane has set its promise.
    Done.get();
    return true;
}

void TDataLane::Record(const QString& DbPath, const TEventRow& Event) {
    {
        std::lock_guard<std::mutex> Guard(FLock);
        Queue(DbPath, Event);
    }
    FWake.notify_one();
}

void TDataLane::Queue(const QString& DbPath, const TEventRow& Event) {
    if (static_cast<int>(FEvents.size()) >= MaxEventsWaiting) {
        FEvents.pop_front();
        ++FEventsDropped;
    }
    FEvents.push_back({DbPath, Event});
}

bool TDataLane::KnownBusy(TClock::time_point Now) const {
    return Now < FBusyUntil;
}

void TDataLane::Serve() {
    // The connections are made, used and closed on this thread alone.
    TLaneData Data(*this);
    for (;;) {
        TJob* Job = nullptr;
        bool Stopping = false;
        {
            std::unique_lock<std::mutex> Guard(FLock);
            // Jobs first; events when no job waits and their pause is over.
            while (FJobs.empty() && (FEvents.empty() || TClock::now() < FEventsDueAt)) {
                if (FStopping)
                    break;
                if (FEvents.empty())
                    FWake.wait(Guard);
                else
                    FWake.wait_until(Guard, FEventsDueAt);
            }
            Stopping = FStopping;
            if (!FJobs.empty()) {
                Job = FJobs.front();
                FJobs.pop_front();
            }
        }
        if (!Job) {
            // At the end the events that wait get one last try.
            WriteEvents(Data);
            if (Stopping)
                return;
            continue;
        }
        try {
            {
                std::lock_guard<std::mutex> Guard(FLock);
                if (KnownBusy(TClock::now()))
                    throw EDatabaseBusy(LockedText);
            }
            Data.UseDatabase(Job->DbPath);
            (*Job->Work)(Data);
            Job->Done.set_value();
        } catch (const EDatabaseBusy&) {
            {
                std::lock_guard<std::mutex> Guard(FLock);
                FBusyUntil = std::max(FBusyUntil, TClock::now() + BusyPause);
            }
            Job->Done.set_exception(std::current_exception());
        } catch (...) {
            Job->Done.set_exception(std::current_exception());
        }
    }
}

void TDataLane::WriteEvents(TLaneData& Data) {
    for (;;) {
        TWaitingEvent Next;
        int Dropped = 0;
        {
            std::lock_guard<std::mutex> Guard(FLock);
            if (FEvents.empty())
                return;
            Next = FEvents.front();
            Dropped = FEventsDropped;
        }
        try {
            Data.UseDatabase(Next.DbPath);
            if (Dropped > 0)
                Data.Log().LogEvent(Next.Row.At, TEventWord::Notice, EventKind::Web,
                                    QStringLiteral("%1 gebeurtenissen van de webpagina zijn niet "
                                                   "opgeslagen: de database nam ze niet aan.")
                                        .arg(Dropped));
            {
                std::lock_guard<std::mutex> Guard(FLock);
                FEventsDropped -= Dropped;
            }
            Data.Log().LogEvent(Next.Row.At, Next.Row.Event, Next.Row.Kind, Next.Row.Text,
                                Next.Row.FilePath);
        } catch (const EDatabaseError& E) {
            // Locked or full: tried again after a pause, the jobs going first meanwhile. A lock
            // that refuses writes may still let the jobs read: they are not held up.
            std::lock_guard<std::mutex> Guard(FLock);
            FEventsDueAt = TClock::now() + BusyPause;
            // A database the run has left that refuses its event for another reason (it is
            // gone) would hold up the events of the one in use for ever: that event is counted.
            const bool Left = std::any_of(FEvents.begin(), FEvents.end(), [&](const auto& Later) {
                return Later.DbPath != Next.DbPath;
            });
            if (!Left || dynamic_cast<const EDatabaseBusy*>(&E))
                return;
            FEvents.pop_front();
            ++FEventsDropped;
            FEventsDueAt = {};
            continue;
        }
        std::lock_guard<std::mutex> Guard(FLock);
        FEvents.pop_front();
    }
}

void TDataLane::WriteOrQueue(TLaneData& Data, const TEventRow& Event) {
    {
        std::lock_guard<std::mutex> Guard(FLock);
        if (!FEvents.empty() || TClock::now() < FEventsDueAt) {
            Queue(Data.FDbPath, Event);
            return;
        }
    }
    try {
        Data.Log().LogEvent(Event.At, Event.Event, Event.Kind, Event.Text, Event.FilePath);
    } catch (const EDatabaseError&) {
        std::lock_guard<std::mutex> Guard(FLock);
        Queue(Data.FDbPath, Event);
        FEventsDueAt = TClock::now() + BusyPause;
    }
}

TWebReply DatabaseBusyReply() {
    const qint64 Seconds = TDataLane::BusyPause.count();
    TWebReply Reply = ErrorReply(503, QStringLiteral("De database is vergrendeld door een ander "
                                                     "programma; probeer het over %1 seconden "
                                                     "opnieuw.")
                                          .arg(Seconds));
    Reply.Headers.emplaceBack("Retry-After", QByteArray::number(Seconds));
    return Reply;
}

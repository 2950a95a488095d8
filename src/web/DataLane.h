#pragma once

#include "data/uData.h"
#include "web/WebReply.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TDataLane;

// The connections of a data lane to the run's database, opened on the lane's thread the first
// time a job needs them and again when the database changes. The database must exist: the
// session made it.
class TLaneData {
public:
    TLogData& Log();
    TAccountStore& Accounts();
    // Adds Event to the events log now, or after the events that wait already; when the
    // database refuses it, the lane keeps it and tries again (see TDataLane::Record).
    void Record(const TEventRow& Event);

private:
    friend class TDataLane;
    explicit TLaneData(TDataLane& Lane) : FLane(Lane) {}
    void UseDatabase(const QString& DbPath);

    TDataLane& FLane;
    QString FDbPath;
    std::unique_ptr<TLogData> FLog;
};

// One thread of the web server that owns connections to the database and runs the jobs of the
// request threads on them, one at a time, in order. The request threads are many and come and
// go with the clients; the connections stay few.
//
// Another program may hold a lock on the database for long. Once a job found it locked, the jobs
// of the next BusyPause are refused at once rather than each waiting for the lock in turn; then
// one job tries again.
class TDataLane {
public:
    // How long jobs are refused at once after the database was found locked: also what a
    // refused client is told to wait (Retry-After).
    static constexpr std::chrono::seconds BusyPause{2};
    // The most events that wait to be written; beyond that the oldest are dropped and counted.
    static constexpr int MaxEventsWaiting = 10000;

    // MaxWaiting: the most jobs that may wait; a job beyond that is refused at once.
    explicit TDataLane(int MaxWaiting);
    // Runs the jobs that wait and tries the events once more, then ends the thread.
    ~TDataLane();
    TDataLane(const TDataLane&) = delete;
    TDataLane& operator=(const TDataLane&) = delete;

    // Runs Job on the lane's thread with its connections to DbPath and waits for it; an
    // exception of Job is thrown here. False, with nothing run, when too many jobs wait already.
    // Throws EDatabaseBusy, with nothing run, while the database is known to be locked. Any
    // thread but the lane's own; blocks.
    bool Run(const QString& DbPath, const std::function<void(TLaneData&)>& Job);

    // Adds Event to the events log of DbPath on the lane's thread, after the jobs that wait,
    // and again every BusyPause while the database refuses it: an event never holds up or fails
    // the request it is about. Any thread, the lane's own included; never blocks.
    void Record(const QString& DbPath, const TEventRow& Event);

private:
    friend class TLaneData;
    struct TJob {
        QString DbPath;
        const std::function<void(TLaneData&)>* Work;
        std::promise<void> Done;
    };
    struct TWaitingEvent {
        QString DbPath;
        TEventRow Row;
    };
    using TClock = std::chrono::steady_clock;
    void Serve();
    // Writes the events that wait, in order, as far as the database takes them.
    void WriteEvents(TLaneData& Data);
    // Adds Event to those that wait, dropping the oldest beyond MaxEventsWaiting. Under FLock.
    void Queue(const QString& DbPath, const TEventRow& Event);
    // Queues Event unless none waits and Data takes it now. The lane's thread.
    void WriteOrQueue(TLaneData& Data, const TEventRow& Event);
    bool KnownBusy(TClock::time_point Now) const;

    const int FMaxWaiting;
    std::mutex FLock; // guards the fields below but FThread
    std::condition_variable FWake;
    std::deque<TJob*> FJobs;
    std::deque<TWaitingEvent> FEvents;
    int FEventsDropped = 0;
    TClock::time_point FBusyUntil{};
    TClock::time_point FEventsDueAt{}; // events wait until then after a failed write
    bool FStopping = false;
    std::thread FThread;
};

// The answer to a request refused because another program holds the database locked: 503, with
// when to try again.
TWebReply DatabaseBusyReply();

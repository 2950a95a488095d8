#pragma once

#include "data/uData.h"

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

// The connections of a data lane to the run's database, opened on the lane's thread the first
// time a job needs them and again when the database changes. The database must exist: the
// session made it.
class TLaneData {
public:
    TLogData& Log();
    TAccountStore& Accounts();

private:
    friend class TDataLane;
    void UseDatabase(const QString& DbPath);

    QString FDbPath;
    std::unique_ptr<TLogData> FLog;
};

// One thread of the web server that owns connections to the database and runs the jobs of the
// request threads on them, one at a time, in order. The request threads are many and come and
// go with the clients; the connections stay few.
class TDataLane {
public:
    // MaxWaiting: the most jobs that may wait; a job beyond that is refused at once.
    explicit TDataLane(int MaxWaiting);
    // Runs the jobs that wait, then ends the thread.
    ~TDataLane();
    TDataLane(const TDataLane&) = delete;
    TDataLane& operator=(const TDataLane&) = delete;

    // Runs Job on the lane's thread with its connections to DbPath and waits for it; an
    // exception of Job is thrown here. False, with nothing run, when too many jobs wait already.
    // Any thread but the lane's own; blocks.
    bool Run(const QString& DbPath, const std::function<void(TLaneData&)>& Job);

private:
    struct TJob {
        QString DbPath;
        const std::function<void(TLaneData&)>* Work;
        std::promise<void> Done;
    };
    void Serve();

    const int FMaxWaiting;
    std::mutex FLock; // guards FJobs and FStopping
    std::condition_variable FWake;
    std::deque<TJob*> FJobs;
    bool FStopping = false;
    std::thread FThread;
};

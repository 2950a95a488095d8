#include "web/DataLane.h"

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
        if (static_cast<int>(FJobs.size()) >= FMaxWaiting)
            return false;
        FJobs.push_back(&Entry);
    }
    FWake.notify_one();
    // The entry lives on this stack until the lane has set its promise.
    Done.get();
    return true;
}

void TDataLane::Serve() {
    // The connections are made, used and closed on this thread alone.
    TLaneData Data;
    for (;;) {
        TJob* Job = nullptr;
        {
            std::unique_lock<std::mutex> Guard(FLock);
            FWake.wait(Guard, [this] { return FStopping || !FJobs.empty(); });
            if (FJobs.empty())
                return;
            Job = FJobs.front();
            FJobs.pop_front();
        }
        try {
            Data.UseDatabase(Job->DbPath);
            (*Job->Work)(Data);
            Job->Done.set_value();
        } catch (...) {
            Job->Done.set_exception(std::current_exception());
        }
    }
}

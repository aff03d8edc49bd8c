/*
 * Runs each started piece of work on one long-lived thread, handing it over through work_ under
 * mutex_ and changed_: start sets work_, run takes it, runs it unlocked and clears it, and wait
 * and the destructor block until it is cleared.
 */
#include "hostprogram/program/RequestThread.h"

#include <pthread.h>

namespace ZuvoSrv {

RequestThread::RequestThread(std::string busyName, std::string idleName, std::size_t stackBytes)
    : busyName_(std::move(busyName)), idleName_(std::move(idleName)), thread_(stackBytes, [this] { run(); })
{
}

RequestThread::~RequestThread()
{
    {
        std::unique_lock lock(mutex_);
        // Waiting until work_ is empty first matters: run checks stopping_ before work_, so
        // stopping with work pending would end the thread without running it.
        changed_.wait(lock, [this] { return !work_; });
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void RequestThread::start(std::function<void()> work)
{
    {
        std::lock_guard lock(mutex_);
        work_ = std::move(work);
    }
    changed_.notify_all();
}

void RequestThread::wait()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !work_; });
}

void RequestThread::run()
{
    (void)pthread_setname_np(pthread_self(), idleName_.c_str());
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return stopping_ || work_; });
        if (stopping_) {
            return;
        }
        lock.unlock();
        (void)pthread_setname_np(pthread_self(), busyName_.c_str());
        try {
            work_();
        } catch (...) {
            // The work keeps its own failures (see start); one that escapes it does not end
            // the process.
        }
        (void)pthread_setname_np(pthread_self(), idleName_.c_str());
        lock.lock();
        // Clearing work_ under the lock and notifying is what releases wait(), the destructor and
        // the next start.
        work_ = nullptr;
        changed_.notify_all();
    }
}

} // namespace ZuvoSrv

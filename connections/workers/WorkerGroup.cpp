#include "connections/workers/WorkerGroup.h"

#include <exception>
#include <system_error>

namespace ZuvoOpcUa {

WorkerGroup::WorkerGroup(ErrorSink onError, std::size_t threadLimit)
    : shared_(std::make_shared<Shared>()), threadLimit_(threadLimit > 0 ? threadLimit : 1)
{
    shared_->onError = std::move(onError);
}

WorkerGroup::~WorkerGroup()
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->closed = true;
        shared_->destroyed = true;
    }
    shared_->hasWork.notify_all();
    reap(true);
}

bool WorkerGroup::start(std::function<void()> work)
{
    bool newThread = false;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->closed) {
            return false;
        }
        shared_->queue.push_back(std::move(work));
        ++shared_->pending;
        if (shared_->waiting == 0 && shared_->alive < threadLimit_) {
            ++shared_->alive;
            newThread = true;
        }
    }
    if (!newThread) {
        shared_->hasWork.notify_one();
        return true;
    }
    reap(false);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread thread([state = shared_, ended] { run_thread(state, ended); });
        std::lock_guard lock(workersMutex_);
        workers_.push_back({std::move(thread), std::move(ended)});
    } catch (...) {
        std::lock_guard lock(shared_->mutex);
        --shared_->alive;
        if (shared_->alive == 0 && !shared_->queue.empty()) {
            // No thread will run it: the work is refused. With a thread alive, it runs there.
            shared_->queue.pop_back();
            if (--shared_->pending == 0) {
                shared_->idle.notify_all();
            }
            throw;
        }
    }
    return true;
}

void WorkerGroup::run_thread(const std::shared_ptr<Shared>& state, const std::shared_ptr<std::atomic<bool>>& ended)
{
    std::unique_lock lock(state->mutex);
    for (;;) {
        if (!state->queue.empty()) {
            std::function<void()> work = std::move(state->queue.front());
            state->queue.pop_front();
            lock.unlock();
            try {
                work();
            } catch (const std::exception& error) {
                if (state->onError) {
                    state->onError(error.what());
                }
            } catch (...) {
                if (state->onError) {
                    state->onError("unknown exception");
                }
            }
            try {
                work = nullptr; // the captures die here, before the work counts itself out
            } catch (...) {
                if (state->onError) {
                    state->onError("exception while releasing a worker's state");
                }
            }
            lock.lock();
            if (--state->pending == 0) {
                state->idle.notify_all();
            }
            continue;
        }
        if (state->destroyed) {
            break;
        }
        ++state->waiting;
        const bool woken =
            state->hasWork.wait_for(lock, kIdleThreadLife, [&] { return !state->queue.empty() || state->destroyed; });
        --state->waiting;
        if (!woken) {
            break;
        }
    }
    --state->alive;
    ended->store(true);
}

bool WorkerGroup::wait_idle(std::chrono::milliseconds limit)
{
    bool idle = false;
    {
        std::unique_lock lock(shared_->mutex);
        idle = shared_->idle.wait_for(lock, limit, [this] { return shared_->pending == 0; });
    }
    reap(false);
    return idle;
}

bool WorkerGroup::close_and_wait(std::chrono::milliseconds limit)
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->closed = true;
    }
    return wait_idle(limit);
}

bool WorkerGroup::is_closed() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->closed;
}

std::size_t WorkerGroup::running() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->pending;
}

std::size_t WorkerGroup::thread_count() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->alive;
}

void WorkerGroup::reap(bool all)
{
    std::vector<Worker> joined;
    {
        std::lock_guard lock(workersMutex_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            const bool self = it->thread.get_id() == std::this_thread::get_id();
            if (self && all) {
                // The group is destroyed by work on this very thread: it ends right after,
                // touching only the state it shares.
                it->thread.detach();
                it = workers_.erase(it);
            } else if (!self && (all || it->ended->load())) {
                joined.push_back(std::move(*it));
                it = workers_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Joined outside the list lock: an ended thread has only its exit left to run; with all,
    // the others end once the queue is empty.
    for (Worker& worker : joined) {
        worker.thread.join();
    }
}

} // namespace ZuvoOpcUa

#include "connections/workers/WorkerGroup.h"

#include <exception>
#include <system_error>

namespace ZuvoOpcUa {

WorkerGroup::WorkerGroup(ErrorSink onError) : shared_(std::make_shared<Shared>())
{
    shared_->onError = std::move(onError);
}

WorkerGroup::~WorkerGroup()
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->closed = true;
    }
    reap(true);
}

bool WorkerGroup::start(std::function<void()> work)
{
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->closed) {
            return false;
        }
        ++shared_->running;
    }
    reap(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread thread([state = shared_, finished, task = std::move(work)]() mutable {
            try {
                task();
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
                task = nullptr; // the captures die here, before the worker counts itself out
            } catch (...) {
                if (state->onError) {
                    state->onError("exception while releasing a worker's state");
                }
            }
            {
                std::lock_guard lock(state->mutex);
                if (--state->running == 0) {
                    state->idle.notify_all();
                }
            }
            finished->store(true);
        });
        std::lock_guard lock(workersMutex_);
        workers_.push_back({std::move(thread), std::move(finished)});
    } catch (...) {
        std::lock_guard lock(shared_->mutex);
        if (--shared_->running == 0) {
            shared_->idle.notify_all();
        }
        throw;
    }
    return true;
}

bool WorkerGroup::wait_idle(std::chrono::milliseconds limit)
{
    bool idle = false;
    {
        std::unique_lock lock(shared_->mutex);
        idle = shared_->idle.wait_for(lock, limit, [this] { return shared_->running == 0; });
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
    const bool idle = wait_idle(limit);
    if (!idle) {
        reap(true);
    }
    return idle;
}

bool WorkerGroup::is_closed() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->closed;
}

std::size_t WorkerGroup::running() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->running;
}

void WorkerGroup::reap(bool detachRest)
{
    std::vector<Worker> ended;
    {
        std::lock_guard lock(workersMutex_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            const bool self = it->thread.get_id() == std::this_thread::get_id();
            if (it->finished->load() && !self) {
                ended.push_back(std::move(*it));
                it = workers_.erase(it);
            } else if (detachRest) {
                // A worker never joins itself; one that has not ended by now is let go.
                it->thread.detach();
                it = workers_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Joined outside the list lock: a finished worker has only its thread exit left to run.
    for (Worker& worker : ended) {
        worker.thread.join();
    }
}

} // namespace ZuvoOpcUa

#include "connections/workers/WorkerGroup.h"

#include <exception>
#include <system_error>

namespace ZuvoOpcUa {

WorkerGroup::WorkerGroup(ErrorSink onError) : shared(std::make_shared<Shared>())
{
    shared->onError = std::move(onError);
}

WorkerGroup::~WorkerGroup()
{
    {
        std::lock_guard lock(shared->mutex);
        shared->closed = true;
    }
    reap(true);
}

bool WorkerGroup::start(std::function<void()> work)
{
    {
        std::lock_guard lock(shared->mutex);
        if (shared->closed) {
            return false;
        }
        ++shared->running;
    }
    reap(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread thread([state = shared, finished, task = std::move(work)]() mutable {
            try {
                task();
            } catch (const std::exception& error) {
                if (state->onError) state->onError(error.what());
            } catch (...) {
                if (state->onError) state->onError("unknown exception");
            }
            try {
                task = nullptr; // the captures die here, before the worker counts itself out
            } catch (...) {
                if (state->onError) state->onError("exception while releasing a worker's state");
            }
            {
                std::lock_guard lock(state->mutex);
                if (--state->running == 0) {
                    state->idle.notify_all();
                }
            }
            finished->store(true);
        });
        std::lock_guard lock(workersMutex);
        workers.push_back({std::move(thread), std::move(finished)});
    } catch (...) {
        std::lock_guard lock(shared->mutex);
        if (--shared->running == 0) {
            shared->idle.notify_all();
        }
        throw;
    }
    return true;
}

bool WorkerGroup::wait_idle(std::chrono::milliseconds limit)
{
    bool idle = false;
    {
        std::unique_lock lock(shared->mutex);
        idle = shared->idle.wait_for(lock, limit, [this] { return shared->running == 0; });
    }
    reap(false);
    return idle;
}

bool WorkerGroup::close_and_wait(std::chrono::milliseconds limit)
{
    {
        std::lock_guard lock(shared->mutex);
        shared->closed = true;
    }
    const bool idle = wait_idle(limit);
    if (!idle) {
        reap(true);
    }
    return idle;
}

bool WorkerGroup::is_closed() const
{
    std::lock_guard lock(shared->mutex);
    return shared->closed;
}

std::size_t WorkerGroup::running() const
{
    std::lock_guard lock(shared->mutex);
    return shared->running;
}

void WorkerGroup::reap(bool detachRest)
{
    std::vector<Worker> ended;
    {
        std::lock_guard lock(workersMutex);
        for (auto it = workers.begin(); it != workers.end();) {
            const bool self = it->thread.get_id() == std::this_thread::get_id();
            if (it->finished->load() && !self) {
                ended.push_back(std::move(*it));
                it = workers.erase(it);
            } else if (detachRest) {
                // A worker never joins itself; one that has not ended by now is let go.
                it->thread.detach();
                it = workers.erase(it);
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

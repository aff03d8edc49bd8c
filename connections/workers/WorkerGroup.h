// WorkerGroup: the background threads of the connection set (connect-all runs, connects, status
// recorders, namespace-index updates), tracked so that shutdown can wait for them, with a time
// limit, before the platform is cleaned up and the extension is released.
//
// Each worker runs its work and releases the work's captures before it counts itself out, so a
// worker that held the last reference to a connection has finished destroying it by the time a
// waiter sees the group idle. Finished threads are joined, never left detached; only a worker
// still running when a waiter's limit passes, or the group's own destructor running on one of
// its workers, is detached. What a worker touches after its work (the count and its flag) is
// shared with it, so a detached worker never reaches into a destroyed group.
//
// Threads: any thread may start workers (workers start workers too); one mutex guards the
// count and the closed flag, another the thread list; they are never held together.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZuvoOpcUa {

class WorkerGroup {
public:
    // Receives the text of an exception that escaped a worker's work.
    using ErrorSink = std::function<void(const std::string&)>;

    explicit WorkerGroup(ErrorSink onError = {});
    ~WorkerGroup();

    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;

    // Runs work on a new thread. False, without running it, once the group is closed. When no
    // thread can be started the thread library's std::system_error propagates.
    bool start(std::function<void()> work);

    // Waits until no worker runs or the limit has passed; true when none runs.
    bool wait_idle(std::chrono::milliseconds limit);
    // Refuses every later start, then waits as wait_idle; workers still running at the limit
    // are detached.
    bool close_and_wait(std::chrono::milliseconds limit);

    bool is_closed() const;
    std::size_t running() const;

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable idle;
        std::size_t running = 0;
        bool closed = false;
        ErrorSink onError;
    };
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    // Joins the workers that have finished; with detachRest, detaches the others.
    void reap(bool detachRest);

    std::shared_ptr<Shared> shared_;
    std::mutex workersMutex_;
    std::vector<Worker> workers_;
};

} // namespace ZuvoOpcUa

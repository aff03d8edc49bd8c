// WorkerGroup: the background work of the connection set (connect-all runs, connects,
// namespace-index reads, session closes) and the symbol-list passes, run by a bounded pool of
// threads, so that the number of threads stays the same however many namespaces there are.
// Work queues when every thread is busy; threads start when work comes and there are fewer
// than the limit, and end after a while without work.
//
// Each piece of work is run and its captures are released before it counts itself out, so a
// worker that held the last reference to a connection has finished destroying it by the time a
// waiter sees the group idle. Threads are never detached while the group lives: an ended thread
// is joined by the next start or by the destructor, which joins every thread that is not the
// one it runs on. What a thread touches outside the work (queue, counts, flags) is shared with
// it, so a thread that destroys the group itself (it ran the work that held the last reference)
// never reaches into a destroyed group.
//
// Threads: any thread may start work (work starts work too); one mutex guards the queue, the
// counts and the closed flag, another the thread list; they are never held together.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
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

    static constexpr std::size_t kDefaultThreadLimit = 8;
    // A thread without work for this long ends.
    static constexpr std::chrono::milliseconds kIdleThreadLife{2'000};

    explicit WorkerGroup(ErrorSink onError = {}, std::size_t threadLimit = kDefaultThreadLimit);
    // Refuses later work, lets the queued work run, and joins every thread (see above).
    ~WorkerGroup();

    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;

    // Queues work for a thread of the pool. False, without running it, once the group is closed.
    // When no thread runs and none can be started the thread library's std::system_error
    // propagates and the work is not queued.
    bool start(std::function<void()> work);

    // Waits until no work is queued or runs, or the limit has passed; true when none is.
    bool wait_idle(std::chrono::milliseconds limit);
    // Refuses every later start, then waits as wait_idle. Work still running at the limit goes
    // on; the destructor joins its thread.
    bool close_and_wait(std::chrono::milliseconds limit);

    bool is_closed() const;
    // Work queued or running.
    std::size_t running() const;
    // The pool's threads that have not ended.
    std::size_t thread_count() const;
    std::size_t thread_limit() const { return threadLimit_; }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable idle;    // pending reached 0
        std::condition_variable hasWork; // work queued, or the group closed
        std::deque<std::function<void()>> queue;
        std::size_t pending = 0; // queued or running
        std::size_t waiting = 0; // threads waiting for work
        std::size_t alive = 0;   // threads that have not ended
        bool closed = false;
        bool destroyed = false; // threads end once the queue is empty
        ErrorSink onError;
    };
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };

    static void run_thread(const std::shared_ptr<Shared>& state, const std::shared_ptr<std::atomic<bool>>& ended);
    // Joins the threads that have ended; with all, every thread but the caller's own, which is
    // detached (its state is shared with it).
    void reap(bool all);

    std::shared_ptr<Shared> shared_;
    const std::size_t threadLimit_;
    std::mutex workersMutex_;
    std::vector<Worker> workers_;
};

} // namespace ZuvoOpcUa

// WorkerGroup: the background work of the connection set (connects, connect retries,
// namespace-index reads) and the symbol-list passes, run by a pool of threads that stays small
// while the work uses the CPU and grows by the threads that wait on a server: no server's silence
// decides when other work starts, and no busy CPU makes the pool grow.
//
// - A thread of the pool that waits on a server (inside a UaStack::ServerWaitScope: a synchronous
//   call of a session waiting for its answer, a pass's or an index read's call, a wait for another
//   connection's connect) is counted as blocked for as long as it waits: each thread installs a
//   listener of those scopes (uaclient/transport/ServerWait.h) for its life.
// - The pool's room is its kept threads (the thread limit) plus the threads so blocked, and never
//   more than kThreadCeiling: a thread starts when work is queued, no thread waits for work and
//   the threads not blocked are fewer than the limit. Work that comes starts it at once; a
//   thread that begins a wait on a server while work is queued has the supervisor start it.
//   Nothing is timed: work that merely runs long, or is short of CPU, gets no thread beyond the
//   limit. Threads without work end after kIdleThreadLife, so the pool shrinks back to what the
//   work needs.
// - Delayed work (start_after) waits with the supervisor, holding no thread, and is queued when
//   it is due on the group's clock (the steady clock, or the one Hooks gives); a closed group
//   drops what has not come due.
// - A thread that cannot be started (a process limit) pauses the supervisor's starts, from
//   kSpawnPauseMin doubling to kSpawnPauseMax, until one starts again: it never spins on the
//   thread library.
// - Work reserved ahead (reserve) is queued, now or after a delay, without an allocation and
//   without a throw: what must run whatever memory is left (a connect's end, a retry) is made
//   before it is needed.
//
// Each piece of work is run and its captures are released before it counts itself out, so a
// worker that held the last reference to a connection has finished destroying it by the time a
// waiter sees the group idle. Threads are never detached while the group lives: an ended thread
// is joined by the next start, by close_and_join or by the destructor, which joins every thread
// but the one it runs on (a worker that held the last reference to the group: it ends right
// after, touching only the state it shares with the group).
//
// Threads and locks: connections/THREADS.md.
#pragma once

#include "threads/SizedThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ZuvoOpcUa {

class WorkerGroup {
    // A piece of work, queued or delayed (due on the group's clock); its node moves between the
    // lists without an allocation.
    struct Item {
        std::uint64_t id = 0;
        std::chrono::steady_clock::time_point due;
        std::function<void()> work;
    };
    using Items = std::list<Item>;

public:
    // Receives the text of an exception that escaped a worker's work.
    using ErrorSink = std::function<void(const std::string&)>;
    using Clock = std::chrono::steady_clock;

    // The threads kept for work that moves.
    static constexpr std::size_t kDefaultThreadLimit = 8;
    // A thread without work for this long ends.
    static constexpr std::chrono::milliseconds kIdleThreadLife{2'000};
    // The most threads the pool ever has (a guard against resource exhaustion).
    static constexpr std::size_t kThreadCeiling = 1'024;
    // The supervisor's pause after a thread could not be started: the first, and the longest.
    static constexpr std::chrono::milliseconds kSpawnPauseMin{100};
    static constexpr std::chrono::milliseconds kSpawnPauseMax{5'000};

    // The stack of a pool thread: it runs the extension's work (SizedThread::kWorkStack).
    static constexpr std::size_t kThreadStack = ZuvoSrv::SizedThread::kWorkStack;

    // What a test replaces: how a pool thread is started (with a stack of kThreadStack; it throws
    // std::system_error as std::thread does when none can be had), and the clock that delayed work
    // is due on (the supervisor looks at it again on clock_advanced()).
    struct Hooks {
        std::function<ZuvoSrv::SizedThread(std::function<void()>)> startThread;
        std::function<Clock::time_point()> now;
    };

    explicit WorkerGroup(ErrorSink onError = {}, std::size_t threadLimit = kDefaultThreadLimit, Hooks hooks = {});
    // Refuses later work, drops delayed work, lets the queued work run, and joins every thread
    // (see above).
    ~WorkerGroup();

    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;

    // Queues work for a thread of the pool. False, without running it, once the group is closed.
    // When no thread runs and none can be started the thread library's std::system_error
    // propagates and the work is not queued.
    bool start(std::function<void()> work);
    // Queues work once `delay` has passed, holding no thread meanwhile. False once the group is
    // closed; work not yet due when the group closes never runs.
    bool start_after(std::chrono::milliseconds delay, std::function<void()> work);

    // Work made ahead (reserve()), queued later by start_reserved or start_reserved_after, which
    // neither allocate nor throw. Empty once queued.
    class Reserved {
    public:
        Reserved() = default;
        [[nodiscard]] bool empty() const noexcept { return node_.empty(); }

    private:
        friend class WorkerGroup;
        Items node_;
    };
    // Makes `work` ready to be queued; std::bad_alloc when it cannot be.
    [[nodiscard]] static Reserved reserve(std::function<void()> work);
    enum class Start {
        Runs,   // a thread runs it: one that waits for work, one that is busy, or one just started
        Waits,  // no thread runs and none could be started: it stays queued, and the supervisor
                // starts a thread for it once one can be had (after its pause)
        Closed, // the group is closed: not queued, `work` keeps it
    };
    // Queues reserved work (taken out of `work`) for a thread of the pool.
    Start start_reserved(Reserved& work) noexcept;
    // Queues reserved work once `delay` has passed, as start_after. False, `work` kept, once the
    // group is closed.
    bool start_reserved_after(std::chrono::milliseconds delay, Reserved& work) noexcept;

    // Work under way that holds no thread of the group (a connect waiting on the network loop):
    // it counts as running work, for wait_idle and the closes, until the last copy of the handle
    // goes. Null once the group is closed.
    [[nodiscard]] std::shared_ptr<void> hold_without_thread();

    // Waits until no work is queued or runs (delayed work not yet due does not count), or the
    // limit has passed; true when none is.
    bool wait_idle(std::chrono::milliseconds limit);
    // Refuses every later start, drops delayed work, then waits as wait_idle. Work still running
    // at the limit goes on; close_and_join or the destructor joins its thread.
    bool close_and_wait(std::chrono::milliseconds limit);
    // Refuses every later start, drops delayed work and waits, without a limit, until no work
    // runs, then joins the ended threads. For owners whose work has been told to stop (its waits
    // on servers end at once): after it, no work of the group runs on.
    void close_and_join();

    // The group's clock was moved on (Hooks::now): due delayed work is queued.
    void clock_advanced();

    bool is_closed() const;
    // Work queued since the group was made (start and due delayed work).
    std::uint64_t queued_total() const;
    // Work queued or running.
    std::size_t running() const;
    // The pool's threads that have not ended (the supervisor not counted).
    std::size_t thread_count() const;
    std::size_t thread_limit() const { return threadLimit_; }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable idle;       // pending reached 0
        std::condition_variable hasWork;    // work queued, or the group closed
        std::condition_variable supervisor; // delayed work added, work queued, or the group destroyed
        Items queue;
        std::uint64_t lastId = 0;
        Items delayed;           // by due time, then in the order added
        std::size_t pending = 0; // queued or running
        std::size_t waiting = 0; // threads waiting for work
        std::size_t alive = 0;   // threads that have not ended, and those being started
        std::size_t live = 0;    // threads that run
        std::size_t blocked = 0; // threads that wait on a server (inside a ServerWaitScope)
        std::uint64_t queuedTotal = 0;
        Clock::time_point spawnPausedUntil; // no thread is started before (steady clock)
        std::chrono::milliseconds spawnPause{0};
        bool closed = false;
        bool destroyed = false; // threads end once the queue is empty
        ErrorSink onError;
    };
    struct Worker {
        ZuvoSrv::SizedThread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };

    // A pool thread's listener of its waits on servers: counts it in Shared::blocked.
    class BlockedCount;

    static void run_thread(const std::shared_ptr<Shared>& state, const std::shared_ptr<std::atomic<bool>>& ended);
    // The supervisor's loop: due delayed work into the queue, threads for queued work that the
    // pool has room for (after a failed start, and for threads that wait on a server).
    void supervise();
    // How many more threads the pool has room for: the limit's room among the threads not
    // blocked, within the ceiling; under the lock.
    std::size_t room() const noexcept;
    // What enqueue() did with a work: not queued (the group is closed), or queued under `id`, and
    // whether a thread runs or will take it (false: none waits and none could be started).
    struct Queued {
        bool closed = false;
        std::uint64_t id = 0;
        bool runs = false;
    };
    // Queues the work of `node` (one item), wakes a waiting thread or starts one (when the pool
    // has room), and has the supervisor watch a queue that no thread waits for.
    Queued enqueue(Items& node) noexcept;
    // Starts `count` threads that were counted in `alive` already; uncounts those that could not
    // be started and returns how many did.
    std::size_t spawn(std::size_t count) noexcept;
    // Starts the supervisor once (when a thread can be had).
    void ensure_supervisor() noexcept;
    // Joins the threads that have ended; with all, every thread but the caller's own, which is
    // detached (its state is shared with it), and the supervisor.
    void reap(bool all);
    // Closes the group and drops its delayed work (destroyed outside the lock).
    void close();
    // Puts `item` (one node, its due time set) among the delayed work, in its turn; under the lock.
    void add_delayed(Items& item) noexcept;
    Clock::time_point group_now() const;

    std::shared_ptr<Shared> shared_;
    const Hooks hooks_;
    const std::size_t threadLimit_;
    std::mutex workersMutex_;
    std::vector<Worker> workers_;
    ZuvoSrv::SizedThread supervisor_; // workersMutex
};

} // namespace ZuvoOpcUa

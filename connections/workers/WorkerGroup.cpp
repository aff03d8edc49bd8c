#include "connections/workers/WorkerGroup.h"

#include "uaclient/transport/ServerWait.h"
#include "uaclient/transport/ThreadDataRoom.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <system_error>

namespace ZuvoOpcUa {

WorkerGroup::WorkerGroup(ErrorSink onError, std::size_t threadLimit, Hooks hooks)
    : shared_(std::make_shared<Shared>()), hooks_(std::move(hooks)),
      threadLimit_(std::clamp<std::size_t>(threadLimit, 1, kThreadCeiling))
{
    shared_->onError = std::move(onError);
}

WorkerGroup::~WorkerGroup()
{
    close();
    {
        std::lock_guard lock(shared_->mutex);
        shared_->destroyed = true;
    }
    shared_->hasWork.notify_all();
    shared_->supervisor.notify_all();
    reap(true);
}

void WorkerGroup::close()
{
    Items dropped;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->closed = true;
        dropped.swap(shared_->delayed);
    }
    shared_->supervisor.notify_all();
    // `dropped` dies here, outside the lock: its captures may hold the last reference to
    // anything.
}

bool WorkerGroup::start(std::function<void()> work)
{
    Items node;
    node.push_back(Item{0, {}, std::move(work)});
    const Queued queued = enqueue(node);
    if (queued.closed) {
        return false;
    }
    if (queued.runs) {
        return true;
    }
    std::lock_guard lock(shared_->mutex);
    if (shared_->live > 0) {
        return true; // a thread that runs takes it (one still being started may fail as this one did)
    }
    // No thread will run it: this very work is refused (not another that was queued since).
    const auto it = std::find_if(shared_->queue.begin(), shared_->queue.end(),
                                 [&](const Item& element) { return element.id == queued.id; });
    if (it == shared_->queue.end()) {
        return true; // taken meanwhile: it runs
    }
    shared_->queue.erase(it);
    if (--shared_->pending == 0) {
        shared_->idle.notify_all();
    }
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                            "no worker thread could be started");
}

WorkerGroup::Queued WorkerGroup::enqueue(Items& node) noexcept
{
    Queued queued;
    bool newThread = false;
    bool watch = false;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->closed) {
            queued.closed = true;
            return queued;
        }
        // The supervisor watches a queue that was empty (it exists from the first work on), and
        // one that no waiting thread will take.
        watch = shared_->queue.empty() || shared_->waiting == 0;
        queued.id = ++shared_->lastId;
        node.front().id = queued.id;
        shared_->queue.splice(shared_->queue.end(), node);
        ++shared_->pending;
        ++shared_->queuedTotal;
        if (shared_->waiting == 0 && room() > 0) {
            ++shared_->alive;
            newThread = true;
        }
    }
    if (watch) {
        ensure_supervisor();
        shared_->supervisor.notify_all();
    }
    if (!newThread) {
        shared_->hasWork.notify_one();
        queued.runs = true;
    } else {
        queued.runs = spawn(1) == 1;
    }
    return queued;
}

bool WorkerGroup::start_after(std::chrono::milliseconds delay, std::function<void()> work)
{
    Items node;
    node.push_back(Item{0, group_now() + delay, std::move(work)});
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->closed) {
            return false;
        }
        add_delayed(node);
    }
    ensure_supervisor();
    shared_->supervisor.notify_all();
    return true;
}

void WorkerGroup::add_delayed(Items& item) noexcept
{
    // After the last one due no later (from the back: the latest usually comes last).
    auto position = shared_->delayed.end();
    while (position != shared_->delayed.begin() && std::prev(position)->due > item.front().due) {
        --position;
    }
    shared_->delayed.splice(position, item);
}

WorkerGroup::Reserved WorkerGroup::reserve(std::function<void()> work)
{
    Reserved reserved;
    reserved.node_.push_back(Item{0, {}, std::move(work)});
    return reserved;
}

WorkerGroup::Start WorkerGroup::start_reserved(Reserved& work) noexcept
{
    if (work.empty()) {
        return Start::Closed; // nothing to queue
    }
    const Queued queued = enqueue(work.node_);
    if (queued.closed) {
        return Start::Closed;
    }
    if (queued.runs) {
        return Start::Runs;
    }
    // Unlike start(), the work stays queued: it was made to run whatever happens.
    std::lock_guard lock(shared_->mutex);
    return shared_->live > 0 ? Start::Runs : Start::Waits;
}

bool WorkerGroup::start_reserved_after(std::chrono::milliseconds delay, Reserved& work) noexcept
{
    if (work.empty()) {
        return false;
    }
    Clock::time_point due;
    try {
        due = group_now() + delay;
    } catch (...) {
        due = Clock::now() + delay; // a test's clock that failed: the steady clock's time
    }
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->closed) {
            return false;
        }
        work.node_.front().due = due;
        add_delayed(work.node_);
    }
    ensure_supervisor();
    shared_->supervisor.notify_all();
    return true;
}

std::size_t WorkerGroup::spawn(std::size_t count) noexcept
{
    try {
        reap(false);
    } catch (...) {
        // An ended thread that could not be joined now: the next start joins it.
    }
    std::size_t started = 0;
    for (; started < count; ++started) {
        try {
            {
                // Room for the thread first: one started and then not kept would end the process.
                std::lock_guard lock(workersMutex_);
                workers_.reserve(workers_.size() + 1);
            }
            auto ended = std::make_shared<std::atomic<bool>>(false);
            std::function<void()> body = [state = shared_, ended] { run_thread(state, ended); };
            ZuvoSrv::SizedThread thread = hooks_.startThread ? hooks_.startThread(std::move(body))
                                                             : ZuvoSrv::SizedThread(kThreadStack, std::move(body));
            std::lock_guard lock(workersMutex_);
            workers_.push_back({std::move(thread), std::move(ended)});
        } catch (...) {
            break;
        }
    }
    std::lock_guard lock(shared_->mutex);
    if (started < count) {
        shared_->alive -= count - started;
        // The supervisor starts no thread for a while: no busy retry of the thread library. It
        // looks again at the pause's end, for the work that was to have these threads.
        shared_->spawnPause = std::clamp(shared_->spawnPause * 2, kSpawnPauseMin, kSpawnPauseMax);
        shared_->spawnPausedUntil = Clock::now() + shared_->spawnPause;
        shared_->supervisor.notify_all();
    } else if (count > 0) {
        shared_->spawnPause = std::chrono::milliseconds(0);
    }
    return started;
}

void WorkerGroup::ensure_supervisor() noexcept
{
    std::lock_guard lock(workersMutex_);
    if (supervisor_.joinable()) {
        return;
    }
    try {
        supervisor_ = ZuvoSrv::SizedThread(ZuvoSrv::SizedThread::kWaitStack, [this] { supervise(); });
    } catch (...) {
        // Without it the pool keeps its limit and delayed work waits for the next attempt.
    }
}

std::size_t WorkerGroup::room() const noexcept
{
    const std::size_t unblocked = shared_->alive - shared_->blocked;
    const std::size_t kept = unblocked < threadLimit_ ? threadLimit_ - unblocked : 0;
    return std::min(kept, kThreadCeiling - std::min(kThreadCeiling, shared_->alive));
}

void WorkerGroup::supervise()
{
    std::unique_lock lock(shared_->mutex);
    while (!shared_->destroyed) {
        const Clock::time_point now = Clock::now();
        const Clock::time_point groupNow = group_now();
        // Due delayed work joins the queue (a closed group has none).
        bool queuedAny = false;
        while (!shared_->delayed.empty() && shared_->delayed.front().due <= groupNow) {
            shared_->delayed.front().id = ++shared_->lastId;
            shared_->queue.splice(shared_->queue.end(), shared_->delayed, shared_->delayed.begin());
            ++shared_->pending;
            ++shared_->queuedTotal;
            queuedAny = true;
        }
        // Threads for the queue, as far as the pool has room. A thread being started (by start(),
        // or here) takes a piece once it runs: only the pieces beyond those get a thread of their
        // own, or start() would see its piece taken by a second thread and, where its own could
        // not be started, refuse work that runs after all.
        std::size_t wanted = 0;
        const std::size_t starting = shared_->alive - shared_->live;
        const std::size_t untaken = shared_->queue.size() > starting ? shared_->queue.size() - starting : 0;
        // Starts pause for a while after a thread could not be started.
        const bool paused = now < shared_->spawnPausedUntil;
        if (untaken > 0 && shared_->waiting == 0 && !paused) {
            wanted = std::min(untaken, room());
        }
        if (queuedAny) {
            shared_->hasWork.notify_all();
        }
        if (wanted > 0) {
            shared_->alive += wanted;
            lock.unlock();
            (void)spawn(wanted);
            lock.lock();
            continue;
        }
        // Sleep until delayed work is due or a pause ends with work queued; woken by new work, a
        // failed start and a thread that begins to wait on a server.
        Clock::time_point wake = Clock::time_point::max();
        if (!shared_->delayed.empty()) {
            // Due on the group's clock: as long from now on the steady clock.
            wake = now + (shared_->delayed.front().due - groupNow);
        }
        if (!shared_->queue.empty() && paused) {
            wake = std::min(wake, shared_->spawnPausedUntil);
        }
        if (wake == Clock::time_point::max()) {
            shared_->supervisor.wait(lock);
        } else {
            shared_->supervisor.wait_until(lock, wake);
        }
    }
}

class WorkerGroup::BlockedCount final : public UaStack::ServerWaitListener {
public:
    explicit BlockedCount(Shared& state) : state_(state) {}

    void server_wait_began() noexcept override
    {
        bool wake = false;
        {
            std::lock_guard lock(state_.mutex);
            ++state_.blocked;
            // The pool has room for one more thread now: the supervisor starts it for work that no
            // thread waits for.
            wake = !state_.queue.empty() && state_.waiting == 0;
        }
        if (wake) {
            state_.supervisor.notify_all();
        }
    }

    void server_wait_ended() noexcept override
    {
        std::lock_guard lock(state_.mutex);
        --state_.blocked;
    }

private:
    Shared& state_;
};

void WorkerGroup::run_thread(const std::shared_ptr<Shared>& state, const std::shared_ptr<std::atomic<bool>>& ended)
{
    // Work touches the library's thread-local data, which cannot be made later without ending the
    // process: without room for it the thread ends as one that could not be started. (The
    // server-wait listener's mark is thread-local data too: installed once the room is made.)
    const bool hasThreadData = UaStack::reserve_thread_data();
    BlockedCount blocked(*state);
    std::optional<UaStack::ServerWaitListener::Installed> listening;
    if (hasThreadData) {
        listening.emplace(blocked);
    }
    std::unique_lock lock(state->mutex);
    if (!hasThreadData) {
        --state->alive;
        state->spawnPause = std::clamp(state->spawnPause * 2, kSpawnPauseMin, kSpawnPauseMax);
        state->spawnPausedUntil = Clock::now() + state->spawnPause;
        ended->store(true);
        state->supervisor.notify_all();
        return;
    }
    ++state->live;
    for (;;) {
        if (!state->queue.empty()) {
            std::function<void()> work = std::move(state->queue.front().work);
            state->queue.pop_front();
            lock.unlock();
            // The sink's text is made and logged where memory may be short: what it throws is
            // dropped, as nothing may leave the thread's body (that would end the process).
            const auto report = [&state](const char* text) noexcept {
                try {
                    if (state->onError) {
                        state->onError(text);
                    }
                } catch (...) {
                    // Not even the line could be made: the thread goes on with the next work.
                }
            };
            try {
                work();
            } catch (const std::exception& error) {
                report(error.what());
            } catch (...) {
                report("unknown exception");
            }
            try {
                work = nullptr; // the captures die here, before the work counts itself out
            } catch (...) {
                report("exception while releasing a worker's state");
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
    --state->live;
    ended->store(true);
}

namespace {

// A piece of work that holds no thread: counted in the group's pending work while it lives. It
// keeps the group's shared state, not the group, and may outlive the group.
template <typename State>
struct ThreadlessWork {
    std::shared_ptr<State> state;
    bool isCounted = false;
    ~ThreadlessWork()
    {
        if (!isCounted) {
            return;
        }
        std::lock_guard lock(state->mutex);
        if (--state->pending == 0) {
            state->idle.notify_all();
        }
    }
};

} // namespace

std::shared_ptr<void> WorkerGroup::hold_without_thread()
{
    auto work = std::make_shared<ThreadlessWork<Shared>>();
    work->state = shared_;
    std::lock_guard lock(shared_->mutex);
    if (shared_->closed) {
        return nullptr;
    }
    ++shared_->pending;
    work->isCounted = true;
    return work;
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
    close();
    return wait_idle(limit);
}

void WorkerGroup::close_and_join()
{
    close();
    {
        std::unique_lock lock(shared_->mutex);
        shared_->idle.wait(lock, [this] { return shared_->pending == 0; });
    }
    reap(false);
}

void WorkerGroup::clock_advanced()
{
    {
        std::lock_guard lock(shared_->mutex); // a supervisor about to wait sees the new time
    }
    shared_->supervisor.notify_all();
}

WorkerGroup::Clock::time_point WorkerGroup::group_now() const { return hooks_.now ? hooks_.now() : Clock::now(); }

std::uint64_t WorkerGroup::queued_total() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->queuedTotal;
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
    ZuvoSrv::SizedThread supervisor;
    {
        std::lock_guard lock(workersMutex_);
        if (all) {
            supervisor.swap(supervisor_);
        }
        for (auto it = workers_.begin(); it != workers_.end();) {
            const bool self = it->thread.is_current();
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
    // the others end once the queue is empty, and the supervisor once it sees the group
    // destroyed (it may be starting threads: those are joined after it).
    if (supervisor.joinable()) {
        supervisor.join();
        std::vector<Worker> late;
        {
            std::lock_guard lock(workersMutex_);
            for (auto it = workers_.begin(); it != workers_.end();) {
                if (it->thread.is_current()) {
                    it->thread.detach();
                } else {
                    late.push_back(std::move(*it));
                }
                it = workers_.erase(it);
            }
        }
        for (Worker& worker : late) {
            joined.push_back(std::move(worker));
        }
    }
    for (Worker& worker : joined) {
        worker.thread.join();
    }
}

} // namespace ZuvoOpcUa

// The shared network event loop and its threads.
#include "uaclient/transport/NetworkLoop.h"

#include "uaclient/transport/ThreadDataRoom.h"

#include <boost/asio/post.hpp>
#include <boost/asio/detail/mutex.hpp>
#include <boost/asio/strand.hpp>
#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace UaStack {
namespace {

// The process's loop and the loops kept idle. Made once and never destroyed: a loop's thread may
// still let go of its last reference while the process exits and static objects go away.
struct LoopRegistry {
    std::mutex mutex;
    std::condition_variable released; // a loop's last holder let go (`held` went down)
    std::weak_ptr<NetworkLoop> shared;
    int held = 0; // loops handed out whose last holder has not let go yet
    // Loops whose last holder let go on one of the loop's own threads, which cannot join
    // themselves: each stays as it is, its threads idle in their wait, until an acquire() takes it
    // up again or the library is unloaded. (More than one only when a new loop was made while the
    // last holder of the old one was letting go.)
    std::vector<NetworkLoop*> idle;
    // The one deadline of the end of the process: set by the first end_idle_loops() (at exit or at
    // unload), so that a later one waits no longer than what is left of it.
    std::optional<std::chrono::steady_clock::time_point> releaseDeadline;
    // Run kHookLead before the end of the wait for the last holders, when they have not let go by
    // then (at_process_end); once.
    std::vector<void (*)()> endHooks;
    bool areEndHooksRun = false;
};

// Where a handler's throw is told (set_failure_report); none: standard error.
std::atomic<void (*)(const char*) noexcept> failureReport{nullptr};

void report_handler_failure(const char* what) noexcept
{
    if (void (*const report)(const char*) noexcept = failureReport.load(); report != nullptr) {
        report(what);
    } else {
        std::fprintf(stderr, "network loop: a handler threw: %s\n", what);
    }
}

LoopRegistry& registry()
{
    // In static storage, constructed on first use and never destroyed (the reaper below empties it
    // at unload, so that nothing it held stays allocated when the library goes).
    alignas(LoopRegistry) static unsigned char storage[sizeof(LoopRegistry)];
    static LoopRegistry* const instance = new (storage) LoopRegistry();
    return *instance;
}

// How long the end of the process (or of the library) waits for the last holders of the loop to
// let go: a session shut down just before ends its task on the loop within moments.
constexpr std::chrono::seconds kReleaseWait{3};
// The hooks of at_process_end() run this long before the wait's end when holders are still there:
// time for the holders they tell to end (a channel's last CloseSession gets 500 ms of it).
constexpr std::chrono::seconds kHookLead{1};
// A loop thread that finds no room for the library's thread-local data at its start tries again
// this often, this long apart.
constexpr int kThreadDataTries = 100;
constexpr std::chrono::milliseconds kThreadDataPause{10};

// Ends the loops: at exit, and at unload (static destruction), after every other user has gone.
// Holders that are still letting go (a session's task ending on the loop after its owner shut it
// down) are waited for, so that no loop thread runs this library's code, or uses OpenSSL, while
// the process or the library goes away; a loop still held after the wait is halted. When holders
// are still there kHookLead before the wait's end, the hooks of at_process_end() run: they tell
// the holders that wait on a server (channels only closing, which a stopped connect's task
// awaits) to end now, so that they let go within the wait. Both callers
// (the exit handler, then the reaper at unload) share one deadline, kReleaseWait after the first
// began: the second finds nothing left to end and, when a loop is still held, no time left to wait.
void end_idle_loops()
{
    std::vector<NetworkLoop*> idle;
    std::shared_ptr<NetworkLoop> stillHeld;
    LoopRegistry& loops = registry();
    std::vector<void (*)()> hooks;
    {
        std::unique_lock lock(loops.mutex);
        if (!loops.releaseDeadline) {
            loops.releaseDeadline = std::chrono::steady_clock::now() + kReleaseWait;
        }
        // Answers still under way have the wait's first part to come; then the hooks end them.
        if (!loops.released.wait_until(lock, *loops.releaseDeadline - kHookLead,
                                       [&loops] { return loops.held == 0; })) {
            hooks.swap(loops.endHooks);
            loops.areEndHooksRun = true;
        }
    }
    // Outside the lock: a hook may let go of what holds a loop.
    for (void (*hook)() : hooks) {
        hook();
    }
    {
        std::unique_lock lock(loops.mutex);
        (void)loops.released.wait_until(lock, *loops.releaseDeadline, [&loops] { return loops.held == 0; });
        idle.swap(loops.idle);
        stillHeld = loops.shared.lock();
        loops.shared.reset();
    }
    for (NetworkLoop* loop : idle) {
        delete loop;
    }
    if (stillHeld) {
        stillHeld->halt();
    }
}

struct IdleLoopReaper {
    IdleLoopReaper() { (void)registry(); }
    IdleLoopReaper(const IdleLoopReaper&) = delete;
    IdleLoopReaper& operator=(const IdleLoopReaper&) = delete;
    ~IdleLoopReaper() { end_idle_loops(); }
} idleLoopReaper;

// The loops' threads use OpenSSL (the sessions' tasks make nonces and sign on them), whose
// per-thread state a thread lets go when it ends, as long as OpenSSL has not been cleaned up at
// exit before. So OpenSSL is set up before the first loop starts, and the idle loops are ended at
// exit by a handler registered after OpenSSL's own, which therefore runs before it.
void prepare_process()
{
    static const bool prepared = [] {
        (void)OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
        return std::atexit(end_idle_loops) == 0;
    }();
    (void)prepared;
}

void end_loop(NetworkLoop* ended);

std::shared_ptr<NetworkLoop> share_loop(NetworkLoop* loop) { return std::shared_ptr<NetworkLoop>(loop, end_loop); }

// The shared pointer's deleter: ends the loop, or keeps it idle when the last holder let go on one
// of its threads (a transport whose last operation ended there).
void end_loop(NetworkLoop* ended)
{
    if (!ended->runs_here()) {
        delete ended;
    } else {
        std::lock_guard lock(registry().mutex);
        try {
            registry().idle.push_back(ended);
        } catch (const std::exception&) {
            // No memory to keep it: it stays, idle, until the process ends.
        }
    }
    {
        std::lock_guard lock(registry().mutex);
        --registry().held;
    }
    registry().released.notify_all();
}

} // namespace

void NetworkLoop::post(std::function<void()> work)
{
    std::shared_ptr<NetworkLoop> loop = acquire();
    boost::asio::io_context& context = loop->context();
    boost::asio::post(context, [loop = std::move(loop), work = std::move(work)] { work(); });
}

void NetworkLoop::set_failure_report(void (*report)(const char* what) noexcept) { failureReport.store(report); }

void NetworkLoop::at_process_end(void (*hook)())
{
    LoopRegistry& loops = registry();
    std::lock_guard lock(loops.mutex);
    if (loops.areEndHooksRun) {
        return; // too late
    }
    try {
        loops.endHooks.push_back(hook);
    } catch (const std::bad_alloc&) {
        // No memory to note it: the end waits for the holders as long as it may, as without it.
    }
}

std::shared_ptr<NetworkLoop> NetworkLoop::acquire()
{
    prepare_process();
    LoopRegistry& loops = registry();
    std::lock_guard lock(loops.mutex);
    std::shared_ptr<NetworkLoop> loop = loops.shared.lock();
    if (!loop) {
        NetworkLoop* taken = nullptr;
        if (!loops.idle.empty()) {
            taken = loops.idle.back();
            loops.idle.pop_back();
        }
        loop = share_loop(taken != nullptr ? taken : new NetworkLoop());
        loops.shared = loop;
        ++loops.held;
    }
    return loop;
}

NetworkLoop::NetworkLoop() : io_(kThreads), work_(boost::asio::make_work_guard(io_))
{
    fill_strand_locks();
    threads_.reserve(kThreads);
    try {
        for (int i = 0; i < kThreads; ++i) {
            threads_.emplace_back(ZuvoSrv::SizedThread::kNetworkStack, [this] {
                // The handlers touch the library's thread-local data: its room is made first,
                // waited for a while when memory is short (then the thread runs all the same).
                for (int tries = 0; !reserve_thread_data() && tries < kThreadDataTries; ++tries) {
                    std::this_thread::sleep_for(kThreadDataPause);
                }
                for (;;) {
                    try {
                        io_.run();
                        return;
                    } catch (const std::exception& error) {
                        // A handler must not throw; one that does loses its own work only.
                        report_handler_failure(error.what());
                    } catch (...) {
                        report_handler_failure("an unknown exception");
                    }
                }
            });
        }
    } catch (...) {
        // Fewer threads than asked for still run the loop; none at all cannot.
        if (threads_.empty()) {
            throw;
        }
    }
}

void NetworkLoop::fill_strand_locks()
{
    // Asio's strands share a fixed pool of locks (193 in Boost 1.74), each made by the first strand
    // that draws it; a strand whose lock cannot be made ends the process (its half-made state is
    // destroyed with a service pointer not yet set). Strands made here, alive at once so that
    // their draws differ, leave none of the pool unmade (the chance that one is left is below one
    // in a million): a socket's strand, made later when memory may be short, then makes no lock.
    constexpr std::size_t kDraws = 4096;
    std::vector<boost::asio::strand<boost::asio::io_context::executor_type>> strands;
    strands.reserve(kDraws);
    for (std::size_t i = 0; i < kDraws; ++i) {
        strands.push_back(make_strand());
    }
}

void NetworkLoop::reserve_strand_making()
{
    // The making allocates its state (failing there is clean), then its state's owner (a shared
    // pointer's count, 24 bytes) and, for a lock of the pool not made yet, the lock (40 bytes):
    // failing at either destroys the half-made state, which ends the process. Memory of those
    // sizes taken and given back on this thread waits in the thread's cache of freed memory for
    // the next allocations of its sizes, which the making's are.
    static void* (*volatile const allocate)(std::size_t) = std::malloc; // the pair is not dropped
    constexpr std::size_t kSizes[] = {24, sizeof(boost::asio::detail::mutex), 56};
    void* taken[std::size(kSizes)] = {};
    bool complete = true;
    for (std::size_t i = 0; i < std::size(kSizes); ++i) {
        taken[i] = allocate(kSizes[i]);
        complete = complete && taken[i] != nullptr;
    }
    for (void* memory : taken) {
        std::free(memory);
    }
    if (!complete) {
        throw std::bad_alloc();
    }
}

boost::asio::strand<boost::asio::io_context::executor_type> NetworkLoop::make_strand()
{
    reserve_strand_making();
    return boost::asio::make_strand(io_);
}

NetworkLoop::~NetworkLoop()
{
    work_.reset(); // the threads end once the handlers still queued have run
    join_threads();
}

void NetworkLoop::halt()
{
    io_.stop();
    join_threads();
}

void NetworkLoop::join_threads()
{
    for (ZuvoSrv::SizedThread& thread : threads_) {
        if (thread.joinable() && !thread.is_current()) {
            thread.join();
        }
    }
}

bool NetworkLoop::runs_here() const
{
    return std::any_of(threads_.begin(), threads_.end(),
                       [](const ZuvoSrv::SizedThread& thread) { return thread.is_current(); });
}

} // namespace UaStack

/*
 * Runs one Boost.Asio event loop on worker threads and keeps one-shot and reusable steady timers
 * in a map under counter ids. A work guard keeps run() from returning while idle; every wait
 * completes through on_timer, which drops one-shot entries and calls the handler outside the
 * locks, reporting escaped exceptions. stop drops the guard, cancels all timers and waits on the
 * WorkerShared condition variable for each worker's finished flag; workers co-own that block and
 * the loop, so a detached one never touches a destroyed service.
 */
#include "support/timer/TimerService.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <exception>
#include <iostream>
#include <limits>
#include <system_error>
#include <type_traits>

namespace ZuvoSrv {

struct TimerService::WorkGuard {
    explicit WorkGuard(boost::asio::io_context& context) : guard(context.get_executor()) {}
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard;
};

struct TimerService::Timer : boost::asio::steady_timer {
    using boost::asio::steady_timer::steady_timer;
};

// expiry_after returns std::chrono::steady_clock time points that steady_timer takes as its own
// clock's; the assert makes sure they are the same type.
static_assert(std::is_same_v<boost::asio::steady_timer::clock_type, std::chrono::steady_clock>);

TimerService::TimerService(std::size_t threadCount, ErrorSink sink)
    : shared_(std::make_shared<WorkerShared>()),
      context_(std::make_shared<boost::asio::io_context>(static_cast<int>(threadCount == 0 ? 1 : threadCount))),
      workGuard_(std::make_unique<WorkGuard>(*context_))
{
    shared_->onHandlerError = std::move(sink);
    std::lock_guard lock(contextMutex_);
    try {
        start_threads(threadCount);
    } catch (...) {
        // A worker that could not start (a process limit) fails the whole service: those already
        // running are let go of and joined before the exception leaves, as no destructor runs.
        workGuard_.reset();
        // With the guard gone and the loop stopped, the workers already started return from run()
        // and can be joined.
        context_->stop();
        for (auto& worker : workers_) {
            worker.thread.join();
        }
        workers_.clear();
        throw;
    }
}

TimerService::~TimerService()
{
    if (!stopped_.load()) {
        stop(5000, false);
    }
    // Workers that outlived a timed-out stop were detached and own the event loop with them.
    std::lock_guard lock(contextMutex_);
    // stop moves its worker list out, so after it has run this loop only meets workers added later
    // by add_threads.
    for (auto& worker : workers_) {
        if (worker.thread.joinable()) {
            if (worker.thread.is_current()) {
                worker.thread.detach(); // destroyed from one of our own handlers
            } else {
                worker.thread.join();
            }
        }
    }
}

void TimerService::start_threads(std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        auto finished = std::make_shared<std::atomic<bool>>(false);
        // The worker shares ownership of the event loop, so a detached worker never runs on a
        // destroyed one.
        SizedThread thread;
        try {
            thread = SizedThread(SizedThread::kWaitStack, [ctx = context_, finished, sync = shared_] {
                try {
                    ctx->run();
                } catch (const std::exception& e) {
                    report(*sync, std::string("timer event loop failed: ") + e.what());
                }
                // The flag is set under the shared mutex so stop's wait cannot check the flags and
                // then miss this notification. An exception from run() ends this worker's loop; it
                // is reported, not restarted.
                std::lock_guard lock(sync->mutex);
                finished->store(true);
                sync->ended.notify_all();
            });
        } catch (const std::system_error& error) {
            // The thread library's text alone ("Resource temporarily unavailable") names no thread.
            throw std::system_error(error.code(), "the timer service cannot start a worker thread");
        }
        // A worker is added only once its thread has started, so after a throw workers_ holds just
        // those that are running.
        workers_.push_back(Worker{std::move(thread), std::move(finished)});
    }
}

std::chrono::steady_clock::time_point TimerService::expiry_after(std::uint64_t delayMs)
{
    using Clock = boost::asio::steady_timer::clock_type;
    const auto now = Clock::now();
    const auto maxNs = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const std::uint64_t left =
        static_cast<std::uint64_t>((Clock::time_point::max() - now).count()); // nanoseconds up to the latest time point
    // The multiplication would overflow past 9'223'372'036'854 ms, so larger delays are capped at
    // the int64 maximum in nanoseconds; a delay reaching past the clock's last time point gives
    // that point, which in practice never fires. For 1500 ms the result is now plus 1'500'000'000
    // ns.
    const std::uint64_t delayNs = delayMs > maxNs / 1'000'000 ? maxNs : delayMs * 1'000'000;
    if (delayNs >= left) {
        return Clock::time_point::max();
    }
    return now + std::chrono::nanoseconds(static_cast<std::int64_t>(delayNs));
}

std::uint64_t TimerService::schedule(std::uint64_t delayMs, Handler handler)
{
    if (stopped_.load()) {
        return 0;
    }
    std::shared_ptr<Timer> timer;
    {
        std::lock_guard lock(contextMutex_);
        timer = std::make_shared<Timer>(*context_, expiry_after(delayMs));
    }
    std::lock_guard lock(timerMutex_);
    const std::uint64_t id = ++lastId_;
    timers_.emplace(id, timer);
    // The wait is attached under timerMutex_; Asio never runs a completion inside async_wait
    // itself, so on_timer taking that lock cannot deadlock here.
    timer->async_wait(
        [this, id, handler = std::move(handler)](const boost::system::error_code& ec) { on_timer(id, handler, ec); });
    return id;
}

std::uint64_t TimerService::create_timer()
{
    if (stopped_.load()) {
        return 0;
    }
    std::shared_ptr<Timer> timer;
    {
        std::lock_guard lock(contextMutex_);
        timer = std::make_shared<Timer>(*context_);
    }
    std::lock_guard lock(timerMutex_);
    const std::uint64_t id = ++lastId_;
    timers_.emplace(id, std::move(timer));
    return id;
}

void TimerService::restart(std::uint64_t id, std::uint64_t delayMs, Handler handler)
{
    if (stopped_.load()) {
        return;
    }
    std::lock_guard lock(timerMutex_);
    const auto it = timers_.find(id);
    if (it == timers_.end()) {
        return;
    }
    auto& timer = it->second;
    // The wait this cancels still completes, its handler running with operation_aborted; an
    // unknown id returned above without calling the new handler.
    timer->expires_at(expiry_after(delayMs)); // cancels a pending wait
    // Id 0: completing this wait leaves the entry in the map.
    timer->async_wait(
        [this, handler = std::move(handler)](const boost::system::error_code& ec) { on_timer(0, handler, ec); });
}

void TimerService::cancel(std::uint64_t id)
{
    if (stopped_.load()) {
        return;
    }
    std::lock_guard lock(timerMutex_);
    const auto it = timers_.find(id);
    if (it != timers_.end()) {
        // The entry stays; the cancelled wait's handler runs with operation_aborted, and for a
        // timer from schedule on_timer then erases the entry.
        it->second->cancel();
    }
}

void TimerService::cancel_and_erase(std::uint64_t id)
{
    if (stopped_.load()) {
        return;
    }
    std::lock_guard lock(timerMutex_);
    const auto it = timers_.find(id);
    if (it != timers_.end()) {
        it->second->cancel();
        timers_.erase(it);
    }
}

void TimerService::on_timer(std::uint64_t id, const Handler& handler, const boost::system::error_code& ec)
{
    if (id != 0) {
        // Moved out under the lock, the timer is destroyed only when this block ends, after the
        // lock is released; an entry already removed by cancel_and_erase or stop leaves nothing to
        // erase.
        std::shared_ptr<Timer> released;
        {
            std::lock_guard lock(timerMutex_);
            const auto it = timers_.find(id);
            if (it != timers_.end()) {
                released = std::move(it->second);
                timers_.erase(it);
            }
        }
    }
    const auto sync = shared_; // the service may be gone once a late handler returns
    try {
        if (!handler) {
            throw std::bad_function_call();
        }
        handler(ec);
    } catch (const std::exception& e) {
        report(*sync, std::string("timer handler failed: ") + e.what());
    } catch (...) {
        report(*sync, "timer handler failed: unknown exception");
    }
}

void TimerService::report(const WorkerShared& sync, const std::string& text)
{
    try {
        if (sync.onHandlerError) {
            sync.onHandlerError(text);
        } else {
            std::cerr << text << '\n';
        }
    } catch (...) {
        // A failing error sink must not end the worker thread.
    }
}

void TimerService::add_threads(std::size_t count)
{
    std::lock_guard lock(contextMutex_);
    start_threads(count);
}

std::shared_ptr<boost::asio::io_context> TimerService::get_context()
{
    std::lock_guard lock(contextMutex_);
    return context_;
}

bool TimerService::stop(std::uint64_t timeoutMs, bool /*noFinalJoin*/)
{
    stopped_.exchange(true);
    {
        std::lock_guard lock(contextMutex_);
        // Only the first call finds the guard; every later call returns false here.
        if (!workGuard_) {
            return false;
        }
        // Without the guard run() returns once no work is left, which ends the workers.
        workGuard_->guard.reset();
        workGuard_.reset();
    }
    {
        std::lock_guard lock(timerMutex_);
        for (auto& [id, timer] : timers_) {
            timer->cancel();
        }
        timers_.clear();
    }

    // Capped at 365 days so the addition cannot overflow: a timeoutMs of UINT64_MAX waits at most
    // 31'536'000'000 ms.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(std::min<std::uint64_t>(timeoutMs, 365ull * 24 * 3600 * 1000));
    std::vector<Worker> ending;
    {
        std::lock_guard lock(contextMutex_);
        // Taken out so the wait below runs without contextMutex_, which handlers calling schedule
        // or create_timer also take.
        ending.swap(workers_);
    }
    bool allEnded = false;
    {
        std::unique_lock lock(shared_->mutex);
        allEnded = shared_->ended.wait_until(lock, deadline, [&] {
            for (const auto& worker : ending) {
                // A stop called from inside a handler runs on a worker that cannot finish while it
                // waits here, so the calling thread counts as ended.
                if (!worker.finished->load() && !worker.thread.is_current()) {
                    return false;
                }
            }
            return true;
        });
    }
    const bool timedOut = !allEnded;
    if (timedOut) {
        std::lock_guard lock(contextMutex_);
        context_->stop(); // completions still queued are abandoned
    }
    for (auto& worker : ending) {
        if (worker.finished->load() && !worker.thread.is_current()) {
            worker.thread.join();
        } else {
            // Still inside a handler, or the caller's own thread: it ends on its own.
            worker.thread.detach();
        }
    }
    std::lock_guard lock(contextMutex_);
    stopDone_ = true;
    stopFinished_.notify_all();
    return timedOut;
}

void TimerService::wait_stopped()
{
    std::unique_lock lock(contextMutex_);
    stopFinished_.wait(lock, [this] { return stopDone_; });
}

} // namespace ZuvoSrv

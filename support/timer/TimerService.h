// TimerService: a Boost.Asio event loop served by a fixed set of worker threads, on which
// one-shot timers are armed with a delay in milliseconds and identified by a number.
//
// Threads: the workers run every handler, outside every lock of the service, so a handler may
// schedule again. Their stacks are small (SizedThread::kWaitStack): a handler hands heavy work
// on (the symbol list's retries start a pass on a worker). `contextMutex` guards the workers and the stop state; `timerMutex` guards the
// timer map and the id counter. The two are never held together.
#pragma once

#include "threads/SizedThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Boost.Asio stays inside TimerService.cpp: callers that look into an error_code or use the event
// loop include <boost/system/error_code.hpp> or <boost/asio/io_context.hpp> themselves.
namespace boost::system {
class error_code;
} // namespace boost::system
namespace boost::asio {
class io_context;
} // namespace boost::asio

namespace ZuvoSrv {

class TimerService {
public:
    using Handler = std::function<void(const boost::system::error_code&)>;
    // Receives the text of an exception that escaped a handler (the handler is not retried).
    using ErrorSink = std::function<void(const std::string&)>;

    // Throws std::system_error when a worker cannot be started (a process limit), after joining
    // those that had started.
    explicit TimerService(std::size_t threadCount, ErrorSink onHandlerError = {});
    ~TimerService();

    TimerService(const TimerService&) = delete;
    TimerService& operator=(const TimerService&) = delete;

    // Arms a one-shot timer; returns its id (from 1, never reused), or 0 when stopped.
    // The handler runs once: with success on expiry, or with operation_aborted when cancelled.
    std::uint64_t schedule(std::uint64_t delayMs, Handler handler);

    // A reusable timer with no expiry; stays in the map until cancel_and_erase. 0 when stopped.
    std::uint64_t create_timer();
    void restart(std::uint64_t id, std::uint64_t delayMs, Handler handler);
    void cancel(std::uint64_t id);
    void cancel_and_erase(std::uint64_t id);

    // Throws std::system_error when a worker cannot be started; those started before it serve on.
    void add_threads(std::size_t count);
    std::shared_ptr<boost::asio::io_context> get_context();

    // Stops the service: no new timers, pending waits are aborted (their handlers run with
    // operation_aborted), then the workers are joined until the deadline (steady clock).
    // Returns true when the deadline passed; the event loop is then stopped and the workers
    // still inside a handler are detached (they keep the event loop alive and end when their
    // handler returns). noFinalJoin is kept for callers; the limit holds either way.
    // Only the first call does anything; later calls return false at once.
    bool stop(std::uint64_t timeoutMs, bool noFinalJoin);

    // Blocks until an effective stop has finished.
    void wait_stopped();

    bool is_stopped() const { return stopped_.load(); }

private:
    struct Worker {
        SizedThread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    // What a worker still touches after its event loop returns; shared, so that a worker
    // detached by a timed-out stop never reaches into a destroyed service.
    struct WorkerShared {
        std::mutex mutex;
        std::condition_variable ended;
        ErrorSink onHandlerError;
    };
    // The event loop's work guard and a steady timer (defined in TimerService.cpp).
    struct WorkGuard;
    struct Timer;

    void start_threads(std::size_t count); // contextMutex held
    void on_timer(std::uint64_t id, const Handler& handler, const boost::system::error_code& ec);
    static void report(const WorkerShared& shared, const std::string& text);
    static std::chrono::steady_clock::time_point expiry_after(std::uint64_t delayMs);

    std::shared_ptr<WorkerShared> shared_;

    std::mutex contextMutex_;
    std::mutex timerMutex_;
    std::shared_ptr<boost::asio::io_context> context_;
    std::unique_ptr<WorkGuard> workGuard_;
    std::vector<Worker> workers_;
    bool stopDone_ = false;
    std::condition_variable stopFinished_; // with contextMutex

    std::uint64_t lastId_ = 0;
    std::atomic<bool> stopped_{false};
    std::map<std::uint64_t, std::shared_ptr<Timer>> timers_;
};

} // namespace ZuvoSrv

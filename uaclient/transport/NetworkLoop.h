// The one event loop of the client's network I/O: a Boost.Asio io_context shared by every socket
// transport of the process and run by a small fixed number of threads, so that neither threads
// nor event-loop descriptors grow with the number of connections.
#pragma once

#include "threads/SizedThread.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include <functional>
#include <memory>
#include <vector>

namespace UaStack {

// Started by the first acquire() and ended when the last holder lets its reference go: its
// threads finish the handlers still queued and are joined. When the last reference goes inside
// a handler the loop stays, its threads idle, for the next acquire() or until unload: a thread
// cannot join itself, and none is started to end it. At exit and at unload, holders still letting
// go are waited for (3 s at most in all, one deadline for both), then the idle loops end; a loop
// still held then is halted. Holders still there 1 s before the wait's end are told to end (the
// hooks given to at_process_end()), so that those waiting on a server (a channel only closing)
// let go within the wait instead of holding the loop, and what their handlers hold, past it. Handlers run on the loop's threads and must never block; whatever
// one object's handlers share runs on a strand of its own.
class NetworkLoop {
public:
    static constexpr int kThreads = 2;

    // The process's loop, started when no one holds it.
    [[nodiscard]] static std::shared_ptr<NetworkLoop> acquire();
    // Runs `work` on a loop thread, never inside this call, holding the loop until it has run: a
    // completion that is known at once (a refusal) still comes as every other one does.
    static void post(std::function<void()> work);
    // Runs `hook` once, on the thread that ends the process (or unloads the library), when the
    // loop's last holders have not let go 1 s before the end of its wait for them: there a holder
    // that waits on a server is told to end now. The hook must not block. Any thread.
    static void at_process_end(void (*hook)());
    // Tells `report` the text of whatever a handler throws (the handler loses its own work only;
    // the loop runs on): the library that uses the loop logs it as its own lines look. Without
    // one (nullptr), the text goes to standard error. `report` must not block. Any thread.
    static void set_failure_report(void (*report)(const char* what) noexcept);

    ~NetworkLoop();
    NetworkLoop(const NetworkLoop&) = delete;
    NetworkLoop& operator=(const NetworkLoop&) = delete;

    [[nodiscard]] boost::asio::io_context& context() { return io_; }
    // A strand on the loop, made so that its making cannot end the process: Boost 1.74 destroys a
    // strand whose shared state's owner or lock cannot be allocated before the state is whole,
    // and crashes there. Those small allocations are tried first and given back for the making to
    // take (std::bad_alloc, and nothing made, when they fail), and the pool of locks that the
    // strands share is made when the loop starts.
    [[nodiscard]] boost::asio::strand<boost::asio::io_context::executor_type> make_strand();
    // Whether the calling thread is one of the loop's.
    [[nodiscard]] bool runs_here() const;
    // Stops the loop with its handlers still queued (they never run) and joins its threads: for
    // the end of the process, when holders did not let go in time.
    void halt();

private:
    NetworkLoop();
    // Makes every lock of the pool that Asio's strands on this loop share (see the definition).
    void fill_strand_locks();
    // Tries the small allocations of a strand's making (see make_strand()).
    static void reserve_strand_making();
    void join_threads();

    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::vector<ZuvoSrv::SizedThread> threads_;
};

} // namespace UaStack

// The one event loop of the client's network I/O: a Boost.Asio io_context shared by every socket
// transport of the process and run by a small fixed number of threads, so that neither threads
// nor event-loop descriptors grow with the number of connections.
#pragma once

#include <boost/asio/io_context.hpp>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace UaStack {

// Started by the first acquire() and ended when the last holder lets its reference go: its
// threads finish the handlers still queued and are joined. When the last reference goes inside
// a handler the loop stays, its threads idle, for the next acquire() or until unload: a thread
// cannot join itself, and none is started to end it. At exit and at unload, holders still letting
// go are waited for (3 s at most in all, one deadline for both), then the idle loops end; a loop
// still held then is halted. Handlers run on the loop's threads and must never block; whatever
// one object's handlers share runs on a strand of its own.
class NetworkLoop {
public:
    static constexpr int kThreads = 2;

    // The process's loop, started when no one holds it.
    [[nodiscard]] static std::shared_ptr<NetworkLoop> acquire();
    // Runs `work` on a loop thread, never inside this call, holding the loop until it has run: a
    // completion that is known at once (a refusal) still comes as every other one does.
    static void post(std::function<void()> work);

    ~NetworkLoop();
    NetworkLoop(const NetworkLoop&) = delete;
    NetworkLoop& operator=(const NetworkLoop&) = delete;

    [[nodiscard]] boost::asio::io_context& context() { return io_; }
    // Whether the calling thread is one of the loop's.
    [[nodiscard]] bool runs_here() const;
    // Stops the loop with its handlers still queued (they never run) and joins its threads: for
    // the end of the process, when holders did not let go in time.
    void halt();

private:
    NetworkLoop();
    void join_threads();

    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::vector<std::thread> threads_;
};

} // namespace UaStack

// RequestThread: a thread of the host program kept from one piece of work to the next, as an HMI
// server keeps its request threads from group to group (the extension keeps per-thread lists of
// one group for the next); ps and /proc show by its name whether it works or waits.
#pragma once

#include "threads/SizedThread.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace ZuvoSrv {

// Runs one piece of work at a time on its own thread, named `busyName` while the work runs and
// `idleName` between (at most 15 characters each), with a stack of `stackBytes` (SizedThread). Used
// by one thread.
class RequestThread {
public:
    RequestThread(std::string busyName, std::string idleName, std::size_t stackBytes);
    // Waits for the work that runs, then ends the thread.
    ~RequestThread();
    RequestThread(const RequestThread&) = delete;
    RequestThread& operator=(const RequestThread&) = delete;

    // Starts the work on the thread and returns; the next work only after wait(). The work
    // catches its own exceptions and hands them to its caller: one that escapes is dropped.
    void start(std::function<void()> work);
    // Waits until the work started last has ended.
    void wait();

private:
    void run();

    const std::string busyName_;
    const std::string idleName_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> work_; // started, not yet ended
    bool stopping_ = false;
    SizedThread thread_;
};

} // namespace ZuvoSrv

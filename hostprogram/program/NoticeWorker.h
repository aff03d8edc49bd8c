// NoticeWorker: the host thread that delivers configuration notices to the extension, so that
// no notice ever runs inside the extension's own call into the host.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace ZuvoSrv {

// Runs posted tasks one at a time, in order, on its own thread. post() may be called from any
// thread, including from inside a task.
class NoticeWorker {
public:
    NoticeWorker();
    ~NoticeWorker();
    NoticeWorker(const NoticeWorker&) = delete;
    NoticeWorker& operator=(const NoticeWorker&) = delete;

    // Ignored once stop() has been called.
    void post(std::function<void()> task);
    // Waits until every task posted so far has run (or the worker stopped).
    void wait_idle();
    // Drops the tasks not yet started and refuses new ones; a running one goes on. Ends
    // wait_idle().
    void close();
    // close(), then waits for the running task and joins the thread.
    void stop();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> tasks_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace ZuvoSrv

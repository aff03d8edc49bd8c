// The shared network event loop and its threads.
#include "uaclient/transport/NetworkLoop.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>

namespace UaStack {
namespace {

std::mutex loopMutex;
std::weak_ptr<NetworkLoop> sharedLoop; // guarded by loopMutex

} // namespace

std::shared_ptr<NetworkLoop> NetworkLoop::acquire()
{
    std::lock_guard lock(loopMutex);
    std::shared_ptr<NetworkLoop> loop = sharedLoop.lock();
    if (!loop) {
        // The last holder may let go inside a handler (a transport whose last operation ends
        // there): the loop is then ended from a thread of its own, as its threads cannot join
        // themselves while they run.
        loop.reset(new NetworkLoop(), [](NetworkLoop* ended) {
            if (!ended->runs_here()) {
                delete ended;
                return;
            }
            try {
                std::thread([ended] { delete ended; }).detach();
            } catch (const std::exception&) {
                // No thread to end it on: it stays, idle, until the process ends.
            }
        });
        sharedLoop = loop;
    }
    return loop;
}

NetworkLoop::NetworkLoop() : io_(kThreads), work_(boost::asio::make_work_guard(io_))
{
    threads_.reserve(kThreads);
    try {
        for (int i = 0; i < kThreads; ++i) {
            threads_.emplace_back([this] {
                for (;;) {
                    try {
                        io_.run();
                        return;
                    } catch (const std::exception& error) {
                        // A handler must not throw; one that does loses its own work only.
                        std::fprintf(stderr, "network loop: a handler threw: %s\n", error.what());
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

NetworkLoop::~NetworkLoop()
{
    work_.reset(); // the threads end once the handlers still queued have run
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

bool NetworkLoop::runs_here() const
{
    return std::any_of(threads_.begin(), threads_.end(),
                       [](const std::thread& thread) { return thread.get_id() == std::this_thread::get_id(); });
}

} // namespace UaStack

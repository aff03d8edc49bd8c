/*
 * Each thread's listener and scope depth live in thread-locals. Installed swaps its listener in
 * and puts back the one it found. Only the scope that finds the depth at zero and a listener
 * present tells it of the begin, and it keeps that listener to tell of the end.
 */
#include "uaclient/transport/ServerWait.h"

namespace UaStack {

namespace {

// The calling thread's listener, and how deep in scopes the thread is.
thread_local ServerWaitListener* threadServerWaitListener = nullptr;
thread_local unsigned threadServerWaitDepth = 0;

} // namespace

ServerWaitListener::Installed::Installed(ServerWaitListener& listener) noexcept : previous_(threadServerWaitListener)
{
    threadServerWaitListener = &listener;
}

ServerWaitListener::Installed::~Installed() { threadServerWaitListener = previous_; }

ServerWaitScope::ServerWaitScope() noexcept
{
    if (threadServerWaitDepth++ == 0 && threadServerWaitListener != nullptr) {
        told_ = threadServerWaitListener;
        told_->server_wait_began();
    }
}

ServerWaitScope::~ServerWaitScope()
{
    --threadServerWaitDepth;
    // The end goes to the listener told of the begin, even when another has been installed since.
    if (told_ != nullptr) {
        told_->server_wait_ended();
    }
}

} // namespace UaStack

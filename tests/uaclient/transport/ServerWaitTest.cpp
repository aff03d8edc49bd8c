// The marks of a thread's waits on servers: told to the thread's own listener, once per outermost
// wait, and to no other thread's.
#include "uaclient/transport/ServerWait.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace server_wait_test {

using namespace UaStack;

// Notes what it is told: '(' at a begin, ')' at an end.
struct NotingListener final : ServerWaitListener {
    std::string told;
    void server_wait_began() noexcept override { told += '('; }
    void server_wait_ended() noexcept override { told += ')'; }
};

TEST(ServerWaitTest, TheOutermostWaitIsToldToTheThreadsOwnListener)
{
    NotingListener outer;
    NotingListener inner;
    {
        const ServerWaitListener::Installed installed(outer);
        {
            const ServerWaitScope call;
            const ServerWaitScope open; // a wait inside a wait: the thread waits once
            EXPECT_EQ(outer.told, "(");
        }
        EXPECT_EQ(outer.told, "()");
        std::thread([] { const ServerWaitScope elsewhere; }).join(); // another thread, no listener
        {
            const ServerWaitListener::Installed nested(inner);
            {
                const ServerWaitScope call;
            }
        }
        {
            const ServerWaitScope call; // the outer listener is back
        }
    }
    {
        const ServerWaitScope call; // none installed now
    }
    EXPECT_EQ(outer.told, "()()");
    EXPECT_EQ(inner.told, "()");
}

} // namespace server_wait_test

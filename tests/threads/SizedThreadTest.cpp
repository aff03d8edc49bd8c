// SizedThread: a thread gets the stack it asks for (scaled in the sanitizer builds), not the C
// library's default; a start that cannot be had throws as std::thread does and runs nothing.
#include "threads/SizedThread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <system_error>

namespace sized_thread_test {

using ZuvoSrv::SizedThread;

// The stack of the calling thread, as the thread library set it up.
std::size_t own_stack_bytes()
{
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) {
        return 0;
    }
    std::size_t bytes = 0;
    (void)pthread_attr_getstacksize(&attributes, &bytes);
    pthread_attr_destroy(&attributes);
    return bytes;
}

// Each kind of work gets its own stack, in a plain build far below the default's 8 MB, the address
// space each thread held for its life.
TEST(SizedThread, AThreadRunsOnTheStackItAskedFor)
{
    const std::size_t sizes[] = {SizedThread::kWaitStack, SizedThread::kNetworkStack, SizedThread::kWorkStack};
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(std::to_string(size) + " bytes asked for");
        std::size_t seen = 0;
        SizedThread thread(size, [&seen] { seen = own_stack_bytes(); });
        EXPECT_FALSE(thread.is_current());
        thread.join();
        EXPECT_FALSE(thread.joinable());
        EXPECT_GE(seen, SizedThread::scaled_stack(size));
        EXPECT_LT(seen, SizedThread::scaled_stack(size) + 64 * 1024) << "the thread library's rounding at most";
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        EXPECT_EQ(SizedThread::scaled_stack(size), size);
#endif
    }
}

// A stack that cannot be had (more than the address space holds) is std::thread's failure to start
// a thread: std::system_error with "Resource temporarily unavailable", and the body never runs.
TEST(SizedThread, AThreadThatCannotStartThrowsAndRunsNothing)
{
    std::atomic<bool> ran{false};
    try {
        SizedThread thread(std::size_t{1} << 46, [&ran] { ran = true; });
        thread.join();
        ADD_FAILURE() << "a thread with a stack of 64 TB started";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::resource_unavailable_try_again) << error.what();
    }
    EXPECT_FALSE(ran.load());
}

// The thread knows itself (a thread cannot join itself: a pool's last holder detaches it), and a
// detached or joined thread is no longer joinable.
TEST(SizedThread, AThreadKnowsItselfAndIsJoinedOrDetachedOnce)
{
    std::atomic<SizedThread*> self{nullptr};
    std::atomic<bool> sawItself{false};
    std::atomic<bool> go{false};
    SizedThread thread(SizedThread::kWaitStack, [&] {
        while (!go.load()) {
        }
        sawItself = self.load()->is_current();
    });
    self = &thread;
    go = true;
    thread.join();
    EXPECT_TRUE(sawItself.load());
    EXPECT_THROW(thread.join(), std::system_error);

    SizedThread detached(SizedThread::kWaitStack, [] {});
    SizedThread moved(std::move(detached));
    EXPECT_FALSE(detached.joinable());
    ASSERT_TRUE(moved.joinable());
    moved.detach();
    EXPECT_FALSE(moved.joinable());
    EXPECT_THROW(moved.detach(), std::system_error);
}

} // namespace sized_thread_test

// Runs a test body on a thread with a small stack (half a worker thread's), so that a recursion
// that grows with its input shows as a crash in the tests rather than in the field.
#pragma once

#include "threads/SizedThread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstddef>
#include <exception>
#include <functional>

namespace ZuvoSrv::testing {

// Half the stack of the threads that run the extension's work (the workers, the host's request
// thread): the deepest work (JSON and schemas nested 512 levels deep) fits with a margin of two.
inline constexpr std::size_t smallThreadStack = SizedThread::kWorkStack / 2;

// The stack that holds under AddressSanitizer what smallThreadStack holds in a plain build: its
// frames are several times larger (a schema nested 512 levels deep compiles and validates in
// 1 MB in a plain build and needs about 5 MB under it).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t smallThreadStackEquivalent = 8 * smallThreadStack;
#else
inline constexpr std::size_t smallThreadStackEquivalent = smallThreadStack;
#endif

// Runs body on a new thread with a stack of stackBytes and waits for it; an exception that
// leaves body fails the test.
inline void run_on_small_stack(const std::function<void()>& body, std::size_t stackBytes = smallThreadStack)
{
    struct Job {
        const std::function<void()>* body;
        bool threw = false;
    } job{&body};
    auto run = [](void* argument) -> void* {
        auto* job = static_cast<Job*>(argument);
        try {
            (*job->body)();
        } catch (...) {
            job->threw = true;
        }
        return nullptr;
    };
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, stackBytes), 0);
    pthread_t thread;
    const int started = pthread_create(&thread, &attributes, run, &job);
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(started, 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    EXPECT_FALSE(job.threw) << "the body threw an exception";
}

} // namespace ZuvoSrv::testing

// SizedThread: a thread whose stack is sized to its work, for every thread the project starts.
// The C library's default stack (8 MB, the stack limit) is address space each thread holds for
// its life; ours run bounded work and need a small part of it, so the address space of the host
// follows the work. A thread object like std::thread otherwise: join or detach it before it goes.
#pragma once

#include <cstddef>
#include <functional>

#include <pthread.h>

namespace ZuvoSrv {

class SizedThread {
public:
    // Stacks by work: what the work touched on the deepest input it can be given (measured in a
    // release build, through zuvo-host against the test server and in the tests of the readers'
    // limits), with a margin of four or more; sanitizer builds get scaled_stack of it.
    // Threads that wait and hand work on (a supervisor, a signal watch, the timer service's event
    // loop): our own code, no recursion over outside data; they touch under 32 kB.
    static constexpr std::size_t kWaitStack = std::size_t{256} * 1024;
    // Threads that decode what servers send (the network loop, a channel's reader): recursion
    // bounded by the decoder's nesting limits (64 levels of variants and structures, 32 of a
    // dictionary's XML); they touch under 32 kB, also on a variant nested 80 levels deep.
    static constexpr std::size_t kNetworkStack = std::size_t{512} * 1024;
    // Threads that run the extension's work (its workers, the host's request, notice and
    // file-watch threads): JSON texts, values and schemas nested up to the readers' 512 levels,
    // read, compiled, validated and written, and the symbol list's passes, whose nesting the
    // generator bounds (64 levels of nodes). The deepest touches 448 kB (a schema and a value
    // nested 512 levels deep, compiled and validated); a configuration file nested 500 levels
    // deep, read on the file-watch thread, 364 kB.
    static constexpr std::size_t kWorkStack = std::size_t{2} * 1024 * 1024;

    // The stack a thread gets for `bytes` of work in this build: `bytes` in a plain build, several
    // times that under AddressSanitizer (red zones around every frame's locals) and
    // ThreadSanitizer, and at least what the thread library allows.
    static std::size_t scaled_stack(std::size_t bytes) noexcept;

    SizedThread() noexcept = default;
    // Starts `body` on a new thread with a stack of scaled_stack(stackBytes). Throws
    // std::system_error as std::thread does when no thread can be started (the process is at its
    // limit of threads, or has no room for the stack), and std::bad_alloc without memory for
    // `body`; `body` then never runs. A `body` that throws ends the process, as in std::thread.
    SizedThread(std::size_t stackBytes, std::function<void()> body);
    // A thread still joinable here ends the process, as std::thread's destructor does.
    ~SizedThread();

    SizedThread(SizedThread&& other) noexcept;
    SizedThread& operator=(SizedThread&& other) noexcept;
    SizedThread(const SizedThread&) = delete;
    SizedThread& operator=(const SizedThread&) = delete;

    bool joinable() const noexcept { return started_; }
    // True on the thread itself (a thread cannot join itself).
    bool is_current() const noexcept;
    // Waits for the thread to end; throws std::system_error when it is not joinable or is the
    // calling thread.
    void join();
    // Lets the thread run on its own; throws std::system_error when it is not joinable.
    void detach();
    void swap(SizedThread& other) noexcept;

private:
    pthread_t handle_{};
    bool started_ = false;
};

} // namespace ZuvoSrv

#include "threads/SizedThread.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <exception>
#include <memory>
#include <system_error>
#include <utility>

#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZUVO_SIZED_THREAD_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define ZUVO_SIZED_THREAD_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZUVO_SIZED_THREAD_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define ZUVO_SIZED_THREAD_TSAN 1
#endif

namespace ZuvoSrv {

namespace {

// How much more stack the same work takes in this build. AddressSanitizer puts red zones around
// the locals of every frame: a configuration file nested 500 levels deep, read on the file-watch
// thread, touched 2.8 MB there for 364 kB in a release build. ThreadSanitizer's builds are
// compiled at -O1 and inline less, and its run-time works on the thread's stack.
#if defined(ZUVO_SIZED_THREAD_ASAN)
constexpr std::size_t kSizedThreadStackScale = 8;
#elif defined(ZUVO_SIZED_THREAD_TSAN)
constexpr std::size_t kSizedThreadStackScale = 4;
#else
constexpr std::size_t kSizedThreadStackScale = 1;
#endif

[[noreturn]] void throw_thread_error(int error)
{
    throw std::system_error(std::error_code(error, std::generic_category()));
}

void* run_sized_thread_body(void* argument) noexcept
{
    const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
    (*body)(); // an exception ends the process here (noexcept), as it does in std::thread
    return nullptr;
}

} // namespace

std::size_t SizedThread::scaled_stack(std::size_t bytes) noexcept
{
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::size_t pageBytes = page > 0 ? static_cast<std::size_t>(page) : 4096;
    // More than 256 TB is more than any address space holds: the start fails as it would.
    const std::size_t stack =
        std::clamp<std::size_t>(bytes, PTHREAD_STACK_MIN, std::size_t{1} << 48) * kSizedThreadStackScale;
    return (stack + pageBytes - 1) / pageBytes * pageBytes;
}

SizedThread::SizedThread(std::size_t stackBytes, std::function<void()> body)
{
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    pthread_attr_t attributes;
    int error = ::pthread_attr_init(&attributes);
    if (error != 0) {
        throw_thread_error(error);
    }
    error = ::pthread_attr_setstacksize(&attributes, scaled_stack(stackBytes));
    if (error == 0) {
        error = ::pthread_create(&handle_, &attributes, run_sized_thread_body, owned.get());
    }
    ::pthread_attr_destroy(&attributes);
    if (error != 0) {
        throw_thread_error(error);
    }
    (void)owned.release(); // the thread owns it now
    started_ = true;
}

SizedThread::~SizedThread()
{
    if (started_) {
        std::terminate();
    }
}

SizedThread::SizedThread(SizedThread&& other) noexcept
    : handle_(other.handle_), started_(std::exchange(other.started_, false))
{
}

SizedThread& SizedThread::operator=(SizedThread&& other) noexcept
{
    if (started_) {
        std::terminate();
    }
    handle_ = other.handle_;
    started_ = std::exchange(other.started_, false);
    return *this;
}

void SizedThread::swap(SizedThread& other) noexcept
{
    std::swap(handle_, other.handle_);
    std::swap(started_, other.started_);
}

bool SizedThread::is_current() const noexcept { return started_ && ::pthread_equal(handle_, ::pthread_self()) != 0; }

void SizedThread::join()
{
    if (!started_) {
        throw_thread_error(EINVAL);
    }
    if (is_current()) {
        throw_thread_error(EDEADLK);
    }
    const int error = ::pthread_join(handle_, nullptr);
    if (error != 0) {
        throw_thread_error(error);
    }
    started_ = false;
}

void SizedThread::detach()
{
    if (!started_) {
        throw_thread_error(EINVAL);
    }
    const int error = ::pthread_detach(handle_);
    if (error != 0) {
        throw_thread_error(error);
    }
    started_ = false;
}

} // namespace ZuvoSrv

#undef ZUVO_SIZED_THREAD_ASAN
#undef ZUVO_SIZED_THREAD_TSAN

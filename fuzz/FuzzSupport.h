// Small helpers shared by the libFuzzer entry points: a check that stops the run with a message
// (libFuzzer keeps the input that got there), a view of the input as text, and an in-memory file
// for the readers that take a path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

namespace ZuvoFuzz {

// Aborts with the message when the condition does not hold: a broken round trip is a finding
// like a crash.
inline void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// An anonymous in-memory file (memfd) holding given bytes, opened by path through /proc, so that a
// reader of files sees each input without a write to disk. One per fuzz program, reused.
class MemoryFile {
public:
    MemoryFile() : fd_(::memfd_create("zuvo-fuzz", 0)) { require(fd_ >= 0, "memfd_create failed"); }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Replaces the content; returns the path that opens it.
    std::string hold(std::span<const std::uint8_t> bytes)
    {
        require(::ftruncate(fd_, 0) == 0, "ftruncate failed");
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            require(n > 0, "pwrite failed");
            done += static_cast<std::size_t>(n);
        }
        return "/proc/self/fd/" + std::to_string(fd_);
    }

private:
    int fd_;
};

} // namespace ZuvoFuzz

// What a process holds now, read from /proc: its threads and its open descriptors. For tests that
// check that threads and descriptors do not grow with connections. Header-only.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace ZuvoTest {

// The entries of /proc/<pid>/<folder> (0 when it cannot be read).
inline long proc_entry_count(pid_t pid, const char* folder)
{
    std::error_code error;
    long count = 0;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/" + folder, error), end;
         !error && it != end; it.increment(error)) {
        ++count;
    }
    return count;
}

// The threads the process runs now (this one by default).
inline long thread_count(pid_t pid = ::getpid()) { return proc_entry_count(pid, "task"); }

// The descriptors the process has open now (this one by default).
inline long descriptor_count(pid_t pid = ::getpid()) { return proc_entry_count(pid, "fd"); }

} // namespace ZuvoTest

// ProcessLimit: runs a program as a user id of its own under a limit of processes (RLIMIT_NPROC),
// which then counts that program's threads and nothing else's; limits the address space of a
// running program (RLIMIT_AS) to what it holds now and a little more (tests only).
#pragma once

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace ZuvoSrv::testing {

// Why a limit cannot be set here (empty when it can): it needs root, prlimit and setpriv.
inline std::string process_limit_unavailable()
{
    if (::geteuid() != 0) {
        return "runs the program as another user, whose processes the limit then counts: needs root";
    }
    if (!std::filesystem::exists("/usr/bin/prlimit") || !std::filesystem::exists("/usr/bin/setpriv")) {
        return "needs prlimit and setpriv (util-linux)";
    }
    return {};
}

// The command line that runs `argv` under a limit of `processes` threads. The user id is this test
// process's own (200000 + its pid), so that no other process on the machine (a daemon's, a
// concurrent test's) counts against the limit. LeakSanitizer is off: its check at exit needs a
// thread of its own.
inline std::vector<std::string> under_process_limit(int processes, const std::vector<std::string>& argv)
{
    const std::string id = std::to_string(200000 + ::getpid());
    std::vector<std::string> command = {"/usr/bin/env",
                                        "ASAN_OPTIONS=detect_leaks=0",
                                        "/usr/bin/prlimit",
                                        "--nproc=" + std::to_string(processes),
                                        "--",
                                        "/usr/bin/setpriv",
                                        "--reuid=" + id,
                                        "--regid=" + id,
                                        "--clear-groups",
                                        "--"};
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

// The address space a running process holds (VmSize of /proc/<pid>/status), in bytes; 0 when
// it cannot be read.
inline std::size_t address_space_of(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0) {
            return std::stoull(line.substr(7)) * 1024; // in kB
        }
    }
    return 0;
}

// Limits the address space of a running process (RLIMIT_AS, the soft limit; the hard one stays)
// to what it holds now and `more` bytes; RLIM_INFINITY as `more` lifts the limit again. A process
// of this test's own user needs no privilege for it. False when the limit could not be set.
inline bool limit_address_space(pid_t pid, rlim_t more)
{
    rlimit limit{};
    if (::prlimit(pid, RLIMIT_AS, nullptr, &limit) != 0) {
        return false;
    }
    const std::size_t held = address_space_of(pid);
    if (held == 0) {
        return false;
    }
    limit.rlim_cur =
        more == RLIM_INFINITY ? limit.rlim_max : std::min(limit.rlim_max, static_cast<rlim_t>(held) + more);
    return ::prlimit(pid, RLIMIT_AS, &limit, nullptr) == 0;
}

} // namespace ZuvoSrv::testing

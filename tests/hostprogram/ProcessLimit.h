// ProcessLimit: runs a program as a user id of its own under a limit of processes (RLIMIT_NPROC),
// which then counts that program's threads and nothing else's (tests only).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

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

} // namespace ZuvoSrv::testing

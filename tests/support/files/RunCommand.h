// Running a shell command of the machine (gzip, tar) as a peer in tests: its standard output and
// exit status.
#pragma once

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace ZuvoSrv::testing {

struct CommandResult {
    int status = -1; // the exit status; -1 when the command did not run or end normally
    std::string output;
};

inline CommandResult run_command(const std::string& command)
{
    CommandResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[65536];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.output.append(buffer, count);
    }
    const int status = ::pclose(pipe);
    result.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The text in single quotes for the shell.
inline std::string shell_quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

} // namespace ZuvoSrv::testing

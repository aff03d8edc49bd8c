// Subprocess: runs a program with a given standard input and collects its outputs (tests only).
#pragma once

#include <csignal>
#include <string>
#include <vector>

namespace ZuvoSrv::testing {

struct ProcessResult {
    int exitCode = -1; // -1 when ended by a signal
    std::string out;
    std::string err;
};

// Starts argv[0] with argv; writes input to its standard input and then closes it (unless
// keepInputOpen), reads both outputs until the process ends. With keepInputOpen, the process is
// sent signal once its standard error contains waitFor.
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input, bool keepInputOpen = false,
                          const std::string& waitFor = "", int signal = SIGTERM);

} // namespace ZuvoSrv::testing

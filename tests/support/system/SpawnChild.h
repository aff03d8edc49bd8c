// spawn_child: the one way the test programs start a program of their own (the test peer, the
// host program, the device simulator). It uses posix_spawn, which runs no code of ours between
// the fork and the exec: a child forked from a threaded test program built with a sanitizer could
// hang in the sanitizer's runtime before it reached exec (a lock another thread held at the fork),
// and the test then waited for a program that never started.
// Header-only, so that the test programs of every folder can use it.
//
//   const pid_t pid = ZuvoTest::spawn_child({"node", "server.js"}, {.in = in[0], .out = outFile, .searchPath = true});
#pragma once

#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

extern char** environ;

namespace ZuvoTest {

// What the child gets besides its arguments. A descriptor of -1 is inherited from this process;
// `errPath` (when set) opens a file for standard error instead of `err`.
struct ChildSetup {
    int in = -1;
    int out = -1;
    int err = -1;
    std::string errPath;
    std::string workDir;
    bool searchPath = false; // argv[0] is looked up on PATH, as the shell would
};

// The child's process ID, or -1 when it could not be started (no such program among them).
inline pid_t spawn_child(const std::vector<std::string>& argv, const ChildSetup& setup = {})
{
    if (argv.empty()) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return -1;
    }
    bool ready = true;
    const int targets[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
    const int sources[] = {setup.in, setup.out, setup.err};
    for (int i = 0; i < 3; ++i) {
        if (sources[i] >= 0) {
            ready = ready && posix_spawn_file_actions_adddup2(&actions, sources[i], targets[i]) == 0;
        }
    }
    if (!setup.errPath.empty()) {
        ready = ready && posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, setup.errPath.c_str(),
                                                          O_WRONLY | O_CREAT | O_TRUNC, 0600) == 0;
    }
    if (!setup.workDir.empty()) {
        ready = ready && posix_spawn_file_actions_addchdir_np(&actions, setup.workDir.c_str()) == 0;
    }
    std::vector<std::string> copies = argv;
    std::vector<char*> args;
    for (auto& argument : copies) {
        args.push_back(argument.data());
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    if (ready) {
        const int error = setup.searchPath ? posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ)
                                           : posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
        if (error != 0) {
            pid = -1;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

} // namespace ZuvoTest

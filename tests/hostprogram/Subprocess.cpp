/*
 * Runs a program to its end while writing its standard input and draining both of its outputs in
 * one poll loop, so that neither side stalls on a full pipe. run_process makes three pipes, hands
 * the child ends to spawn_child and polls standard output, standard error and, while it is open,
 * the input's write end. The loop ends when both outputs report an end or error, or when nothing
 * happens for 20 seconds. With keepInputOpen, it sends the signal once standard error holds
 * waitFor; the exit code comes from waitpid after the loop.
 */
#include "Subprocess.h"

#include "tests/support/system/SpawnChild.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ZuvoSrv::testing {

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input, bool keepInputOpen,
                          const std::string& waitFor, int signal)
{
    // A program that exits before reading its input must not end the test program.
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) {
        return {};
    }
    const pid_t pid = ZuvoTest::spawn_child(argv, {.in = in[0], .out = out[1], .err = err[1]});
    // Closing the parent's copies of the child ends matters: while a write end stays open here,
    // out[0] and err[0] never report an end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    ProcessResult result;
    if (pid < 0) {
        for (const int fd : {in[1], out[0], err[0]}) {
            close(fd);
        }
        result.exitCode = 127; // as a shell answers a program it cannot start
        result.err = "cannot start " + (argv.empty() ? std::string() : argv.front());
        return result;
    }
    size_t written = 0;
    bool inputOpen = true;
    bool signalled = false;
    // Non-blocking, so a large input never blocks the loop while the child waits for its output to
    // be read; EAGAIN then only means trying again at the next POLLOUT.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        // A negative descriptor makes poll skip that entry, so a closed input end drops out of the
        // poll.
        pollfd fds[3] = {{out[0], static_cast<short>(outOpen ? POLLIN : 0), 0},
                         {err[0], static_cast<short>(errOpen ? POLLIN : 0), 0},
                         {inputOpen ? in[1] : -1, POLLOUT, 0}};
        if (poll(fds, 3, 20000) <= 0) {
            // A hung program fails the test, not the suite.
            kill(pid, SIGKILL);
            break;
        }
        char buf[4096];
        if (fds[0].revents) {
            ssize_t n = read(out[0], buf, sizeof buf);
            // A result of 0 or less ends the loop's interest in that stream; the descriptor itself
            // is closed after the loop.
            if (n <= 0) {
                outOpen = false;
            } else {
                result.out.append(buf, static_cast<size_t>(n));
            }
        }
        if (fds[1].revents) {
            ssize_t n = read(err[0], buf, sizeof buf);
            if (n <= 0) {
                errOpen = false;
            } else {
                result.err.append(buf, static_cast<size_t>(n));
            }
        }
        // POLLERR on the write end appears once the child has closed its input; the write then
        // fails with a code other than EAGAIN, and the rest of the input is dropped.
        if (inputOpen && (fds[2].revents & (POLLOUT | POLLERR))) {
            if (written < input.size()) {
                ssize_t n = write(in[1], input.data() + written, input.size() - written);
                if (n > 0) {
                    written += static_cast<size_t>(n);
                } else if (errno != EAGAIN) {
                    written = input.size();
                }
            }
            // With empty input, the first POLLOUT closes the end at once, and the child sees an
            // end of file.
            if (written >= input.size() && !keepInputOpen) {
                close(in[1]);
                inputOpen = false;
            }
        }
        // With the default empty waitFor, find returns 0, so the signal goes out on the first
        // pass; signalled makes sure only one signal is sent.
        if (keepInputOpen && !signalled && result.err.find(waitFor) != std::string::npos) {
            kill(pid, signal);
            signalled = true;
        }
    }
    if (inputOpen) {
        close(in[1]);
    }
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A program killed after the 20-second time-out, or ended by the signal, gives -1 here.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace ZuvoSrv::testing

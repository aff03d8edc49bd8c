#include "hostprogram/program/ConfigWatcher.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZuvoSrv {

namespace {

void split_config_path(const std::string& path, std::string& folder, std::string& name)
{
    const size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

ConfigWatcher::ConfigWatcher(const std::string& configPath)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signalFd_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    // The path's own folder sees the link (or the file) replaced; a symbolic link's target is
    // watched in its folder as well, where saves of the file itself happen.
    std::vector<std::string> paths{configPath};
    struct stat st {};
    if (::lstat(configPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* target = ::realpath(configPath.c_str(), nullptr)) {
            paths.emplace_back(target);
            std::free(target);
        }
    }
    inotifyFd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    for (const std::string& path : paths) {
        std::string folder;
        std::string name;
        split_config_path(path, folder, name);
        // A save in place ends with the file closed after writing; a save by rename moves a file in.
        const int watch =
            inotifyFd_ < 0 ? -1 : ::inotify_add_watch(inotifyFd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
        if (watch < 0) {
            problem_ = "the configuration file is not watched for changes (" + std::string(std::strerror(errno)) +
                       "); send SIGHUP to reload it";
            if (inotifyFd_ >= 0) {
                ::close(inotifyFd_);
            }
            inotifyFd_ = -1;
            watched_.clear();
            return;
        }
        watched_.emplace_back(watch, std::move(name));
    }
}

ConfigWatcher::~ConfigWatcher()
{
    stop();
    for (int fd : {inotifyFd_, signalFd_, stopFd_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void ConfigWatcher::start(std::function<bool(Reason)> onChange)
{
    if (thread_.joinable() || stopFd_ < 0) {
        return;
    }
    onChange_ = std::move(onChange);
    thread_ = SizedThread(SizedThread::kWorkStack, [this] { run(); });
}

void ConfigWatcher::stop()
{
    if (!thread_.joinable()) {
        return;
    }
    const std::uint64_t one = 1;
    while (::write(stopFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
}

void ConfigWatcher::run()
{
    // A reload that could not read the file is tried again on this thread's own time-out: the
    // wait has one only while such a retry is due.
    bool isRetryDue = false;
    Reason retryReason = Reason::FileWritten;
    int retryMs = kRetryFirstMs;
    const auto report = [&](Reason reason) {
        bool done = false;
        try {
            done = onChange_(reason);
        } catch (...) {
            done = false; // (the reload keeps its failures; one that escapes it counts as not read)
        }
        if (done) {
            isRetryDue = false;
            retryMs = kRetryFirstMs;
            return;
        }
        if (isRetryDue) {
            retryMs = std::min(retryMs * 2, kRetryMaxMs);
            // A SIGHUP's reload stays one (it logs a reload that finds nothing new).
            retryReason = retryReason == Reason::Signal ? Reason::Signal : reason;
        } else {
            retryReason = reason;
        }
        isRetryDue = true;
    };
    while (true) {
        pollfd fds[3] = {{stopFd_, POLLIN, 0}, {signalFd_, POLLIN, 0}, {inotifyFd_, POLLIN, 0}};
        const int ready = ::poll(fds, 3, isRetryDue ? retryMs : -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (ready == 0) {
            report(retryReason);
            continue;
        }
        if (fds[0].revents != 0) {
            return;
        }
        if (fds[1].revents & POLLIN) {
            bool signalled = false;
            signalfd_siginfo info;
            while (::read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                signalled = true;
            }
            if (signalled) {
                report(Reason::Signal);
            }
        }
        if ((fds[2].revents & POLLIN) && file_events()) {
            report(Reason::FileWritten);
        }
    }
}

// Reads every event that has arrived; true when one concerns the file (or some were lost).
bool ConfigWatcher::file_events()
{
    bool concernsFile = false;
    alignas(inotify_event) char buffer[8192];
    while (true) {
        const ssize_t n = ::read(inotifyFd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((event->mask & IN_Q_OVERFLOW) != 0) {
                concernsFile = true;
            }
            for (const auto& [watch, name] : watched_) {
                if (event->len > 0 && event->wd == watch && name == event->name) {
                    concernsFile = true;
                }
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return concernsFile;
}

} // namespace ZuvoSrv

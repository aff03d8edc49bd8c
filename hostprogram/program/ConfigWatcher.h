// ConfigWatcher: tells the host program when its configuration file may have changed: the file
// was written or replaced, or the process received SIGHUP.
#pragma once

#include "threads/SizedThread.h"

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ZuvoSrv {

// Construct it before any thread starts: it blocks SIGHUP for the whole process (every thread
// inherits the mask) and receives it through a signalfd. The file is watched through its folder
// (inotify), so that a file that an editor replaces by renaming another over it is still seen;
// for a symbolic link, the file it leads to (as it does at the start) through that file's folder
// too.
class ConfigWatcher {
public:
    enum class Reason { FileWritten, Signal };

    explicit ConfigWatcher(const std::string& configPath);
    ~ConfigWatcher();
    ConfigWatcher(const ConfigWatcher&) = delete;
    ConfigWatcher& operator=(const ConfigWatcher&) = delete;

    // Why the file is not watched (SIGHUP still works), or empty.
    const std::string& problem() const { return problem_; }
    // Calls onChange on the watcher's own thread, once per batch of file events that arrived
    // together and once per SIGHUP; events that came before start() are reported then. When
    // onChange answers false (the file could not be read for now), it is called again with the
    // same reason after kRetryFirst, then after twice as long each time up to kRetryMax, until it
    // answers true; a new event calls it at once. An exception out of onChange counts as false.
    void start(std::function<bool(Reason)> onChange);

    static constexpr int kRetryFirstMs = 1000;
    static constexpr int kRetryMaxMs = 10000;
    // Ends the thread; onChange is not called afterwards.
    void stop();

private:
    void run();
    bool file_events();

    std::vector<std::pair<int, std::string>> watched_; // inotify watch of a folder, name of the file in it
    std::string problem_;
    int inotifyFd_ = -1;
    int signalFd_ = -1;
    int stopFd_ = -1;
    std::function<bool(Reason)> onChange_;
    SizedThread thread_; // reads, checks and tells the file: SizedThread::kWorkStack
};

} // namespace ZuvoSrv

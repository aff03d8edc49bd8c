// zuvo-host: the stand-in for the HMI server. Loads an extension, serves its configuration
// from a JSON file, sends it command groups and prints the answers as JSON lines.
#include "hostprogram/common/JsonValue.h"
#include "hostprogram/program/CommandJson.h"
#include "hostprogram/program/ConfigFile.h"
#include "hostprogram/program/ConfigWatcher.h"
#include "hostprogram/program/ExtensionLibrary.h"
#include "hostprogram/program/InputLines.h"
#include "hostprogram/program/ProgramHost.h"
#include "hostprogram/program/RequestThread.h"
#include "support/files/FileHandle.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace ZuvoSrv;

namespace {

// Exit codes.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;   // a --command group the extension could not be given
constexpr int kExitUsage = 2;     // bad command line
constexpr int kExitConfig = 3;    // bad configuration file
constexpr int kExitExtension = 4; // extension could not be loaded or initialised
constexpr int kExitBadGroup = 5;  // bad --command group
constexpr int kExitNoThread = 6;  // a thread of the host's own could not be started

// Whether a failure is a thread that could not be started for want of a process resource (the
// limit of threads or processes, memory for its stack).
bool is_thread_shortage(const std::system_error& error)
{
    return error.code() == std::errc::resource_unavailable_try_again || error.code() == std::errc::not_enough_memory;
}

std::string thread_shortage_line(const std::system_error& error)
{
    return "zuvo-host: cannot start a thread of its own (" + error.code().message() +
           "): the process is at its limit of threads; the host ends (exit code 6)";
}

constexpr const char* kUsage =
    "usage: zuvo-host --extension <library> --config <file.json> [--command '<group json>']\n"
    "                 [--wait-connected <seconds>]\n"
    "Without --command, groups are read from standard input, one JSON group per line.\n"
    "Changes of the configuration file (and SIGHUP) are passed on to the extension while it runs.\n"
    "A group: {\"commands\": [{\"mapping\": \"...\", \"path\": \"...\", \"options\": 0, \"writeValue\": <json>}]}\n"
    "Instead of \"writeValue\", \"typedWriteValue\": {\"type\": n, \"value\": ...} gives the value in the typed form\n"
    "(the host's value type n: 2 int, 3 double, 4 string, 5 vector, 7 struct, 8 binary, 9 int64, 10 date-time,\n"
    "11 timespan).\n";

// The longest --wait-connected, so that its milliseconds stay a sound count.
constexpr double kMaxWaitSeconds = 1e6;

struct Options {
    std::string extension;
    std::string config;
    std::optional<std::string> command;
    std::optional<double> waitSeconds;
};

bool parse_options(int argc, char** argv, Options& options, std::string& error)
{
    // Each option is taken once: a second one would replace the first unseen (a second --command
    // would drop a group the caller meant to send).
    std::set<std::string> given;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            error.clear();
            return false;
        }
        if (arg != "--extension" && arg != "--config" && arg != "--command" && arg != "--wait-connected") {
            error = arg.rfind('-', 0) == 0 ? "unknown option " + arg : "unexpected argument '" + arg + "'";
            return false;
        }
        if (!given.insert(arg).second) {
            error = arg + " is given twice; each option is taken once";
            return false;
        }
        if (i + 1 >= argc) {
            error = "missing value after " + arg;
            return false;
        }
        std::string value = argv[++i];
        if (arg == "--extension") {
            options.extension = value;
        } else if (arg == "--config") {
            options.config = value;
        } else if (arg == "--command") {
            options.command = value;
        } else if (arg == "--wait-connected") {
            try {
                size_t used = 0;
                double seconds = std::stod(value, &used);
                if (used != value.size() || !std::isfinite(seconds) || seconds < 0 || seconds > kMaxWaitSeconds) {
                    throw std::invalid_argument(value);
                }
                options.waitSeconds = seconds;
            } catch (const std::exception&) {
                error = "--wait-connected needs a number of seconds from 0 to 1000000, not '" + value + "'";
                return false;
            }
        }
    }
    if (options.extension.empty() || options.config.empty()) {
        error = "--extension and --config are required";
        return false;
    }
    return true;
}

// Seconds as a person writes them: "20", "0.5", "1.25" (to the millisecond).
std::string seconds_text(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    std::string result = text;
    result.erase(result.find_last_not_of('0') + 1);
    if (result.back() == '.') {
        result.pop_back();
    }
    return result;
}

void print_line(const std::string& line) { std::cout << line << '\n' << std::flush; }

// The answers of a group that the host cannot read or answer for want of memory: fixed texts,
// written as they are, as building even an error line may need memory the host cannot get.
constexpr std::string_view kGroupNotRunLine =
    "{\"error\":\"group: not run, the host is short of memory; it is skipped\"}\n";
constexpr std::string_view kAnswersLostLine =
    "{\"error\":\"group: its commands ran, but their answers could not be written: the host is short of memory\"}\n";

void print_fixed_line(std::string_view line) noexcept
{
    try {
        std::cout.flush();
    } catch (...) {
        // The line goes out after what could be written.
    }
    (void)File::write_all(STDOUT_FILENO, line.data(), line.size());
}

// Lines already ended, in one write: a group's answers reach a reader together, not one wake-up
// per line. An output that is gone takes nothing more, as with print_line.
void print_lines(const std::string& lines)
{
    std::cout.flush();
    (void)File::write_all(STDOUT_FILENO, lines.data(), lines.size());
}

// Runs `work` on `thread` while this thread watches for SIGINT and SIGTERM, as an HMI server's
// request threads run while it can still be told to stop. On a signal `onSignal` runs here at
// once, while the work may still wait on a server; then the work is waited for.
void run_watching_signals(InputLines& input, RequestThread& thread, const std::function<void()>& work,
                          const std::function<void()>& onSignal)
{
    std::atomic<bool> done{false};
    thread.start([&] {
        work();
        done = true;
        input.wake();
    });
    while (!done) {
        if (!input.wait_unless_signalled()) {
            onSignal();
            break;
        }
    }
    thread.wait();
}

// Runs `work` on this thread while `watcher` watches for SIGINT and SIGTERM. On a signal
// `onSignal` runs on the watcher at once (the work is to look at what it sets); the watch ends
// with the work.
void work_watching_signals(InputLines& input, RequestThread& watcher, const std::function<void()>& work,
                           const std::function<void()>& onSignal)
{
    watcher.start([&input, &onSignal] {
        if (!input.wait_unless_signalled()) {
            onSignal();
        }
    });
    struct EndWatch {
        InputLines& input;
        RequestThread& watcher;
        ~EndWatch()
        {
            input.wake();
            watcher.wait();
        }
    } endWatch{input, watcher};
    work();
}

class Session {
public:
    // `onSignal` is the shutdown, run when a signal comes while a group runs.
    Session(ProgramHost& host, ExtensionLibrary& library, Context context, InputLines& input,
            std::function<void()> onSignal)
        : host_(host), library_(library), context_(std::move(context)), input_(input), onSignal_(std::move(onSignal))
    {
    }

    // Sends a group and prints one answer line per command; false (after one error line) when
    // the extension could not take the group. The extension runs the group on the request thread
    // while this thread watches for SIGINT and SIGTERM: a signal meanwhile shuts the extension
    // down at once, and the group's answers are printed when it ends. The answer lines are
    // written here, where the group was read and where it ends: the host's memory of a group
    // stays with this thread (read and answered on the request thread, a cached group of 10,000
    // reads cost the host 1.2x the CPU: bench/extension/host_read_peer.cpp).
    bool run_group(CommandGroup& group)
    {
        IZuvoSrvRequestListener* listener = host_.request_listener();
        if (!listener) {
            print_line(CommandJson::error_line("the extension registered no request listener"));
            return false;
        }
        bool failed = false;
        std::string failure; // what the listener's exception said, when that could be kept
        run_watching_signals(
            input_, requestThread_,
            [&]() noexcept {
                try {
                    listener->handle_request(context_, group);
                } catch (const std::exception& e) {
                    failed = true;
                    try {
                        failure = e.what();
                    } catch (...) {
                        failure.clear();
                    }
                } catch (...) {
                    failed = true;
                }
            },
            onSignal_);
        if (failed) {
            print_line(CommandJson::error_line("the request listener failed" +
                                               (failure.empty() ? std::string() : ": " + failure)));
            return false;
        }
        if (!write_answers(group)) {
            print_fixed_line(kAnswersLostLine);
            return true;
        }
        print_lines(answers_);
        if (answers_.capacity() > kKeptAnswerBytes) {
            std::string().swap(answers_); // the room of a group of long answers goes with them
        }
        return true;
    }

    // The answer lines of the group's commands into answers_; false when they cannot be written
    // for want of memory (answers_ is then empty: no answer is printed rather than some, as a
    // reader counts one line per command).
    bool write_answers(const CommandGroup& group) noexcept
    {
        auto errorText = [this](uint32_t code) -> std::string {
            try {
                return library_.extension()->error_text(code).name();
            } catch (...) {
                return std::to_string(code);
            }
        };
        answers_.clear(); // keeps its capacity: the next group's answers take no fresh memory
        try {
            for (auto it = group.begin_vector(); it != group.end_vector(); ++it) {
                CommandJson::append_answer_line(answers_, *it, errorText);
                answers_ += '\n';
            }
        } catch (const std::bad_alloc&) {
            std::string().swap(answers_);
            return false;
        }
        return true;
    }

    // Reads a group from its line on this thread while the wait thread watches for SIGINT and
    // SIGTERM: a signal stops the reading (a line of hundreds of megabytes takes seconds to read)
    // and the group is dropped unanswered, as the host then shuts down.
    std::optional<CommandGroup> read_group(const std::string& line, std::string& error)
    {
        std::atomic<bool> stop{false};
        std::optional<CommandGroup> group;
        try {
            work_watching_signals(
                input_, waitThread_, [&] { group = CommandJson::parse_group(line, error, &stop); },
                [&stop] { stop = true; });
        } catch (const std::bad_alloc&) {
            group.reset();
            error = "group: not read, the host is short of memory (a line of " + std::to_string(line.size()) +
                    " bytes); it is skipped";
        }
        return group;
    }

    // Asks "Diagnostics" until every namespace it reports is connected ("state" "Good"), the
    // time is up or a signal arrives. No namespaces reported counts as connected.
    void wait_connected(double seconds, InputLines& input)
    {
        auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
        while (true) {
            IZuvoSrvRequestListener* listener = host_.request_listener();
            if (!listener) {
                return;
            }
            CommandGroup group;
            group.add().set_mapping("Diagnostics");
            group.commands()[0].set_name("Diagnostics");
            bool connected = false;
            try {
                listener->handle_request(context_, group);
                const Value& namespaces = (*group.commands()[0].read_value())["diag_namespaces"];
                connected = true;
                for (auto it = namespaces.begin(); it != namespaces.end(); ++it) {
                    if ((*it)["state"].text() != "Good") {
                        connected = false;
                    }
                }
            } catch (...) {
                connected = false;
            }
            if (connected) {
                host_.log_line("zuvo-host: every namespace is connected");
                return;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                host_.log_line("zuvo-host: not every namespace connected after " + seconds_text(seconds) +
                               " s; going on");
                return;
            }
            if (!input.sleep_unless_signalled(200)) {
                return;
            }
        }
    }

    // Waits until the notices posted so far have been delivered, or a signal comes (then shuts
    // down, which ends a notice waiting on a server). Notices posted meanwhile are not waited
    // for: a file saved again and again holds up no group.
    void wait_for_notices()
    {
        const std::uint64_t ticket = host_.notice_ticket();
        run_watching_signals(
            input_, waitThread_, [this, ticket] { host_.wait_for_notices(ticket); }, onSignal_);
    }

private:
    ProgramHost& host_;
    ExtensionLibrary& library_;
    Context context_;
    InputLines& input_;
    // The answers' room kept from one group for the next; a larger one is given back.
    static constexpr std::size_t kKeptAnswerBytes = std::size_t{16} * 1024 * 1024;

    std::function<void()> onSignal_;
    std::string answers_; // the answer lines of the group being answered
    // Kept from group to group: the extension keeps per-thread lists of one group for the next.
    // It runs the extension's work (its commands, a "GetSchema" compile when no worker can be had).
    RequestThread requestThread_{"zuvo-request", "zuvo-idle", SizedThread::kWorkStack};
    // Waits for the notices posted before a group, or watches for the signals while this thread
    // reads a group.
    RequestThread waitThread_{"zuvo-wait", "zuvo-idle", SizedThread::kWaitStack};
};

// Reads the next line of standard input and answers it: a group's answer lines, or an error line.
// False at end of input or on a signal. `ran` is set once the group has been given to the
// extension.
bool serve_next_line(Session& session, InputLines& input, std::string& error, bool& ran)
{
    auto line = input.next_line();
    if (!line) {
        return false;
    }
    if (line->tooLongBytes > 0) {
        print_line(CommandJson::error_line("group: the line of " + std::to_string(line->tooLongBytes) +
                                           " bytes is longer than " + std::to_string(InputLines::kMaxLineBytes) +
                                           " bytes, the longest group taken; it is skipped"));
        return true;
    }
    if (line->shortOfMemoryBytes > 0) {
        print_line(CommandJson::error_line("group: the line of " + std::to_string(line->shortOfMemoryBytes) +
                                           " bytes could not be held, the host is short of memory; it is skipped"));
        return true;
    }
    if (line->text.find_first_not_of(" \t") == std::string::npos) {
        return true;
    }
    auto group = session.read_group(line->text, error);
    if (input.signal_received() != 0) {
        return false; // a group read while the signal came is not answered: the host shuts down
    }
    std::string().swap(line->text); // read: its text is not needed to run the group
    if (!group) {
        print_line(CommandJson::error_line(error));
        return true;
    }
    // Each group sees the notices of what earlier groups wrote.
    session.wait_for_notices();
    if (input.signal_received() != 0) {
        return false;
    }
    ran = true;
    session.run_group(*group);
    return true;
}

// The C library's allocator gives a thread that finds the arenas busy an arena of its own, up to
// eight per core, each holding 64 MB of address space for the rest of the process's life: a
// host of five namespaces held twelve of them (780 of its 1,000 MB) for 20 MB of memory in use,
// and under a limit of its address space it ran short with most of it unused. Two arenas serve
// its threads, which take turns more than they allocate at once; under a limit of the address
// space (RLIMIT_AS at the start) below 256 MiB, one. Before any thread starts; a limit the
// environment gives (MALLOC_ARENA_MAX, glibc.malloc.arena_max) stands.
constexpr int kMallocArenas = 2;
constexpr rlim_t kAddressSpacePerArena = rlim_t{128} << 20;

void keep_allocator_arenas_few()
{
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (std::getenv("MALLOC_ARENA_MAX") != nullptr ||
        (tunables != nullptr && std::strstr(tunables, "glibc.malloc.arena_max") != nullptr)) {
        return;
    }
    int arenas = kMallocArenas;
    if (rlimit limit{}; ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        arenas = static_cast<int>(std::clamp<rlim_t>(limit.rlim_cur / kAddressSpacePerArena, 1, kMallocArenas));
    }
    (void)mallopt(M_ARENA_MAX, arenas);
}

int run(int argc, char** argv)
{
    Options options;
    std::string error;
    if (!parse_options(argc, argv, options, error)) {
        if (error.empty()) {
            std::cout << kUsage;
            return kExitOk;
        }
        std::cerr << "zuvo-host: " << error << "\n" << kUsage;
        return kExitUsage;
    }

    // Before the file is read, so that no change after the reading goes unseen; before any thread
    // starts, so that SIGHUP is blocked in all of them.
    ConfigWatcher watcher(options.config);
    auto root = ConfigFile::load(options.config, error);
    if (!root) {
        std::cerr << "zuvo-host: " << error << std::endl;
        return kExitConfig;
    }
    std::optional<CommandGroup> commandGroup;
    if (options.command) {
        commandGroup = CommandJson::parse_group(*options.command, error);
        if (!commandGroup) {
            print_line(CommandJson::error_line(error));
            return kExitBadGroup;
        }
    }

    // Before any thread starts: SIGINT and SIGTERM are taken through the input reader.
    InputLines input;
    ProgramHost host(std::move(*root), options.config, std::cerr);
    // The watcher's thread calls into the host: it ends before the host does, on every way out.
    struct WatcherStop {
        ConfigWatcher& watcher;
        ~WatcherStop() { watcher.stop(); }
    } watcherStop{watcher};
    ExtensionLibrary library;
    if (!library.load(options.extension, &host, error)) {
        std::cerr << "zuvo-host: " << error << std::endl;
        return kExitExtension;
    }
    char version[32];
    std::snprintf(version, sizeof version, "%.1f", library.version());
    host.log_line("zuvo-host: loaded " + options.extension + ", interface version " + version);

    Context context(ExtensionLibrary::domain_of(options.extension).c_str());
    int exitCode = kExitOk;
    bool initialised = false;
    try {
        ResultPair r = library.extension()->init(context);
        initialised = r.ok();
        if (!initialised) {
            host.log_line("zuvo-host: init failed with " + std::to_string(r.result()) +
                          (r.has_text() ? std::string(": ") + r.text() : std::string()));
        }
    } catch (const std::exception& e) {
        host.log_line(std::string("zuvo-host: init failed: ") + e.what());
    } catch (...) {
        host.log_line("zuvo-host: init failed");
    }

    // The shutdown, once: at the end, or as soon as a signal comes while a group or a notice
    // still runs (the extension then ends what waits on a server, and that group or notice ends).
    bool shutDown = false;
    const auto shutDownOnce = [&] {
        if (shutDown) {
            return;
        }
        shutDown = true;
        if (input.signal_received() != 0) {
            host.log_line("zuvo-host: signal " + std::to_string(input.signal_received()) + ", shutting down");
        }
        watcher.stop(); // no reload posts notices from now on
        host.drop_notices();
        if (IZuvoSrvShutdownListener* shutdown = host.shutdown_listener()) {
            try {
                ErrorValue r = shutdown->handle_shutdown(context);
                if (r != HMI_E_SUCCESS) {
                    host.log_line("zuvo-host: handle_shutdown answered " + std::to_string(r));
                }
            } catch (...) {
                host.log_line("zuvo-host: handle_shutdown failed");
            }
        }
    };

    if (initialised) {
        // A thread the host needs that cannot be started (a process limit) ends the host with
        // its own exit code, after the extension has been shut down as at any other end.
        try {
            Session session(host, library, context, input, shutDownOnce);
            // The first group sees the configuration as reported by the initial notices.
            session.wait_for_notices();
            if (!watcher.problem().empty()) {
                host.log_line("zuvo-host: " + watcher.problem());
            }
            if (!shutDown) {
                watcher.start([&host](ConfigWatcher::Reason reason) {
                    return host.reload_config_file(reason == ConfigWatcher::Reason::Signal);
                });
            }
            if (options.waitSeconds && input.signal_received() == 0) {
                session.wait_connected(*options.waitSeconds, input);
            }
            if (commandGroup) {
                if (input.signal_received() == 0 && !session.run_group(*commandGroup)) {
                    exitCode = kExitFailure;
                }
            } else {
                while (input.signal_received() == 0) {
                    // A group that cannot be read, run or answered for want of memory is answered
                    // with an error line, and the host goes on with the next.
                    bool ran = false;
                    try {
                        if (!serve_next_line(session, input, error, ran)) {
                            break;
                        }
                    } catch (const std::bad_alloc&) {
                        print_fixed_line(ran ? kAnswersLostLine : kGroupNotRunLine);
                    }
                }
            }
        } catch (const std::system_error& e) {
            if (!is_thread_shortage(e)) {
                throw;
            }
            host.log_line(thread_shortage_line(e));
            exitCode = kExitNoThread;
        }
    } else {
        exitCode = kExitExtension;
    }

    shutDownOnce();
    host.stop_notices(); // a notice still running ends, now that the extension has shut down
    library.release();
    return exitCode;
}

} // namespace

int main(int argc, char** argv)
{
    keep_allocator_arenas_few();
    try {
        return run(argc, argv);
    } catch (const std::system_error& e) {
        std::cerr << (is_thread_shortage(e) ? thread_shortage_line(e) : "zuvo-host: " + std::string(e.what()))
                  << std::endl;
        return is_thread_shortage(e) ? kExitNoThread : kExitFailure;
    } catch (const std::exception& e) {
        std::cerr << "zuvo-host: " << e.what() << std::endl;
        return kExitFailure;
    }
}

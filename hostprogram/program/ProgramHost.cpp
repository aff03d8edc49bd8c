/*
 * Implements the host interface that the extension calls. It logs messages and registrations to
 * one stream, keeps the request, shutdown and configuration listeners, and answers the other calls
 * as not supported. The configuration lives in config_: a write changes it and is then merged into
 * the file, while a reload compares the file with it and replaces it. Each resulting change is
 * posted to worker_, whose thread calls deliver_notice on the configuration listener. mutex_
 * guards the listeners and the notice context, fileMutex_ orders reloads, writes and the first
 * report, and logMutex_ guards the stream.
 */
#include "hostprogram/program/ProgramHost.h"

#include "hostprogram/common/JsonValue.h"
#include "hostprogram/program/ConfigFile.h"

#include <new>
#include <optional>

namespace ZuvoSrv {

namespace {

const char* severity_name(Severity s)
{
    switch (s) {
    case Severity::Diagnostics: return "Diagnostics";
    case Severity::Verbose: return "Verbose";
    case Severity::Info: return "Info";
    case Severity::Warning: return "Warning";
    case Severity::Error: return "Error";
    case Severity::Critical: return "Critical";
    }
    // Reached only for a value outside the enumerators.
    return "Verbose";
}

const char* listener_name(ListenerType t)
{
    switch (t) {
    case ListenerType::Request: return "request";
    case ListenerType::Shutdown: return "shutdown";
    case ListenerType::Config: return "configuration";
    case ListenerType::Session: return "session";
    case ListenerType::Event: return "event";
    case ListenerType::AlarmProvider: return "alarm provider";
    case ListenerType::Export: return "export";
    case ListenerType::AsyncRequest: return "asynchronous request";
    case ListenerType::Subscription: return "subscription";
    case ListenerType::Auth: return "authentication";
    case ListenerType::EventLocalization: return "event localization";
    case ListenerType::AsyncEventLocalization: return "asynchronous event localization";
    }
    return "unknown";
}

// Every call the host does not implement answers with HMI_E_NOT_IMPLEMENTED and this text.
ResultPair not_supported() { return ResultPair(HMI_E_NOT_IMPLEMENTED, "not supported by zuvo-host"); }

// The end of the line of a reload that is tried again shortly.
constexpr const char* kShortOfResources =
    " (the process is short of descriptors or memory; the file is read again shortly)";

} // namespace

// The out-of-memory line is built here, so the bad_alloc handler of reload_config_file can log it
// without building a string.
ProgramHost::ProgramHost(Value root, std::string configPath, std::ostream& log)
    : config_(std::move(root)), configPath_(std::move(configPath)), log_(log),
      shortOfMemoryLine_("zuvo-host: configuration not reloaded, the one in use stays: configuration file '" +
                         configPath_ + "' could not be read into memory" + kShortOfResources)
{
}

// Joins the worker first, so no delivery runs while the members it uses are being destroyed.
ProgramHost::~ProgramHost() { worker_.stop(); }

IZuvoSrvRequestListener* ProgramHost::request_listener() const
{
    std::lock_guard lock(mutex_);
    return requestListener_;
}

IZuvoSrvShutdownListener* ProgramHost::shutdown_listener() const
{
    std::lock_guard lock(mutex_);
    return shutdownListener_;
}

void ProgramHost::log_line(const std::string& line) noexcept
{
    // Lines come from the worker thread and from callers; the lock keeps each one whole, and endl
    // flushes it.
    std::lock_guard lock(logMutex_);
    try {
        log_ << line << std::endl;
    } catch (...) {
        // A log that cannot take the line (a stream that throws) loses that line only.
    }
}

ResultPair ProgramHost::host_version(Value& version)
{
    version = Value("zuvo-host 1.0");
    return ResultPair();
}

ResultPair ProgramHost::send_event(const Context&, const Event&) { return not_supported(); }
ResultPair ProgramHost::send_alarm(const Context&, const Alarm&) { return not_supported(); }

ResultPair ProgramHost::send_message(const Context& context, const Message& message)
{
    // A message with an empty domain takes the context's. The line reads "[Warning] ZuvoOpcUa
    // Name", followed by the parameters as JSON when they are set and not empty.
    const char* domain = *message.domain() ? message.domain() : context.domain();
    std::string line = std::string("[") + severity_name(message.severity()) + "] " + domain + " " + message.name();
    if (message.parameters().isset() && !message.parameters().empty()) {
        line += " " + HostJson::to_json(message.parameters());
    }
    log_line(line);
    return ResultPair();
}

ResultPair ProgramHost::localize(const Context&, const ILocalizable&, String&) { return not_supported(); }
ResultPair ProgramHost::execute_request(const Context&, CommandGroup&) { return not_supported(); }
ResultPair ProgramHost::unregister_listener(const Context&, IZuvoSrvListener*) { return not_supported(); }

ResultPair ProgramHost::register_listener_with_settings(const Context& context, IZuvoSrvListener* listener,
                                                        const Value& settings)
{
    return add_listener(context, listener, &settings);
}

ResultPair ProgramHost::register_listener(const Context& context, IZuvoSrvListener* listener)
{
    return add_listener(context, listener, nullptr);
}

ResultPair ProgramHost::add_listener(const Context& context, IZuvoSrvListener* listener, const Value* settings)
{
    if (!listener) {
        return ResultPair(HMI_E_INVALID_POINTER, "listener is null");
    }
    ListenerType type = listener->type();
    // The registration is logged before its type is checked, so an unsupported type is logged too
    // and then refused.
    std::string line = std::string("zuvo-host: registered ") + listener_name(type) + " listener";
    if (settings) {
        line += " with settings " + HostJson::to_json(*settings);
    }
    log_line(line);
    bool reportConfig = false;
    {
        std::lock_guard lock(mutex_);
        switch (type) {
        // A listener whose class does not match its type() casts to null, which clears that slot;
        // a new registration replaces the old one.
        case ListenerType::Request: requestListener_ = dynamic_cast<IZuvoSrvRequestListener*>(listener); break;
        case ListenerType::Shutdown: shutdownListener_ = dynamic_cast<IZuvoSrvShutdownListener*>(listener); break;
        case ListenerType::Config:
            configListener_ = dynamic_cast<IZuvoSrvConfigListener*>(listener);
            // Reloads post their notices with this context.
            noticeContext_ = context;
            // A configuration registration that cast to null posts no first report.
            reportConfig = configListener_ != nullptr;
            break;
        default: return not_supported();
        }
    }
    // A new configuration listener hears of every entry as a change, from the worker thread.
    if (reportConfig) {
        // Holding the file lock keeps a reload or write from replacing the configuration between
        // listing the entries and posting them; notices of the same entry then merge in the
        // worker.
        std::lock_guard fileLock(fileMutex_);
        for (auto& path : config_.entry_paths()) {
            post_notice(context, {ConfigChange::Kind::Changed, std::move(path), {}});
        }
    }
    return ResultPair();
}

void ProgramHost::post_notice(const Context& context, ConfigChange change) { worker_.post(context, std::move(change)); }

void ProgramHost::deliver_notice(const Context& context, const ConfigChange& change)
{
    IZuvoSrvConfigListener* listener;
    {
        std::lock_guard lock(mutex_);
        // The listener is read under the lock and called without it, so it may call back into the
        // host.
        listener = configListener_;
    }
    if (!listener) {
        return;
    }
    try {
        ResultPair r;
        switch (change.kind) {
        case ConfigChange::Kind::Added:
        // An addition and a change both reach handle_config_changed.
        case ConfigChange::Kind::Changed: r = listener->handle_config_changed(context, change.path.c_str()); break;
        case ConfigChange::Kind::Removed: r = listener->handle_config_removed(context, change.path.c_str()); break;
        case ConfigChange::Kind::Renamed:
            r = listener->handle_config_renamed(context, change.path.c_str(), change.newPath.c_str());
            break;
        }
        if (!r.ok()) {
            // A result that is not ok is only logged with its code; the next notice is delivered
            // as ever.
            log_line("zuvo-host: configuration notice " + describe(change) + " answered " + std::to_string(r.result()));
        }
    } catch (const std::exception& e) {
        // The line is built inside log_built, so running out of memory while building it loses
        // only the line.
        log_built([&] { return "zuvo-host: configuration notice " + describe(change) + " failed: " + e.what(); });
    } catch (...) {
        log_built([&] { return "zuvo-host: configuration notice " + describe(change) + " failed"; });
    }
}

void ProgramHost::log_built(const std::function<std::string()>& build) noexcept
{
    try {
        log_line(build());
    } catch (...) {
        // No memory for the line: it is left out.
    }
}

// Answers false only when the file should be read again shortly: short of resources or memory. A
// file that cannot be read for another reason answers true, because reading it again would not
// help.
bool ProgramHost::reload_config_file(bool onSignal) noexcept
{
    std::lock_guard fileLock(fileMutex_);
    // What the extension was told of before this reload: it is told of it again when the reload
    // runs short of memory after the configuration was replaced.
    std::optional<Value> before;
    try {
        std::string error;
        bool outOfResources = false;
        auto root = ConfigFile::load(configPath_, error, &outOfResources);
        if (!root) {
            log_line("zuvo-host: configuration not reloaded, the one in use stays: " + error +
                     (outOfResources ? kShortOfResources : ""));
            return !outOfResources;
        }
        // Compared with what the extension was told of, the host's own writes to the file show no
        // difference: they were applied to the configuration before the file was written.
        before = config_.snapshot();
        std::vector<ConfigChange> changes = config_changes(*before, *root);
        if (changes.empty()) {
            // A file event with no difference logs nothing; only a SIGHUP reports that nothing
            // changed.
            if (onSignal) {
                log_line("zuvo-host: configuration file reloaded, nothing changed");
            }
            return true;
        }
        std::vector<std::string> lines;
        // The log lines are built before the configuration is replaced, so a failed allocation
        // here leaves it untouched.
        lines.reserve(changes.size());
        for (const auto& change : changes) {
            lines.push_back("zuvo-host: configuration file: " + describe(change));
        }
        Context context;
        {
            std::lock_guard lock(mutex_);
            context = noticeContext_;
        }
        // Replaced before posting, so a listener reads the new configuration when its notice is
        // delivered.
        config_.replace(std::move(*root));
        for (std::size_t i = 0; i < changes.size(); ++i) {
            log_line(lines[i]);
            // A post may throw bad_alloc after the replace; the handler then puts back the old
            // configuration. The retry finds the same differences, and their notices merge with
            // those already queued.
            post_notice(context, std::move(changes[i]));
        }
        return true;
    } catch (const std::bad_alloc&) {
        // Short of memory: the configuration the extension was told of stays, and the file is read
        // again as one that could not be read. Notices already posted of this reload are posted
        // again then; those of the same entry merge while they wait.
        try {
            if (before) {
                config_.replace(std::move(*before));
            }
        } catch (...) {
            // (A replace only moves a value in.)
        }
        log_line(shortOfMemoryLine_);
        return false;
    }
}

ResultPair ProgramHost::list_config(const Context&, const char*, Value&) { return not_supported(); }
ResultPair ProgramHost::remove_config(const Context&, const char*) { return not_supported(); }
ResultPair ProgramHost::rename_config(const Context&, const char*, const char*) { return not_supported(); }
ResultPair ProgramHost::config_schema(const Context&, const char*, Value&) { return not_supported(); }

int ProgramHost::write_config(const Context& context, const char* path, const Value& value)
{
    // A null path is taken as the empty path.
    std::string p = path ? path : "";
    std::lock_guard fileLock(fileMutex_);
    // This snapshot is put back when the file cannot be written, so memory and file stay alike.
    Value before = config_.snapshot();
    ErrorValue result = config_.write(p, value);
    if (result != HMI_E_SUCCESS) {
        log_line("zuvo-host: configuration write to '" + p + "' refused (" + std::to_string(result) + ")");
        return result;
    }
    // Only the written member changes in the file as it stands now: what was written to the file
    // meanwhile stays, and reaches the extension through the file's change notices.
    std::string error;
    if (!ConfigFile::merge_member(configPath_, p, value, error)) {
        config_.replace(std::move(before));
        log_line("zuvo-host: configuration write to '" + p + "' failed, the file is left as it is: " + error);
        return HMI_E_STORAGE_WRITE;
    }
    // The notice names the path as written, whether an entry or one of its members.
    post_notice(context, {ConfigChange::Kind::Changed, p, {}});
    return HMI_E_SUCCESS;
}

// A null path reads the empty path.
Value ProgramHost::read_config(const Context&, const char* path) { return config_.read(path ? path : ""); }

ResultPair ProgramHost::data_directory(const Context&, String&) { return not_supported(); }

} // namespace ZuvoSrv

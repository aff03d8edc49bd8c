// ProgramHost: the host object of zuvo-host. Serves the extension's configuration from the
// configuration file, persists its writes into the file, follows the file's changes, keeps its
// listeners, writes its log messages to stderr and delivers configuration notices on the notice
// worker thread.
#pragma once

#include "host/api/Interfaces.h"
#include "hostprogram/common/ConfigChanges.h"
#include "hostprogram/common/ConfigStore.h"
#include "hostprogram/program/NoticeWorker.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>

namespace ZuvoSrv {

// Called on host request threads, on the notice worker and on the thread that watches the file;
// the listener pointers are guarded by mutex_, the file (and keeping the configuration in step
// with it) by fileMutex_, the configuration by the store's own lock.
class ProgramHost : public IZuvoSrvExtHost {
public:
    // root: the checked configuration (ConfigFile::load); configPath: where writes are persisted.
    ProgramHost(Value root, std::string configPath, std::ostream& log);
    ~ProgramHost() override;

    IZuvoSrvRequestListener* request_listener() const;
    IZuvoSrvShutdownListener* shutdown_listener() const;
    // The ticket of the notices posted so far, for wait_for_notices.
    std::uint64_t notice_ticket() const { return worker_.ticket(); }
    // Waits until the notices posted up to `ticket` have been delivered; not for later ones.
    void wait_for_notices(std::uint64_t ticket) { worker_.wait_delivered(ticket); }
    // Stops delivering notices: those not yet delivered are dropped, a running one goes on.
    void drop_notices() { worker_.close(); }
    // The same, then waits for a running notice; call before the extension goes.
    void stop_notices() { worker_.stop(); }
    // Writes one line to the log stream (serialised with the extension's log messages).
    void log_line(const std::string& line) noexcept;
    // Writes the line that `build` makes; one that cannot be made for want of memory is left out.
    void log_built(const std::function<std::string()>& build) noexcept;
    // Reads the configuration file again and tells the configuration listener of every entry
    // added, changed, removed or renamed since (see config_changes). A file that cannot be read
    // or checked is reported in the log and changes nothing. onSignal: asked for by SIGHUP
    // (then also a reload that finds nothing new is logged). False when the file could not be
    // read for want of descriptors or memory, also when the reload ran short of memory anywhere
    // (the configuration in use then stays): the caller tries again later.
    bool reload_config_file(bool onSignal) noexcept;

    ResultPair host_version(Value& version) override;
    ResultPair send_event(const Context& context, const Event& event) override;
    ResultPair send_alarm(const Context& context, const Alarm& alarm) override;
    ResultPair send_message(const Context& context, const Message& message) override;
    ResultPair localize(const Context& context, const ILocalizable& item, String& text) override;
    ResultPair execute_request(const Context& context, CommandGroup& commands) override;
    ResultPair unregister_listener(const Context& context, IZuvoSrvListener* listener) override;
    ResultPair register_listener_with_settings(const Context& context, IZuvoSrvListener* listener,
                                               const Value& settings) override;
    ResultPair register_listener(const Context& context, IZuvoSrvListener* listener) override;
    ResultPair list_config(const Context& context, const char* path, Value& names) override;
    ResultPair remove_config(const Context& context, const char* path) override;
    ResultPair rename_config(const Context& context, const char* path, const char* newName) override;
    ResultPair config_schema(const Context& context, const char* path, Value& schema) override;
    int write_config(const Context& context, const char* path, const Value& value) override;
    Value read_config(const Context& context, const char* path) override;
    ResultPair data_directory(const Context& context, String& path) override;

private:
    ResultPair add_listener(const Context& context, IZuvoSrvListener* listener, const Value* settings);
    void post_notice(const Context& context, ConfigChange change);
    void deliver_notice(const Context& context, const ConfigChange& change);

    ConfigStore config_;
    std::string configPath_;
    std::ostream& log_;
    // The log line of a reload that ran short of memory, made beforehand: there may be no memory
    // to make it then.
    const std::string shortOfMemoryLine_;
    mutable std::mutex mutex_; // listeners
    std::mutex fileMutex_;     // the file, and the configuration as it follows the file
    std::mutex logMutex_;
    Context noticeContext_; // the Context of the configuration listener's registration
    IZuvoSrvRequestListener* requestListener_ = nullptr;
    IZuvoSrvShutdownListener* shutdownListener_ = nullptr;
    IZuvoSrvConfigListener* configListener_ = nullptr;
    NoticeWorker worker_{
        [this](const Context& context, const ConfigChange& change) { deliver_notice(context, change); }};
};

} // namespace ZuvoSrv

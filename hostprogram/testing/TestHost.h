// TestHost: an in-process host object for tests of extensions and of code that talks to the
// host. It records listener registrations, configuration reads and writes and log messages,
// and serves configuration from a ConfigStore.
#pragma once

#include "host/api/Interfaces.h"
#include "hostprogram/common/ConfigStore.h"

#include <mutex>
#include <string>
#include <vector>

namespace ZuvoSrv {

// Thread-safe: the records are guarded by one mutex; read them through the copying accessors.
class TestHost : public IZuvoSrvExtHost {
public:
    struct Registration {
        IZuvoSrvListener* listener = nullptr;
        ListenerType type = ListenerType::Request;
        bool withSettings = false;
        Value settings; // the settings Vector when withSettings
        std::string domain;
    };
    struct ConfigWrite {
        std::string path;
        Value value;
        int result = 0;
    };
    struct LogRecord {
        std::string domain; // the Context's domain
        Message message;
    };

    TestHost() = default;
    // Configuration from a JSON text of the host program's configuration file format;
    // throws std::invalid_argument with the checker's message when it is refused.
    explicit TestHost(std::string_view configJson);

    // Replaces the configuration (JSON text of the configuration file format); false and the
    // message in error when it is refused.
    bool set_config_json(std::string_view json, std::string& error);
    ConfigStore& config() { return config_; }
    // Every later write_config answers this code (0: writes are stored).
    void set_write_result(int code);

    // Calls handle_config_changed(context, "section::entry") for every configured entry, on the
    // calling thread, in section order; returns the number of notices.
    size_t report_all_entries(IZuvoSrvConfigListener& listener, const Context& context = Context());

    std::vector<Registration> registrations() const;
    std::vector<std::string> config_reads() const;
    std::vector<ConfigWrite> config_writes() const;
    std::vector<LogRecord> messages() const;

    // IZuvoSrvExtHost. The operations that extensions do not use answer HMI_E_NOT_IMPLEMENTED.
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
    mutable std::mutex mutex_;
    ConfigStore config_;
    int writeResult_ = 0;
    std::vector<Registration> registrations_;
    std::vector<std::string> reads_;
    std::vector<ConfigWrite> writes_;
    std::vector<LogRecord> messages_;
};

} // namespace ZuvoSrv

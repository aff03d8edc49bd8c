// A host object for extension tests: records registrations, configuration traffic and log
// messages; every other operation answers "not implemented".
#pragma once

#include "host/api/Interfaces.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ZuvoTest {

// Stores registrations, messages and written configuration so tests can inspect them afterwards;
// every other host call answers HMI_E_NOT_IMPLEMENTED.
class RecordingHost : public ZuvoSrv::IZuvoSrvExtHost {
public:
    // One entry for each register call; withSettings records which of the two register methods was
    // used, and settings stays an empty Value when it is false.
    struct Registration {
        ZuvoSrv::IZuvoSrvListener* listener;
        bool withSettings;
        ZuvoSrv::Value settings;
    };

    // Entries are appended in call order, which is what lets tests check the order of
    // registrations by index.
    std::vector<Registration> registrations;
    std::vector<ZuvoSrv::Message> messages;
    std::map<std::string, ZuvoSrv::Value> config; // by "::" path
    // Guards registrations, messages and config inside the recording methods.
    std::mutex mutex;

    using R = ZuvoSrv::ResultPair;
    R not_implemented() { return R(ZuvoSrv::HMI_E_NOT_IMPLEMENTED); }

    R host_version(ZuvoSrv::Value&) override { return not_implemented(); }
    R send_event(const ZuvoSrv::Context&, const ZuvoSrv::Event&) override { return not_implemented(); }
    R send_alarm(const ZuvoSrv::Context&, const ZuvoSrv::Alarm&) override { return not_implemented(); }
    // Each message is copied in arrival order and always reported as a success.
    R send_message(const ZuvoSrv::Context&, const ZuvoSrv::Message& message) override
    {
        std::lock_guard lock(mutex);
        messages.push_back(message);
        return R();
    }
    R localize(const ZuvoSrv::Context&, const ZuvoSrv::ILocalizable&, ZuvoSrv::String&) override
    {
        return not_implemented();
    }
    R execute_request(const ZuvoSrv::Context&, ZuvoSrv::CommandGroup&) override { return not_implemented(); }
    R unregister_listener(const ZuvoSrv::Context&, ZuvoSrv::IZuvoSrvListener*) override { return not_implemented(); }
    R register_listener_with_settings(const ZuvoSrv::Context&, ZuvoSrv::IZuvoSrvListener* listener,
                                      const ZuvoSrv::Value& settings) override
    {
        std::lock_guard lock(mutex);
        registrations.push_back({listener, true, settings});
        return R();
    }
    R register_listener(const ZuvoSrv::Context&, ZuvoSrv::IZuvoSrvListener* listener) override
    {
        std::lock_guard lock(mutex);
        registrations.push_back({listener, false, ZuvoSrv::Value()});
        return R();
    }
    R list_config(const ZuvoSrv::Context&, const char*, ZuvoSrv::Value&) override { return not_implemented(); }
    R remove_config(const ZuvoSrv::Context&, const char*) override { return not_implemented(); }
    R rename_config(const ZuvoSrv::Context&, const char*, const char*) override { return not_implemented(); }
    R config_schema(const ZuvoSrv::Context&, const char*, ZuvoSrv::Value&) override { return not_implemented(); }
    // Returns 0 as a plain int; a second write to the same path replaces the first.
    int write_config(const ZuvoSrv::Context&, const char* path, const ZuvoSrv::Value& value) override
    {
        std::lock_guard lock(mutex);
        config[path] = value;
        return 0;
    }
    // Answers a copy of the stored value, or an empty Value for a path that was never written.
    ZuvoSrv::Value read_config(const ZuvoSrv::Context&, const char* path) override
    {
        std::lock_guard lock(mutex);
        const auto it = config.find(path);
        return it != config.end() ? it->second : ZuvoSrv::Value();
    }
    R data_directory(const ZuvoSrv::Context&, ZuvoSrv::String&) override { return not_implemented(); }
};

} // namespace ZuvoTest

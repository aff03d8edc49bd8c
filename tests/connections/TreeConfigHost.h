// TreeConfigHost: a host object for connection tests that serves the configuration from one
// tree of values, read and written by "::" paths the way the host does (a Map per section, a
// Struct per entry, members below), and keeps the path of every read. Keeps the log messages it
// is sent (route the process's log here with ZuvoSrv::initialize_api); every other operation
// answers "not implemented".
#pragma once

#include "host/api/Interfaces.h"
#include "host/api/Message.h"
#include "support/strings/StringSplit.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace ZuvoTest {

class TreeConfigHost : public ZuvoSrv::IZuvoSrvExtHost {
public:
    TreeConfigHost() : root_(ZuvoSrv::ValueType::Map) {}

    // Sets the value at a path, creating the sections and entries on the way (a section is a
    // Map, anything deeper a Struct).
    void set(const std::string& path, ZuvoSrv::Value value)
    {
        std::lock_guard lock(mutex_);
        const std::vector<std::string> parts = ZuvoSrv::split_path(path.c_str());
        ZuvoSrv::Value* node = &root_;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            ZuvoSrv::Value* child = node->find(parts[i]);
            if (child == nullptr) {
                child = &node->insert(parts[i],
                                      ZuvoSrv::Value(i == 0 ? ZuvoSrv::ValueType::Map : ZuvoSrv::ValueType::Struct));
            }
            node = child;
        }
        node->insert_or_update(parts.back(), std::move(value));
    }

    void remove(const std::string& path)
    {
        std::lock_guard lock(mutex_);
        const std::vector<std::string> parts = ZuvoSrv::split_path(path.c_str());
        ZuvoSrv::Value* node = &root_;
        for (std::size_t i = 0; i + 1 < parts.size() && node != nullptr; ++i) {
            node = node->find(parts[i]);
        }
        if (node != nullptr) {
            node->remove(parts.back());
        }
    }

    using R = ZuvoSrv::ResultPair;
    R not_implemented() { return R(ZuvoSrv::HMI_E_NOT_IMPLEMENTED); }

    R host_version(ZuvoSrv::Value&) override { return not_implemented(); }
    R send_event(const ZuvoSrv::Context&, const ZuvoSrv::Event&) override { return not_implemented(); }
    R send_alarm(const ZuvoSrv::Context&, const ZuvoSrv::Alarm&) override { return not_implemented(); }
    R send_message(const ZuvoSrv::Context&, const ZuvoSrv::Message& message) override
    {
        LogLine line{message.severity(), message.name(), {}};
        for (auto it = message.parameters().begin(); it != message.parameters().end(); ++it) {
            line.parameters.push_back(it->as_string());
        }
        std::lock_guard lock(mutex_);
        logLines_.push_back(std::move(line));
        return R();
    }

    struct LogLine {
        ZuvoSrv::Severity severity;
        std::string name;
        std::vector<std::string> parameters; // "0", "1", ... in order
    };
    // The messages of one name, in the order they came.
    std::vector<LogLine> logged(const std::string& name)
    {
        std::lock_guard lock(mutex_);
        std::vector<LogLine> lines;
        for (const LogLine& line : logLines_) {
            if (line.name == name) {
                lines.push_back(line);
            }
        }
        return lines;
    }
    // Every parameter text of every message, one after the other.
    std::string all_logged_text()
    {
        std::lock_guard lock(mutex_);
        std::string text;
        for (const LogLine& line : logLines_) {
            text += line.name;
            for (const std::string& parameter : line.parameters) {
                text += " " + parameter;
            }
            text += "\n";
        }
        return text;
    }
    R localize(const ZuvoSrv::Context&, const ZuvoSrv::ILocalizable&, ZuvoSrv::String&) override
    {
        return not_implemented();
    }
    R execute_request(const ZuvoSrv::Context&, ZuvoSrv::CommandGroup&) override { return not_implemented(); }
    R unregister_listener(const ZuvoSrv::Context&, ZuvoSrv::IZuvoSrvListener*) override { return not_implemented(); }
    R register_listener_with_settings(const ZuvoSrv::Context&, ZuvoSrv::IZuvoSrvListener*,
                                      const ZuvoSrv::Value&) override
    {
        return R();
    }
    R register_listener(const ZuvoSrv::Context&, ZuvoSrv::IZuvoSrvListener*) override { return R(); }
    R list_config(const ZuvoSrv::Context&, const char*, ZuvoSrv::Value&) override { return not_implemented(); }
    R remove_config(const ZuvoSrv::Context&, const char*) override { return not_implemented(); }
    R rename_config(const ZuvoSrv::Context&, const char*, const char*) override { return not_implemented(); }
    R config_schema(const ZuvoSrv::Context&, const char*, ZuvoSrv::Value&) override { return not_implemented(); }
    int write_config(const ZuvoSrv::Context&, const char* path, const ZuvoSrv::Value& value) override
    {
        set(path, value);
        return 0;
    }
    ZuvoSrv::Value read_config(const ZuvoSrv::Context&, const char* path) override
    {
        std::lock_guard lock(mutex_);
        readPaths_.emplace_back(path != nullptr ? path : "");
        const ZuvoSrv::Value* node = &root_;
        for (const std::string& part : ZuvoSrv::split_path(path)) {
            node = node->find(part);
            if (node == nullptr) {
                return {};
            }
        }
        return *node;
    }
    R data_directory(const ZuvoSrv::Context&, ZuvoSrv::String&) override { return not_implemented(); }

    // The paths read so far, in the order of the reads.
    std::vector<std::string> reads()
    {
        std::lock_guard lock(mutex_);
        return readPaths_;
    }
    // How often the extension read exactly this path.
    int reads_of(const std::string& path)
    {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count(readPaths_.begin(), readPaths_.end(), path));
    }

private:
    std::mutex mutex_;
    ZuvoSrv::Value root_;
    std::vector<LogLine> logLines_;
    std::vector<std::string> readPaths_;
};

} // namespace ZuvoTest

// MultiConnectionConfiguration: the in-memory model of the extension's four configuration
// sections, read from the host by the section loaders, with the last connect status of each
// namespace.
//
// Threads: the loaders run on host threads (construction of the connection set, section
// handlers) and on connect-all workers; readers are request threads, workers and diagnostics.
// `lock` guards every member; loaders hold it exclusively for one whole section, readers
// share it. Records are immutable once published (see ConfigurationRecords.h), so a reader
// may keep using a record after the lock is released.
#pragma once

#include "connections/config/ConfigurationRecords.h"
#include "host/api/Context.h"
#include "host/api/Value.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ZuvoSrv {
class IZuvoSrvExtHost;
}

namespace ZuvoOpcUa {

// The four records that apply to one namespace; a record that is not found stays empty.
struct NamespaceSettings {
    std::shared_ptr<const UaHmiNamespace> hmiNamespace;
    std::shared_ptr<SecuritySettings> securitySettings;
    std::shared_ptr<const AdvancedSettings> advancedSettings;
    std::shared_ptr<const ConnectionSettings> connectionSettings;
};

class MultiConnectionConfiguration {
public:
    // Fallback of a "readTimeout" that is missing, zero or negative: the call time-out of the
    // other reads on the request path.
    static constexpr std::int32_t kDefaultReadTimeoutMs = 20'000;
    // Fallback of a "connectionTimeout" that is missing, zero or negative, and the connect
    // time-out of a namespace without connection settings.
    static constexpr std::int32_t kDefaultConnectTimeoutMs = 500;

    explicit MultiConnectionConfiguration(ZuvoSrv::IZuvoSrvExtHost* host);
    virtual ~MultiConnectionConfiguration();

    MultiConnectionConfiguration(const MultiConnectionConfiguration&) = delete;
    MultiConnectionConfiguration& operator=(const MultiConnectionConfiguration&) = delete;

    // Section loaders: false when the section is not a map (nothing changes then).
    // The records mirror the section: an entry that is gone, or no longer what its section takes
    // (a structure, or set at all for "securitySettings"), loses its record, so that a namespace
    // that names it answers as one that names a missing entry (a namespace also loses its
    // recorded status).
    bool load_namespaces(const ZuvoSrv::Context& context);
    bool load_connection_settings(const ZuvoSrv::Context& context);
    bool load_advanced_settings(const ZuvoSrv::Context& context);
    bool load_security_settings(const ZuvoSrv::Context& context);

    NamespaceSettings get_settings(const std::string& namespaceName) const;
    // The extension wrote `text` to "securitySettings::<entry>::clientCertificate" (or
    // "clientPrivatekey"): the entry's record takes it, as a reload would, without reading the
    // section.
    void take_written_back(const std::string& path, const std::string& text);
    // True when the "namespaces" entry `name` is what the model holds (the same record, or no
    // record of an entry that is not there): a reload would change nothing about it.
    bool namespace_entry_is_current(const ZuvoSrv::Context& context, const std::string& name) const;

    // True when the host's section ("namespaces", "connectionSettings", "advancedSettings" or
    // "securitySettings") holds no entry, or is absent: the host reports no entry of it.
    bool section_is_empty(const ZuvoSrv::Context& context, const char* section) const;

    // Names by index in the order of the host's "namespaces" value; an entry that did not parse
    // leaves an empty name at its index. Walkers go over every index and skip empty names.
    std::size_t namespace_count() const;
    std::string namespace_name(std::size_t index) const;
    // The non-empty names, in section order.
    std::vector<std::string> namespace_names() const;

    std::shared_ptr<const UaHmiNamespace> find_namespace(const std::string& name) const;
    std::shared_ptr<SecuritySettings> find_security_settings(const std::string& name) const;
    std::shared_ptr<const AdvancedSettings> find_advanced_settings(const std::string& name) const;
    std::shared_ptr<const ConnectionSettings> find_connection_settings(const std::string& name) const;
    // Every namespace record, in name order.
    std::vector<std::shared_ptr<const UaHmiNamespace>> namespace_records() const;

    // The last connect status of a namespace, kept by name so that a reload that moves the
    // namespace to another index keeps it with the right name. Recording for a name that has
    // no namespace record does nothing.
    void record_connect_status(const std::string& namespaceName, std::uint32_t status);
    std::optional<std::uint32_t> connect_status(const std::string& namespaceName) const;

    // One entry of a section. Callers hold `lock` exclusively.
    void parse_namespace(const ZuvoSrv::Context& context, const std::string& name, std::size_t index);
    void parse_advanced_settings(const ZuvoSrv::Context& context, const std::string& name);
    void parse_security_settings(const ZuvoSrv::Context& context, const std::string& name);
    static void parse_node_lists(const char* key, const ZuvoSrv::Value& entry, std::set<std::int32_t>& integerNodes,
                                 std::set<std::string>& stringNodes);
    // The "startPoint" structure as a NodeId; the null NodeId when it names none.
    static UaNodeId parse_start_point(const ZuvoSrv::Value& startPoint);

private:
    ZuvoSrv::Value read(const ZuvoSrv::Context& context, const std::string& path) const;
    // Logs each member of value (an entry, or a structure in one, at place) that is not among
    // known, once per place and name. Callers hold `lock` exclusively.
    void report_unknown_members(const ZuvoSrv::Context& context, const std::string& place, const ZuvoSrv::Value& value,
                                std::span<const std::string_view> known);

    std::map<std::string, std::shared_ptr<SecuritySettings>> securitySettings_;
    std::map<std::string, std::shared_ptr<const AdvancedSettings>> advancedSettings_;
    std::map<std::string, std::shared_ptr<const ConnectionSettings>> connectionSettings_;
    std::map<std::string, std::shared_ptr<const UaHmiNamespace>> namespaces_;
    std::vector<std::string> namespaceNames_;
    std::map<std::string, std::uint32_t> connectStatuses_;
    std::set<std::string> reportedUnknownMembers_; // "section::entry[::key]::member" logged so far
    mutable std::shared_mutex lock_;
    ZuvoSrv::IZuvoSrvExtHost* host_; // not owned
};

} // namespace ZuvoOpcUa

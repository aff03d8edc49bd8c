// The configuration records: one immutable record per entry of the sections "namespaces",
// "connectionSettings", "securitySettings" and "advancedSettings". Records are built by the
// section loaders and shared by pointer; a reload publishes fresh records and never changes a
// published one, except the two certificate texts of SecuritySettings (guarded inside).
#pragma once

#include "uaclient/types/UaNodeId.h"

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

namespace ZuvoOpcUa {

// One entry of "namespaces": a server endpoint and the names of the entries that apply to it.
struct UaHmiNamespace {
    std::string name;       // entry name; the namespace name of symbol mappings
    std::string endpoint;   // "opc.tcp://..."
    std::string advanced;   // entry name in "advancedSettings"
    std::string connection; // entry name in "connectionSettings"
    std::string security;   // entry name in "securitySettings"

    const std::string& connection_name() const { return connection; }

    friend bool operator==(const UaHmiNamespace&, const UaHmiNamespace&) = default;
};

// One entry of "connectionSettings". Both time-outs are whole milliseconds, always within
// [1, kMaxTimeoutMs] once loaded.
struct ConnectionSettings {
    std::int32_t connectionTimeout = 0;
    std::int32_t readTimeout = 0;
    std::string name;

    friend bool operator==(const ConnectionSettings&, const ConnectionSettings&) = default;
};

// One entry of "securitySettings". The certificate and key texts (base64 of their bytes) may
// be replaced after publication by the certificate setup, so they sit behind a lock and are
// read as copies.
class SecuritySettings {
public:
    bool acceptAllServerCertificates = false;
    bool useHmiServerCertificate = false; // the session carries no application URI of its own
    bool useGlobalUaUser = false;
    bool authEnabled = false;
    std::int32_t securityMode = 0; // OPC UA MessageSecurityMode
    std::string policyMode;        // security policy URI
    std::string certificateTrust;
    std::string globalUser;
    std::string globalPassword;
    std::string name;

    SecuritySettings() = default;
    SecuritySettings(const SecuritySettings& other);
    SecuritySettings& operator=(const SecuritySettings&) = delete;

    std::string client_certificate() const;
    std::string client_private_key() const;
    void set_client_certificate(std::string base64);
    void set_client_private_key(std::string base64);

    // Every field equal, the certificate texts included.
    bool same_as(const SecuritySettings& other) const;
    // Every field equal, except that `configured` may still lack the client certificate or key
    // (a write-back of this record's pair that the configuration has only partly taken yet).
    bool same_as_written_back(const SecuritySettings& configured) const;

private:
    mutable std::mutex certificateMutex_;
    std::string clientCertificate_; // empty when none is configured
    std::string clientPrivatekey_;
};

// One entry of "advancedSettings": start node, browse-name replacements, ignored nodes and
// definition naming of one namespace's symbol tree.
struct AdvancedSettings {
    bool browseValueSubelements = false;
    std::string doublePointReplacement; // stands for "::" in browse names
    std::string arrayOpenReplacement;   // stands for "["
    std::string arrayCloseReplacement;  // stands for "]"
    std::string name;
    std::set<std::string> ignoreStringNodes;
    std::set<std::int32_t> ignoreIntegerNodes;
    UaNodeId startPoint; // the null NodeId when not configured
    std::int32_t definitionNameMode = 0;

    // Numeric identifiers are looked up in ignoreIntegerNodes, string identifiers in
    // ignoreStringNodes, whatever the namespace index; GUID and opaque ids are never ignored.
    bool is_ignored_node(const UaNodeId& node) const;

    friend bool operator==(const AdvancedSettings&, const AdvancedSettings&) = default;
};

// The upper end of every configured time-out, in milliseconds.
constexpr std::int32_t kMaxTimeoutMs = 600'000;

// A time-out read from the configuration, made sane: zero, negative or absent gives the
// fallback, anything above kMaxTimeoutMs gives kMaxTimeoutMs.
std::int32_t clamp_timeout_ms(std::int64_t milliseconds, std::int32_t fallback);

} // namespace ZuvoOpcUa

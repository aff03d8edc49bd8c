// The four section loaders of MultiConnectionConfiguration: each reads its section from the
// host and turns every entry into a fresh record.
#include "connections/config/MultiConnectionConfiguration.h"

#include "host/api/Interfaces.h"
#include "support/log/Log.h"
#include "text/strings/Base64.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <mutex>
#include <set>
#include <string_view>

namespace ZuvoOpcUa {

namespace {

// Top-level section names. An entry's own path is the section name, then "::", then the entry
// name.
constexpr const char* kNamespaces = "namespaces";
constexpr const char* kConnectionSettings = "connectionSettings";
constexpr const char* kAdvancedSettings = "advancedSettings";
constexpr const char* kSecuritySettings = "securitySettings";

// For example, entry_path("namespaces", "PLC1") gives "namespaces::PLC1".
std::string entry_path(const char* section, const std::string& name) { return std::string(section) + "::" + name; }

// The members each entry is read for; "comment" is a note for people in any of them.
constexpr std::string_view kConfigNoteMember = "comment";
// The members read from a namespace entry. report_unknown_members warns about anything else except
// "comment".
constexpr std::array<std::string_view, 4> kNamespaceMembers = {"endpoint", "advanced", "connection", "security"};
constexpr std::array<std::string_view, 2> kConnectionMembers = {"connectionTimeout", "readTimeout"};
constexpr std::array<std::string_view, 11> kSecurityMembers = {"acceptAllServerCertificates",
                                                               "authEnabled",
                                                               "securityMode",
                                                               "policyMode",
                                                               "certificateTrust",
                                                               "clientCertificate",
                                                               "clientPrivatekey",
                                                               "useHmiServerCertificate",
                                                               "useGlobalUaUser",
                                                               "globalUser",
                                                               "globalPassword"};
// startPoint and ignoreNodes are structures whose inner members are checked against
// kStartPointMembers and kNodeListMembers.
constexpr std::array<std::string_view, 7> kAdvancedMembers = {"browseValueSubelements",
                                                              "doublePointReplacement",
                                                              "arrayOpenReplacement",
                                                              "arrayCloseReplacement",
                                                              "ignoreNodes",
                                                              "definitionNameMode",
                                                              "startPoint"};
constexpr std::array<std::string_view, 2> kNodeListMembers = {"integerNodes", "stringNodes"};
constexpr std::array<std::string_view, 5> kStartPointMembers = {"identifierType", "namespaceIndex", "integerIdentifier",
                                                                "stringIdentifier", "guidIdentifier"};

// The text of a member, or the empty text when it is not set.
// Drops the records whose entry the section no longer has, or whose entry the last load did not
// take (`loaded`): the model mirrors the section.
template <class Records>
void drop_records_not_loaded(Records& records, const std::set<std::string>& loaded)
{
    // erase returns the next iterator, so the loop can remove entries while walking the map.
    for (auto it = records.begin(); it != records.end();) {
        it = loaded.contains(it->first) ? std::next(it) : records.erase(it);
    }
}

// Parses every entry of `section` into `records` (each parse adds the entry's record, or none
// when the entry is not what its section takes); the records then hold exactly those entries.
template <class Records, class Parse>
void mirror_entries(const ZuvoSrv::Value& section, Records& records, Parse&& parse)
{
    // Names whose parse produced a record.
    std::set<std::string> loaded;
    for (auto it = section.begin(); it != section.end(); ++it) {
        const std::string name = it.name_string();
        // The old record is erased before parsing. An entry that stops parsing then has no record
        // left, so it counts as not loaded. Example: entry "A" was loaded last time but is no
        // longer a structure; it is erased, parse adds nothing, and "A" stays absent.
        records.erase(name);
        parse(name);
        if (records.contains(name)) {
            loaded.insert(name);
        }
    }
    drop_records_not_loaded(records, loaded);
}

// An unset member gives "", so a missing text and an empty one look the same.
std::string text_or_empty(const ZuvoSrv::Value& entry, const char* key)
{
    const ZuvoSrv::Value& member = entry[key];
    return member.isset() ? member.as_string() : std::string();
}

// The record of a "namespaces" entry (a structure).
UaHmiNamespace namespace_record_of(const std::string& name, const ZuvoSrv::Value& entry)
{
    // namespace_entry_is_current compares records built by this same function, so a member added
    // here is also taken into account in that comparison.
    UaHmiNamespace record;
    record.name = name;
    record.endpoint = text_or_empty(entry, "endpoint");
    record.advanced = text_or_empty(entry, "advanced");
    record.connection = text_or_empty(entry, "connection");
    record.security = text_or_empty(entry, "security");
    return record;
}

// A binary member is turned back into base64 text. Unset gives "".
std::string base64_or_empty(const ZuvoSrv::Value& entry, const char* key)
{
    const ZuvoSrv::Value& member = entry[key];
    if (!member.isset()) {
        return {};
    }
    const ZuvoSrv::Binary bytes = member.as_binary();
    return ZuvoSrv::base64_encode_range(bytes.bytes().data(), bytes.bytes().data() + bytes.size());
}

// Whole milliseconds of a timespan member, clamped to the sane range.
std::int32_t timeout_ms(const ZuvoSrv::Value& entry, const char* key, std::int32_t fallback)
{
    // An unset member gives the fallback unchanged. A set one goes through clamp_timeout_ms with
    // the same fallback.
    const ZuvoSrv::Value& member = entry[key];
    if (!member.isset()) {
        return fallback;
    }
    return clamp_timeout_ms(member.as_timespan().milliseconds(), fallback);
}

} // namespace

// With no host attached, every read returns the empty value, the same as a missing one.
ZuvoSrv::Value MultiConnectionConfiguration::read(const ZuvoSrv::Context& context, const std::string& path) const
{
    if (host_ == nullptr) {
        return {};
    }
    try {
        return host_->read_config(context, path.c_str());
    } catch (const std::exception&) {
        // A host that fails a read gives the same answer as a missing value.
        return {};
    }
}

// Only structure and map values are checked. Unset or scalar values give no warning.
void MultiConnectionConfiguration::report_unknown_members(const ZuvoSrv::Context& context, const std::string& place,
                                                          const ZuvoSrv::Value& value,
                                                          std::span<const std::string_view> known)
{
    if (value.type() != ZuvoSrv::ValueType::Struct && value.type() != ZuvoSrv::ValueType::Map) {
        return;
    }
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string name = it.name_string();
        if (name == kConfigNoteMember || std::find(known.begin(), known.end(), name) != known.end()) {
            continue;
        }
        // Once per member: the loaders run again on every notice.
        if (!reportedUnknownMembers_.insert(place + "::" + name).second) {
            continue;
        }
        ZuvoSrv::Log(ZuvoSrv::Severity::Warning, "OPCUA_CONFIG_MEMBER_UNKNOWN", context)
            .add_parameter(place)
            .add_parameter(name)
            .add_parameter("no such member is read here; it is ignored");
    }
}

// Anything but a map counts as empty, so a failed or missing read also counts as empty.
bool MultiConnectionConfiguration::section_is_empty(const ZuvoSrv::Context& context, const char* section) const
{
    const ZuvoSrv::Value value = read(context, section);
    return value.type() != ZuvoSrv::ValueType::Map || value.size() == 0;
}

bool MultiConnectionConfiguration::load_namespaces(const ZuvoSrv::Context& context)
{
    // The exclusive lock is held across all host reads of this load. Readers therefore never see a
    // half-rebuilt set of namespace records.
    std::unique_lock guard(lock_);
    const ZuvoSrv::Value section = read(context, kNamespaces);
    if (section.type() != ZuvoSrv::ValueType::Map) {
        return false;
    }
    // One slot per section entry, by position. An entry that fails to parse leaves its slot empty.
    // Example: entries A, B (not a structure), C give {"A", "", "C"}.
    namespaceNames_.assign(section.size(), std::string());
    // The records mirror the section: an entry that is gone, or no longer parses, loses its
    // record, so that its connection is removed rather than reconnected.
    namespaces_.clear();
    std::size_t index = 0;
    for (auto it = section.begin(); it != section.end(); ++it, ++index) {
        parse_namespace(context, it.name_string(), index);
    }
    // Connect statuses of namespaces that no longer have a record are dropped with them.
    for (auto it = connectStatuses_.begin(); it != connectStatuses_.end();) {
        it = namespaces_.contains(it->first) ? std::next(it) : connectStatuses_.erase(it);
    }
    return true;
}

void MultiConnectionConfiguration::parse_namespace(const ZuvoSrv::Context& context, const std::string& name,
                                                   std::size_t index)
{
    const ZuvoSrv::Value entry = read(context, entry_path(kNamespaces, name));
    // An empty name or a non-structure entry gets no record and leaves its namespaceNames_ slot
    // empty.
    if (entry.type() != ZuvoSrv::ValueType::Struct || name.empty()) {
        return;
    }
    report_unknown_members(context, entry_path(kNamespaces, name), entry, kNamespaceMembers);
    namespaces_[name] = std::make_shared<UaHmiNamespace>(namespace_record_of(name, entry));
    // Always in range when called from load_namespaces, which sizes the vector to the section
    // first.
    if (index < namespaceNames_.size()) {
        namespaceNames_[index] = name;
    }
}

bool MultiConnectionConfiguration::namespace_entry_is_current(const ZuvoSrv::Context& context,
                                                              const std::string& name) const
{
    // The host is read before the shared lock is taken, so the lock is not held during the host
    // call.
    const ZuvoSrv::Value entry = read(context, entry_path(kNamespaces, name));
    std::shared_lock guard(lock_);
    const auto it = namespaces_.find(name);
    // With no usable entry, the result is true only when no record exists either. With an entry,
    // the result is true only when a record exists and equals the one built from it now.
    if (entry.type() != ZuvoSrv::ValueType::Struct || name.empty()) {
        return it == namespaces_.end();
    }
    return it != namespaces_.end() && *it->second == namespace_record_of(name, entry);
}

void MultiConnectionConfiguration::take_written_back(const std::string& path, const std::string& text)
{
    const std::string prefix = std::string(kSecuritySettings) + "::";
    if (!path.starts_with(prefix)) {
        return;
    }
    // The last "::" splits entry from key. "securitySettings::S1::clientCertificate" gives entry
    // "S1" and key "clientCertificate".
    const std::size_t keyAt = path.rfind("::");
    // This rejects a path with no entry part. In "securitySettings::clientCertificate" the last
    // "::" is the prefix's own, at 16, which is below the prefix length of 18. An empty entry name
    // ("securitySettings::::x") lands exactly at 18 and is rejected too.
    if (keyAt <= prefix.size()) {
        return;
    }
    const std::string entry = path.substr(prefix.size(), keyAt - prefix.size());
    const std::string key = path.substr(keyAt + 2);
    std::shared_lock guard(lock_); // the record's texts have a lock of their own
    const auto it = securitySettings_.find(entry);
    if (it == securitySettings_.end()) {
        return;
    }
    // Only these two keys are taken; any other written-back key is ignored.
    if (key == "clientCertificate") {
        it->second->set_client_certificate(text);
    } else if (key == "clientPrivatekey") {
        it->second->set_client_private_key(text);
    }
}

bool MultiConnectionConfiguration::load_connection_settings(const ZuvoSrv::Context& context)
{
    std::unique_lock guard(lock_);
    const ZuvoSrv::Value section = read(context, kConnectionSettings);
    if (section.type() != ZuvoSrv::ValueType::Map) {
        return false;
    }
    // This loader has no type check, unlike the others, and reads each entry from the section
    // rather than from the host again. Every entry yields a record, with the default timeouts for
    // unset members.
    std::set<std::string> loaded;
    for (auto it = section.begin(); it != section.end(); ++it) {
        report_unknown_members(context, entry_path(kConnectionSettings, it.name_string()), *it, kConnectionMembers);
        auto record = std::make_shared<ConnectionSettings>();
        record->connectionTimeout = timeout_ms(*it, "connectionTimeout", kDefaultConnectTimeoutMs);
        record->readTimeout = timeout_ms(*it, "readTimeout", kDefaultReadTimeoutMs);
        record->name = it.name_string();
        loaded.insert(record->name);
        // A new record replaces the old pointer. Holders of the previous shared_ptr keep the old
        // settings.
        connectionSettings_[it.name_string()] = std::move(record);
    }
    drop_records_not_loaded(connectionSettings_, loaded);
    return true;
}

bool MultiConnectionConfiguration::load_advanced_settings(const ZuvoSrv::Context& context)
{
    std::unique_lock guard(lock_);
    const ZuvoSrv::Value section = read(context, kAdvancedSettings);
    if (section.type() != ZuvoSrv::ValueType::Map) {
        return false;
    }
    // Each entry is read again from the host inside parse_advanced_settings, while the exclusive
    // lock is held.
    mirror_entries(section, advancedSettings_,
                   [&](const std::string& name) { parse_advanced_settings(context, name); });
    return true;
}

void MultiConnectionConfiguration::parse_advanced_settings(const ZuvoSrv::Context& context, const std::string& name)
{
    const ZuvoSrv::Value entry = read(context, entry_path(kAdvancedSettings, name));
    // A non-structure entry adds no record, so mirror_entries drops any record the entry had
    // before.
    if (entry.type() != ZuvoSrv::ValueType::Struct) {
        return;
    }
    const std::string place = entry_path(kAdvancedSettings, name);
    report_unknown_members(context, place, entry, kAdvancedMembers);
    // The nested structures are checked under their own places. When they are unset,
    // report_unknown_members returns without a warning.
    report_unknown_members(context, place + "::ignoreNodes", entry["ignoreNodes"], kNodeListMembers);
    report_unknown_members(context, place + "::startPoint", entry["startPoint"], kStartPointMembers);
    auto record = std::make_shared<AdvancedSettings>();
    record->browseValueSubelements = entry["browseValueSubelements"].get<bool>();
    record->doublePointReplacement = text_or_empty(entry, "doublePointReplacement");
    record->arrayOpenReplacement = text_or_empty(entry, "arrayOpenReplacement");
    record->arrayCloseReplacement = text_or_empty(entry, "arrayCloseReplacement");
    record->name = name;
    parse_node_lists("ignoreNodes", entry, record->ignoreIntegerNodes, record->ignoreStringNodes);
    const ZuvoSrv::Value& mode = entry["definitionNameMode"];
    // An unset mode gives 0.
    record->definitionNameMode = mode.isset() ? mode.as_int() : 0;
    const ZuvoSrv::Value& startPoint = entry["startPoint"];
    // Without a startPoint the record keeps the value it was constructed with.
    if (startPoint.isset()) {
        record->startPoint = parse_start_point(startPoint);
    }
    advancedSettings_[name] = std::move(record);
}

void MultiConnectionConfiguration::parse_node_lists(const char* key, const ZuvoSrv::Value& entry,
                                                    std::set<std::int32_t>& integerNodes,
                                                    std::set<std::string>& stringNodes)
{
    const ZuvoSrv::Value& lists = entry[key];
    if (!lists.isset()) {
        return;
    }
    const ZuvoSrv::Value& integers = lists["integerNodes"];
    if (integers.isset()) {
        for (auto it = integers.begin_vector(); it != integers.end_vector(); ++it) {
            const std::int64_t id = it->as_int64();
            // Ids outside the Int32 range are skipped without a warning. For example, 3000000000
            // is dropped. The sets also fold duplicate ids into one.
            if (id >= std::numeric_limits<std::int32_t>::min() && id <= std::numeric_limits<std::int32_t>::max()) {
                integerNodes.insert(static_cast<std::int32_t>(id));
            }
        }
    }
    const ZuvoSrv::Value& strings = lists["stringNodes"];
    if (strings.isset()) {
        for (auto it = strings.begin_vector(); it != strings.end_vector(); ++it) {
            stringNodes.insert(it->as_string());
        }
    }
}

UaNodeId MultiConnectionConfiguration::parse_start_point(const ZuvoSrv::Value& startPoint)
{
    // A namespace index or numeric identifier outside its range names no node: it must not wrap
    // onto another one.
    const std::int64_t namespaceIndex = startPoint["namespaceIndex"].as_int64();
    // Only 0 to 65535 fits a namespace index. For example, 70000 gives the null node id rather
    // than wrapping to 4464.
    if (namespaceIndex < 0 || namespaceIndex > std::numeric_limits<std::uint16_t>::max()) {
        return {};
    }
    const auto ns = static_cast<std::uint16_t>(namespaceIndex);
    // Identifier types: 0 numeric, 1 string, 2 GUID. Any other value gives the null node id.
    switch (startPoint["identifierType"].as_int()) {
    case 0: {
        const std::int64_t id = startPoint["integerIdentifier"].as_int64();
        // A numeric identifier must fit UInt32. For example, -1 or 4294967296 gives the null node
        // id.
        if (id < 0 || id > std::numeric_limits<std::uint32_t>::max()) {
            return {};
        }
        return UaNodeId(static_cast<std::uint32_t>(id), ns);
    }
    // The string is taken as it is, including an empty one.
    case 1: return UaNodeId(UaString(startPoint["stringIdentifier"].as_string()), ns);
    case 2: {
        UaGuid guid;
        // Text that does not parse as a GUID gives the null node id.
        if (!UaGuid::from_string(startPoint["guidIdentifier"].as_string(), guid)) {
            return {};
        }
        return UaNodeId(guid, ns);
    }
    default: return {};
    }
}

bool MultiConnectionConfiguration::load_security_settings(const ZuvoSrv::Context& context)
{
    std::unique_lock guard(lock_);
    const ZuvoSrv::Value section = read(context, kSecuritySettings);
    if (section.type() != ZuvoSrv::ValueType::Map) {
        return false;
    }
    mirror_entries(section, securitySettings_,
                   [&](const std::string& name) { parse_security_settings(context, name); });
    return true;
}

void MultiConnectionConfiguration::parse_security_settings(const ZuvoSrv::Context& context, const std::string& name)
{
    const ZuvoSrv::Value entry = read(context, entry_path(kSecuritySettings, name));
    // Only an unset entry is skipped. Any set value gets a record, whatever its type, unlike the
    // advanced loader.
    if (!entry.isset()) {
        return;
    }
    report_unknown_members(context, entry_path(kSecuritySettings, name), entry, kSecurityMembers);
    auto record = std::make_shared<SecuritySettings>();
    record->acceptAllServerCertificates = entry["acceptAllServerCertificates"].as_bool();
    record->authEnabled = entry["authEnabled"].as_bool();
    // An unset securityMode gives 0.
    record->securityMode = entry["securityMode"].isset() ? entry["securityMode"].as_int() : 0;
    record->policyMode = entry["policyMode"].as_string();
    record->certificateTrust = text_or_empty(entry, "certificateTrust");
    // The certificate and key go through the same setters that take_written_back uses, as base64
    // text, or "" when unset.
    record->set_client_certificate(base64_or_empty(entry, "clientCertificate"));
    record->set_client_private_key(base64_or_empty(entry, "clientPrivatekey"));
    record->useHmiServerCertificate = entry["useHmiServerCertificate"].as_bool();
    record->useGlobalUaUser = entry["useGlobalUaUser"].as_bool();
    record->globalUser = text_or_empty(entry, "globalUser");
    record->globalPassword = text_or_empty(entry, "globalPassword");
    record->name = name;
    // Replaces the record erased by mirror_entries, so the entry counts as loaded.
    securitySettings_[name] = std::move(record);
}

} // namespace ZuvoOpcUa

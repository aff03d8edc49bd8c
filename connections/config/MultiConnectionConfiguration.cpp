/*
 * Answers reads of the configuration model under a shared lock: maps keyed by entry name hold the
 * published records, and a name vector keeps the section order. get_settings resolves a namespace
 * record and then looks up the three entries it names, each independently. The find_ accessors
 * return a null pointer for an unknown name. Connect statuses are written under the exclusive lock
 * and kept only for names that have a namespace record. Returned shared pointers keep a record
 * alive after the lock is released.
 */
#include "connections/config/MultiConnectionConfiguration.h"

#include <mutex>

namespace ZuvoOpcUa {

MultiConnectionConfiguration::MultiConnectionConfiguration(ZuvoSrv::IZuvoSrvExtHost* hostObject) : host_(hostObject) {}

MultiConnectionConfiguration::~MultiConnectionConfiguration() = default;

NamespaceSettings MultiConnectionConfiguration::get_settings(const std::string& namespaceName) const
{
    std::shared_lock guard(lock_);
    NamespaceSettings settings;
    const auto ns = namespaces_.find(namespaceName);
    // A record with an empty name counts as not found, so every pointer of the result stays null.
    if (ns == namespaces_.end() || ns->second->name.empty()) {
        return settings;
    }
    settings.hmiNamespace = ns->second;
    // A missing security, advanced or connection entry leaves only its own pointer null; the other
    // lookups still fill theirs.
    if (const auto it = securitySettings_.find(ns->second->security); it != securitySettings_.end()) {
        settings.securitySettings = it->second;
    }
    if (const auto it = advancedSettings_.find(ns->second->advanced); it != advancedSettings_.end()) {
        settings.advancedSettings = it->second;
    }
    if (const auto it = connectionSettings_.find(ns->second->connection); it != connectionSettings_.end()) {
        settings.connectionSettings = it->second;
    }
    return settings;
}

std::size_t MultiConnectionConfiguration::namespace_count() const
{
    std::shared_lock guard(lock_);
    return namespaceNames_.size();
}

std::string MultiConnectionConfiguration::namespace_name(std::size_t index) const
{
    std::shared_lock guard(lock_);
    // An index past the end gives an empty string, which walkers skip just like an entry that did
    // not parse.
    return index < namespaceNames_.size() ? namespaceNames_[index] : std::string();
}

std::vector<std::string> MultiConnectionConfiguration::namespace_names() const
{
    std::shared_lock guard(lock_);
    std::vector<std::string> names;
    for (const std::string& name : namespaceNames_) {
        if (!name.empty()) {
            names.push_back(name);
        }
    }
    return names;
}

namespace {

// On a miss this returns a default-constructed mapped_type, which is a null shared_ptr for each
// map used here.
template <class Map>
typename Map::mapped_type find_record(const Map& map, const std::string& name)
{
    const auto it = map.find(name);
    return it != map.end() ? it->second : typename Map::mapped_type();
}

} // namespace

std::shared_ptr<const UaHmiNamespace> MultiConnectionConfiguration::find_namespace(const std::string& name) const
{
    std::shared_lock guard(lock_);
    return find_record(namespaces_, name);
}

std::shared_ptr<SecuritySettings> MultiConnectionConfiguration::find_security_settings(const std::string& name) const
{
    std::shared_lock guard(lock_);
    return find_record(securitySettings_, name);
}

std::shared_ptr<const AdvancedSettings>
MultiConnectionConfiguration::find_advanced_settings(const std::string& name) const
{
    std::shared_lock guard(lock_);
    return find_record(advancedSettings_, name);
}

std::shared_ptr<const ConnectionSettings>
MultiConnectionConfiguration::find_connection_settings(const std::string& name) const
{
    std::shared_lock guard(lock_);
    return find_record(connectionSettings_, name);
}

std::vector<std::shared_ptr<const UaHmiNamespace>> MultiConnectionConfiguration::namespace_records() const
{
    std::shared_lock guard(lock_);
    std::vector<std::shared_ptr<const UaHmiNamespace>> records;
    records.reserve(namespaces_.size());
    // The map iterates in name order, unlike namespace_names, which follows section order.
    for (const auto& [name, record] : namespaces_) {
        records.push_back(record);
    }
    return records;
}

void MultiConnectionConfiguration::record_connect_status(const std::string& namespaceName, std::uint32_t status)
{
    // Exclusive, because it writes connectStatuses_; the check and the write must happen together
    // so that no status is stored for a namespace being removed.
    std::unique_lock guard(lock_);
    if (namespaces_.contains(namespaceName)) {
        connectStatuses_[namespaceName] = status;
    }
}

std::optional<std::uint32_t> MultiConnectionConfiguration::connect_status(const std::string& namespaceName) const
{
    std::shared_lock guard(lock_);
    const auto it = connectStatuses_.find(namespaceName);
    // nullopt means no status was ever recorded under this name.
    return it != connectStatuses_.end() ? std::optional<std::uint32_t>(it->second) : std::nullopt;
}

} // namespace ZuvoOpcUa

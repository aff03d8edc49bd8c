#include "connections/config/MultiConnectionConfiguration.h"

#include <mutex>

namespace ZuvoOpcUa {

MultiConnectionConfiguration::MultiConnectionConfiguration(ZuvoSrv::IZuvoSrvExtHost* hostObject) : host(hostObject) {}

MultiConnectionConfiguration::~MultiConnectionConfiguration() = default;

NamespaceSettings MultiConnectionConfiguration::get_settings(const std::string& namespaceName) const
{
    std::shared_lock guard(lock);
    NamespaceSettings settings;
    const auto ns = namespaces.find(namespaceName);
    if (ns == namespaces.end() || ns->second->name.empty()) {
        return settings;
    }
    settings.hmiNamespace = ns->second;
    if (const auto it = securitySettings.find(ns->second->security); it != securitySettings.end()) {
        settings.securitySettings = it->second;
    }
    if (const auto it = advancedSettings.find(ns->second->advanced); it != advancedSettings.end()) {
        settings.advancedSettings = it->second;
    }
    if (const auto it = connectionSettings.find(ns->second->connection); it != connectionSettings.end()) {
        settings.connectionSettings = it->second;
    }
    return settings;
}

std::size_t MultiConnectionConfiguration::namespace_count() const
{
    std::shared_lock guard(lock);
    return namespaceNames.size();
}

std::string MultiConnectionConfiguration::namespace_name(std::size_t index) const
{
    std::shared_lock guard(lock);
    return index < namespaceNames.size() ? namespaceNames[index] : std::string();
}

std::vector<std::string> MultiConnectionConfiguration::namespace_names() const
{
    std::shared_lock guard(lock);
    std::vector<std::string> names;
    for (const std::string& name : namespaceNames) {
        if (!name.empty()) {
            names.push_back(name);
        }
    }
    return names;
}

namespace {

template <class Map>
typename Map::mapped_type find_record(const Map& map, const std::string& name)
{
    const auto it = map.find(name);
    return it != map.end() ? it->second : typename Map::mapped_type();
}

} // namespace

std::shared_ptr<const UaHmiNamespace> MultiConnectionConfiguration::find_namespace(const std::string& name) const
{
    std::shared_lock guard(lock);
    return find_record(namespaces, name);
}

std::shared_ptr<SecuritySettings> MultiConnectionConfiguration::find_security_settings(const std::string& name) const
{
    std::shared_lock guard(lock);
    return find_record(securitySettings, name);
}

std::shared_ptr<const AdvancedSettings>
MultiConnectionConfiguration::find_advanced_settings(const std::string& name) const
{
    std::shared_lock guard(lock);
    return find_record(advancedSettings, name);
}

std::shared_ptr<const ConnectionSettings>
MultiConnectionConfiguration::find_connection_settings(const std::string& name) const
{
    std::shared_lock guard(lock);
    return find_record(connectionSettings, name);
}

std::vector<std::shared_ptr<const UaHmiNamespace>> MultiConnectionConfiguration::namespace_records() const
{
    std::shared_lock guard(lock);
    std::vector<std::shared_ptr<const UaHmiNamespace>> records;
    records.reserve(namespaces.size());
    for (const auto& [name, record] : namespaces) {
        records.push_back(record);
    }
    return records;
}

void MultiConnectionConfiguration::record_connect_status(const std::string& namespaceName, std::uint32_t status)
{
    std::unique_lock guard(lock);
    if (namespaces.contains(namespaceName)) {
        connectStatuses[namespaceName] = status;
    }
}

std::optional<std::uint32_t> MultiConnectionConfiguration::connect_status(const std::string& namespaceName) const
{
    std::shared_lock guard(lock);
    const auto it = connectStatuses.find(namespaceName);
    return it != connectStatuses.end() ? std::optional<std::uint32_t>(it->second) : std::nullopt;
}

} // namespace ZuvoOpcUa

/*
 * Keeps one user-symbol manager for each runtime name behind a single mutex. get_or_create returns
 * the registered manager, or has the installed factory make one while the mutex is held and
 * registers it only when one is returned. find, erase and names only read or remove entries.
 */
#include "device/symbols/provider/UserSymbolRegistry.h"

namespace ZuvoOxa {

void UserSymbolRegistry::set_factory(Factory factory)
{
    std::lock_guard guard(mutex_);
    factory_ = std::move(factory);
}

std::shared_ptr<UserSymbolManager> UserSymbolRegistry::get_or_create(const std::string& runtimeName)
{
    std::lock_guard guard(mutex_);
    if (const auto it = managers_.find(runtimeName); it != managers_.end()) {
        return it->second;
    }
    // Without a factory, nothing is made or registered, and the next call asks again.
    if (!factory_) {
        return nullptr;
    }
    std::shared_ptr<UserSymbolManager> manager = factory_(provider_, runtimeName);
    if (manager) {
        managers_.emplace(runtimeName, manager);
    }
    return manager;
}

std::shared_ptr<UserSymbolManager> UserSymbolRegistry::find(const std::string& runtimeName) const
{
    std::lock_guard guard(mutex_);
    const auto it = managers_.find(runtimeName);
    return it == managers_.end() ? nullptr : it->second;
}

bool UserSymbolRegistry::erase(const std::string& runtimeName)
{
    // Declared before the guard, so the removed manager is destroyed after the mutex is released,
    // not while it is held.
    std::shared_ptr<UserSymbolManager> released;
    std::lock_guard guard(mutex_);
    const auto it = managers_.find(runtimeName);
    if (it == managers_.end()) {
        return false;
    }
    released = std::move(it->second);
    managers_.erase(it);
    return true;
}

std::vector<std::string> UserSymbolRegistry::names() const
{
    std::lock_guard guard(mutex_);
    std::vector<std::string> result;
    for (const auto& [name, manager] : managers_) {
        result.push_back(name);
    }
    return result;
}

} // namespace ZuvoOxa

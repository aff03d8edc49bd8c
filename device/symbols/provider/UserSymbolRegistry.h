// UserSymbolRegistry: the user-symbol manager of each runtime name, created on first request.
// The manager class lives above this library (device/values); it is created through a factory
// that its owner installs, so nothing here depends on it. Guarded by its own mutex, which is
// held while a manager is constructed.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ZuvoOxa {

class OxaSymbolProvider;
class UserSymbolManager;

class UserSymbolRegistry {
public:
    using Factory =
        std::function<std::shared_ptr<UserSymbolManager>(OxaSymbolProvider& provider, const std::string& runtimeName)>;

    explicit UserSymbolRegistry(OxaSymbolProvider& provider) : provider_(provider) {}
    UserSymbolRegistry(const UserSymbolRegistry&) = delete;
    UserSymbolRegistry& operator=(const UserSymbolRegistry&) = delete;

    // Replaces the factory; managers made before stay registered.
    void set_factory(Factory factory);
    // The registered manager of the runtime name, or a new one made by the factory and
    // registered. None when no factory is installed or it made none.
    std::shared_ptr<UserSymbolManager> get_or_create(const std::string& runtimeName);
    // The registered manager, or none (nothing is created).
    std::shared_ptr<UserSymbolManager> find(const std::string& runtimeName) const;
    bool erase(const std::string& runtimeName);
    std::vector<std::string> names() const;

private:
    OxaSymbolProvider& provider_;
    mutable std::mutex mutex_;
    Factory factory_;
    std::unordered_map<std::string, std::shared_ptr<UserSymbolManager>> managers_;
};

} // namespace ZuvoOxa

// UserSymbolManager: the user symbols of one runtime: names defined on the server side with a
// base type (INT, REAL, STRING(20), ...) and a fixed device address, which the device's own
// symbol table does not list. It answers host read and write commands for them in batches (one
// sum write with every write, one sum read with every read and read-back) and describes them as
// a JSON schema. In host symbol paths they appear as "__Manual." + name.
//
// Threads: every operation takes the manager's mutex for its whole run, the two device round
// trips of process_commands included; the provider's and runtime's own locks are taken inside
// it (never the other way round).
#pragma once

#include "device/symbols/errors/OxaError.h"
#include "device/symbols/paths/OxaPath.h"
#include "device/symbols/records/Datatype.h"
#include "device/symbols/runtime/RuntimeConfig.h"
#include "device/symbols/types/BaseTypeTable.h"
#include "host/api/Value.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace ZuvoSrv {
class Command;
}

namespace ZuvoOxa {

class OxaSymbolProvider;

struct UserSymbolDefinition {
    UnqualifiedOxaPath name;
    std::string typeName;
    std::int32_t indexGroup = 0;
    std::int32_t indexOffset = 0;
    // Writes are refused; the schema says "readOnly".
    bool readOnly = false;
};

class UserSymbolManager {
public:
    using Commands = std::map<ZuvoSrv::Command*, UnqualifiedOxaPath>;
    using Definitions = std::map<UnqualifiedOxaPath, UserSymbolDefinition, OxaPathLess>;
    using SchemaDefinitions = std::map<std::string, ZuvoSrv::Value>;

    template <class Key>
    struct Partition {
        std::map<Key, UnqualifiedOxaPath> found;   // with the user symbol's name
        std::map<Key, UnqualifiedOxaPath> unknown; // with the mapping as given
    };

    static constexpr const char* kName = "__Manual";
    // Index groups from here up are the protocol's own services (handles, release, sums):
    // a user symbol addresses ordinary memory only.
    static constexpr std::uint32_t kFirstServiceIndexGroup = 0xF000;
    // Most bytes one batch reads (the answers of every read sub-request together).
    static constexpr std::uint64_t kMaxBatchBytes = 16u << 20;

    // The provider may be null: then only the base-type table gives datatypes.
    explicit UserSymbolManager(OxaSymbolProvider* provider = nullptr);
    UserSymbolManager(const UserSymbolManager& other);
    UserSymbolManager& operator=(const UserSymbolManager& other);
    ~UserSymbolManager() = default;
    void copy_from(const UserSymbolManager& other);

    // Stores (or replaces) a definition. False for a name with ".", "#", "[" or ",", an empty
    // name or type, a type that is no base type, or an index group of the protocol's services.
    bool add(const UnqualifiedOxaPath& name, std::string typeName, std::int32_t indexGroup, std::int32_t indexOffset,
             bool readOnly = false);
    // A copy, or an empty definition (index group and offset 0) for an unknown name.
    UserSymbolDefinition get(const UnqualifiedOxaPath& name) const;
    bool contains(const UnqualifiedOxaPath& name) const;
    void remove(const UnqualifiedOxaPath& name);
    bool is_empty() const;
    DatatypePtr get_datatype(const std::string& typeName);
    static std::string normalize_type_name(const std::string& typeName);
    const std::string& name() const { return name_; }

    // The mapping without a leading "__Manual."; any other text as it is.
    UnqualifiedOxaPath name_from_mapping(const UnqualifiedOxaPath& mapping) const;
    template <class Key>
    Partition<Key> partition_mappings(const std::map<Key, UnqualifiedOxaPath>& mappings) const;

    // The schema definitions of the user symbols; root gets the runtime's entry referring to
    // them. Empty (root untouched) without definitions. Never throws.
    std::shared_ptr<SchemaDefinitions> schema(const RuntimeConfigPtr& runtime, ZuvoSrv::Value& root);

    // Reads (and writes first, where a command has a write value) the user symbols of the
    // commands on the device port: one sum write and one sum read for the whole batch. Every
    // command ends with either a read value or an error; the result is the failure of a whole
    // request, if any.
    OxaError process_commands(const Commands& commands, const RuntimeConfigPtr& runtime, std::int32_t port);

private:
    struct Pending;
    struct Batch;

    void prepare_access(const Commands& commands, const RuntimeConfigPtr& runtime, Batch& batch);
    OxaError access_device(const RuntimeConfigPtr& runtime, std::int32_t port, Batch& batch);
    void finish_access(const RuntimeConfigPtr& runtime, Batch& batch);
    // A whole request failed (the sum write when inWrite): every command that sent a
    // sub-request gets the error, and none is read.
    void fail_pending(Batch& batch, std::uint32_t code, bool inWrite);
    DatatypePtr command_datatype(const RuntimeConfigPtr& runtime, const std::string& typeName);
    bool contains_locked(const UnqualifiedOxaPath& name) const;

    mutable std::mutex mutex_;
    std::string name_ = kName;
    Definitions definitions_;
    OxaSymbolProvider* provider_ = nullptr;
    BaseTypeTable baseTypes_;
};

template <class Key>
UserSymbolManager::Partition<Key>
UserSymbolManager::partition_mappings(const std::map<Key, UnqualifiedOxaPath>& mappings) const
{
    Partition<Key> result;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [key, mapping] : mappings) {
        UnqualifiedOxaPath name = name_from_mapping(mapping);
        if (contains_locked(name)) {
            result.found.emplace(key, std::move(name));
        } else {
            result.unknown.emplace(key, mapping);
        }
    }
    return result;
}

// Makes the provider's user-symbol registry create managers of this class.
void install_user_symbol_managers(OxaSymbolProvider& provider);

} // namespace ZuvoOxa

// RuntimeConfig: the state kept for one PLC runtime: settings, protocol-support flags and code
// page (SumSupport), symbol and datatype tables with their snapshots, the five path sets, the
// resolved-path cache and the locks.
//
// Locks: each table has its own mutex; the path sets share pathSetMutex; settings and
// instanceId are guarded by settingsMutex. Order: snapshotDatatypes before datatypes,
// snapshotSymbols before symbols, symbols before datatypes before pathSetMutex before
// settingsMutex. The atomics are read without a lock. Copies share the three mutex holders.
#pragma once

#include "device/symbols/errors/OxaError.h"
#include "device/symbols/runtime/ResolvedPathCache.h"
#include "device/symbols/runtime/RuntimeSettings.h"
#include "device/symbols/runtime/RuntimeTables.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace ZuvoOxa {

constexpr std::int32_t kUtf8CodePage = 65001;

struct SumSupport {
    SumSupport() = default;
    SumSupport(const SumSupport& other);
    SumSupport& operator=(const SumSupport& other);

    std::atomic<std::int32_t> codePage{0};
    std::atomic<bool> sumSupported{true};
    std::atomic<bool> readWriteByHandleSupported{true};
};

constexpr const char* kPlaceholderDatatypeName = "2a3927f6-d75a-4fe0-a2e0-b95a4d59ca60";

class RuntimeConfig : public SumSupport {
public:
    RuntimeConfig();
    explicit RuntimeConfig(const std::string& name);
    // Copies the support flags, code page, pinned, registerFlag, counter and instanceId and
    // shares the mutexes; tables, path sets, cache and settings start empty.
    RuntimeConfig(const RuntimeConfig& other);
    RuntimeConfig& operator=(const RuntimeConfig& other);

    RuntimeSettings settings() const;
    void set_settings(const RuntimeSettings& settings);
    void set_state_bits();
    std::string instance_id() const;
    void set_instance_id(const std::string& id);

    bool is_hidden(const SanitizedUniqueOxaPath& path) const;
    bool is_hidden(const UniqueOxaPath& path) const { return is_hidden(SanitizedUniqueOxaPath(path)); }
    bool shows_recursively(const SanitizedUniqueOxaPath& path) const;
    bool shows_recursively(const UniqueOxaPath& path) const { return shows_recursively(SanitizedUniqueOxaPath(path)); }
    bool is_read_only(const SanitizedUniqueOxaPath& path) const;
    bool is_read_only(const UniqueOxaPath& path) const { return is_read_only(SanitizedUniqueOxaPath(path)); }
    bool in_indirect_set(const SanitizedUniqueOxaPath& path) const;
    bool in_indirect_set(const UniqueOxaPath& path) const { return in_indirect_set(SanitizedUniqueOxaPath(path)); }

    bool has_valid_symbol(const UniqueOxaPath& path) const;
    SymbolInfoPtr established_symbol(const UniqueOxaPath& path) const;
    // True when no parent path of the path has a record.
    bool is_symbol_valid(const UniqueOxaPath& path, bool lock) const;
    void mark_established_symbols();
    // Under the symbol table's mutex: the handles of the valid records, in table order.
    std::vector<std::uint32_t> handle_list() const;

    DatatypePtr placeholder_datatype(bool lock);
    // Caller holds datatypes.mutex.
    void add_entry_flags(const Datatype& datatype, std::uint32_t bits);
    // Marks the aliases of the datatype table. A cyclic chain of type texts (or a chain of more
    // than 256 unmarked steps) is not followed: the first one met is returned as an error
    // (0x100022) and the rest of the table is still marked.
    OxaError mark_alias_datatypes();

    void snapshot_tables();

    std::atomic<bool> pinned{false};
    SymbolTable symbols;
    DatatypeTable datatypes;
    DatatypeTable snapshotDatatypes;
    SymbolTable snapshotSymbols;
    PathSet showRecursively;
    PathSet hidden;
    PathSet notShown;
    PathSet readOnly;
    PathSet indirect;
    ResolvedPathCache pathCache;
    std::atomic<bool> registerFlag{false};
    std::atomic<std::int64_t> counter{0};

    std::shared_ptr<std::mutex> pathSetMutex;
    std::shared_ptr<std::shared_mutex> upgradeMutex;
    std::shared_ptr<std::mutex> settingsMutex;

private:
    bool mark_alias(const Datatype& datatype, std::vector<std::string>& chain, OxaError& cycle);
    bool covered(const PathSet& set, const SanitizedUniqueOxaPath& path) const;

    std::string instanceId_;
    RuntimeSettings settings_;
};

using RuntimeConfigPtr = std::shared_ptr<RuntimeConfig>;

} // namespace ZuvoOxa

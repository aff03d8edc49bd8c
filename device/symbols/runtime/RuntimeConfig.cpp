/*
 * Per-runtime state lives here: settings and the instance id under settingsMutex, path sets under
 * pathSetMutex, and symbol and datatype tables that carry their own mutexes. Copies share the
 * mutex pointers, so a copy and its source lock the same mutexes. The code also derives per-entry
 * marks: symbols with no prefix present in the table are marked established, and datatypes are
 * classified as aliases by a recursive walk over type texts.
 */
#include "device/symbols/runtime/RuntimeConfig.h"

#include "support/random/RandomEngine.h"

#include <algorithm>

namespace ZuvoOxa {

namespace {
// Bounds the recursion over device data; real alias chains are a few steps long.
constexpr std::size_t kMaxAliasChain = 256;
} // namespace

// Atomics cannot be copied, so each value is loaded on its own; the three copied values are not
// one atomic snapshot.
SumSupport::SumSupport(const SumSupport& other)
    : codePage(other.codePage.load()), sumSupported(other.sumSupported.load()),
      readWriteByHandleSupported(other.readWriteByHandleSupported.load())
{
}

SumSupport& SumSupport::operator=(const SumSupport& other)
{
    codePage.exchange(other.codePage.load());
    sumSupported.exchange(other.sumSupported.load());
    readWriteByHandleSupported.exchange(other.readWriteByHandleSupported.load());
    return *this;
}

RuntimeConfig::RuntimeConfig() : RuntimeConfig(std::string()) {}

// Each constructed runtime gets fresh mutexes and a random instance id.
RuntimeConfig::RuntimeConfig(const std::string& name)
    : pathSetMutex(std::make_shared<std::mutex>()), upgradeMutex(std::make_shared<std::shared_mutex>()),
      settingsMutex(std::make_shared<std::mutex>()), instanceId_(ZuvoSrv::random_uuid_text())
{
    settings_.name = name;
}

RuntimeConfig::RuntimeConfig(const RuntimeConfig& other)
    : SumSupport(other), pinned(other.pinned.load()), registerFlag(other.registerFlag.load()),
      counter(other.counter.load()), pathSetMutex(other.pathSetMutex), upgradeMutex(other.upgradeMutex),
      settingsMutex(other.settingsMutex), instanceId_(other.instance_id())
{
}

RuntimeConfig& RuntimeConfig::operator=(const RuntimeConfig& other)
{
    if (this == &other) {
        return *this;
    }
    SumSupport::operator=(other);
    pinned.exchange(other.pinned.load());
    registerFlag.exchange(other.registerFlag.load());
    counter.exchange(other.counter.load());
    // The id is read before the lock is taken because instance_id() locks the same mutex once it
    // is shared, and std::mutex cannot be locked twice by one thread.
    const std::string otherId = other.instance_id();
    pathSetMutex = other.pathSetMutex;
    upgradeMutex = other.upgradeMutex;
    settingsMutex = other.settingsMutex;
    std::lock_guard guard(*settingsMutex);
    instanceId_ = otherId;
    return *this;
}

RuntimeSettings RuntimeConfig::settings() const
{
    std::lock_guard guard(*settingsMutex);
    return settings_;
}

void RuntimeConfig::set_settings(const RuntimeSettings& settings)
{
    std::lock_guard guard(*settingsMutex);
    settings_ = settings;
}

void RuntimeConfig::set_state_bits()
{
    std::lock_guard guard(*settingsMutex);
    // Setting StateBit0 and clearing NamedByRegistry happen under one lock, so no reader sees only
    // half of the change.
    settings_.flags = (settings_.flags | RuntimeFlag::StateBit0) & ~RuntimeFlag::NamedByRegistry;
}

std::string RuntimeConfig::instance_id() const
{
    std::lock_guard guard(*settingsMutex);
    return instanceId_;
}

void RuntimeConfig::set_instance_id(const std::string& id)
{
    std::lock_guard guard(*settingsMutex);
    instanceId_ = id;
}

bool RuntimeConfig::covered(const PathSet& set, const SanitizedUniqueOxaPath& path) const
{
    std::lock_guard guard(*pathSetMutex);
    return set.contains_prefix(path);
}

// pathSetMutex stays held while settings() takes settingsMutex, so these two mutexes are nested in
// this order. In whitelist mode, paths under notShown are hidden as well.
bool RuntimeConfig::is_hidden(const SanitizedUniqueOxaPath& path) const
{
    std::lock_guard guard(*pathSetMutex);
    if (hidden.contains_prefix(path)) {
        return true;
    }
    return settings().is_whitelist_mode() && notShown.contains_prefix(path);
}

bool RuntimeConfig::shows_recursively(const SanitizedUniqueOxaPath& path) const
{
    return settings().is_whitelist_mode() && covered(showRecursively, path);
}

bool RuntimeConfig::is_read_only(const SanitizedUniqueOxaPath& path) const { return covered(readOnly, path); }

bool RuntimeConfig::in_indirect_set(const SanitizedUniqueOxaPath& path) const { return covered(indirect, path); }

bool RuntimeConfig::has_valid_symbol(const UniqueOxaPath& path) const
{
    const SymbolInfoPtr record = symbols.find(path, true);
    return record && record->status == SymbolStatusValid;
}

SymbolInfoPtr RuntimeConfig::established_symbol(const UniqueOxaPath& path) const
{
    const SymbolInfoPtr record = symbols.find(path, true);
    return record && record->established ? record : nullptr;
}

// Returns false when any proper prefix ending before a separator is itself a symbol. For
// "MAIN.a[1]", the separators at positions 4 and 6 are visited; ']' is not in the separator set. A
// separator in the last position is skipped.
bool RuntimeConfig::is_symbol_valid(const UniqueOxaPath& path, bool lock) const
{
    const std::string& text = path.str();
    constexpr const char* kSeparators = ".[,#";
    std::size_t pos = text.empty() ? std::string::npos : text.find_first_of(kSeparators, 1);
    while (pos != std::string::npos && pos + 1 < text.size()) {
        if (symbols.find(UniqueOxaPath::from_path(path, pos), lock)) {
            return false;
        }
        pos = text.find_first_of(kSeparators, pos + 1);
    }
    return true;
}

// symbols.mutex is already held, so the lookups pass lock=false. Each key comes from the table
// under that same lock, so its record is present. The record is copied and replaced rather than
// changed in place.
void RuntimeConfig::mark_established_symbols()
{
    std::lock_guard guard(symbols.mutex);
    for (const UniqueOxaPath& key : symbols.keys()) {
        if (!is_symbol_valid(key, false)) {
            continue;
        }
        auto record = std::make_shared<SymbolInfo>(*symbols.find(key));
        record->established = true;
        symbols.insert_or_assign(key, std::move(record), false);
    }
}

// The placeholder is created on the first call and returned unchanged after that; the lock is
// taken only when requested.
DatatypePtr RuntimeConfig::placeholder_datatype(bool lock)
{
    const auto guard = maybe_lock(datatypes.mutex, lock);
    if (DatatypePtr found = datatypes.find(kPlaceholderDatatypeName)) {
        return found;
    }
    DatatypeEntry entry;
    entry.name = kPlaceholderDatatypeName;
    auto datatype = std::make_shared<const Datatype>(std::move(entry));
    datatypes.insert_or_assign(kPlaceholderDatatypeName, datatype, false);
    return datatype;
}

// Datatype entries are const, so adding flags means building a new entry and replacing the table's
// pointer. AliasChain also zeroes kind and id. The table is written without locking, so the caller
// must hold datatypes.mutex.
void RuntimeConfig::add_entry_flags(const Datatype& datatype, std::uint32_t bits)
{
    DatatypeEntry entry = datatype.to_entry();
    entry.entryFlags = datatype.entryFlags | bits;
    if (entry.entryFlags & EntryFlag::AliasChain) {
        entry.kind = 0;
        entry.id = 0;
    }
    const std::string name = datatype.name;
    datatypes.insert_or_assign(name, std::make_shared<const Datatype>(std::move(entry)), false);
}

// Returns whether d counts as an alias. Vectors, self-named types, indirect types and types whose
// target is missing do not count. The target decides which alias mark d receives, and a target
// that needs further resolution is walked recursively, with chain holding the names on the current
// path.
bool RuntimeConfig::mark_alias(const Datatype& d, std::vector<std::string>& chain, OxaError& cycle)
{
    const DatatypeProperty p = d.propertyFlags;
    if (p & (PropertyBit::Alias | PropertyBit::AliasChain)) {
        return true;
    }
    if (d.kind == ValueKind::Vector || d.name == d.typeText || (p & PropertyBit::Indirect)) {
        return false;
    }
    const DatatypePtr t = datatypes.find(d.typeText);
    if (!t) {
        return false;
    }
    const bool loops = std::find(chain.begin(), chain.end(), d.name) != chain.end();
    // A repeated name or a chain of 256 steps stops the walk. Only the first such error is kept,
    // naming the datatype where that walk began.
    if (loops || chain.size() >= kMaxAliasChain) {
        if (!cycle.failed()) {
            OxaErrorStream s(HMI_OXA_E_NOT_IMPLEMENTED);
            s << "The alias chain of datatype ";
            s.append_quoted(chain.front());
            s << (loops ? " leads back to itself" : " is too long");
            cycle = s.to_error();
        }
        return false;
    }
    const DatatypeProperty q = t->propertyFlags;
    if (q & (PropertyBit::Alias | PropertyBit::AliasChain)) {
        add_entry_flags(d, EntryFlag::AliasChain);
    } else if (t->kind != ValueKind::Vector && d.takes_enum_values_from(*t)) {
        add_entry_flags(d, EntryFlag::AliasEnum);
    } else if (t->kind != ValueKind::Vector && d.takes_subitems_from(*t)) {
        add_entry_flags(d, EntryFlag::AliasStruct);
    } else if (q & PropertyBit::PointerOrReference) {
        add_entry_flags(d, EntryFlag::AliasPointer);
    } else {
        // A type with no array dimensions whose target has dimensions is marked as a chain.
        if (d.array.dimensions.empty() && !t->array.dimensions.empty()) {
            add_entry_flags(d, EntryFlag::AliasChain);
        }
        chain.push_back(d.name);
        const bool targetIsAlias = mark_alias(*t, chain, cycle);
        chain.pop_back();
        if (targetIsAlias) {
            add_entry_flags(d, EntryFlag::AliasChain);
        }
    }
    return true;
}

OxaError RuntimeConfig::mark_alias_datatypes()
{
    std::lock_guard guard(datatypes.mutex);
    OxaError cycle;
    // Each datatype starts its own walk with an empty chain. A cycle stops only its own walk, and
    // the first cycle found is returned.
    for (const std::string& name : datatypes.names()) {
        const DatatypePtr d = datatypes.find(name);
        if (!d) {
            continue;
        }
        std::vector<std::string> chain;
        mark_alias(*d, chain, cycle);
    }
    return cycle;
}

// Only handles of valid records are collected, in the map's key order.
std::vector<std::uint32_t> RuntimeConfig::handle_list() const
{
    std::lock_guard guard(symbols.mutex);
    std::vector<std::uint32_t> handles;
    for (const auto& [path, record] : symbols.map) {
        if (record && record->is_valid()) {
            handles.push_back(record->handle);
        }
    }
    return handles;
}

// Each pair is locked snapshot first, then live table. The two copies are taken one after the
// other, so they need not reflect the same instant.
void RuntimeConfig::snapshot_tables()
{
    {
        std::scoped_lock lock(snapshotDatatypes.mutex);
        std::lock_guard inner(datatypes.mutex);
        snapshotDatatypes.map = datatypes.map;
    }
    {
        std::lock_guard lock(snapshotSymbols.mutex);
        std::lock_guard inner(symbols.mutex);
        snapshotSymbols.map = symbols.map;
    }
}

} // namespace ZuvoOxa

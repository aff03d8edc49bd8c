// The provider's registries, settings and table operations.
#include "device/symbols/provider/OxaSymbolProvider.h"

namespace ZuvoOxa {

// The user-symbol registry is given a reference to this provider. It is built before
// runtimesMutex_ and runtimes_, which are declared after it.
OxaSymbolProvider::OxaSymbolProvider() : userSymbols_(*this) {}

OxaSymbolProvider::~OxaSymbolProvider() = default;

// ---- Runtime registry ----

RuntimeConfigPtr OxaSymbolProvider::get_runtime(const std::string& name, bool pinned)
{
    // The cache limit is read before runtimesMutex_ is taken. That way settingsMutex_ is never
    // held inside runtimesMutex_ here, and set_path_cache_limit takes the two mutexes one after
    // the other.
    const std::uint64_t cacheLimit = path_cache_limit();
    std::lock_guard guard(runtimesMutex_);
    if (const auto it = runtimes_.find(name); it != runtimes_.end()) {
        RuntimeSettings settings = it->second->settings();
        // A runtime whose settings carry another name takes the key as its name. For example, a
        // runtime stored under "A" whose settings say "B" gets the name "A" and the
        // NamedByRegistry flag. The pinned argument has no effect on an existing runtime.
        if (settings.name != name) {
            settings.name = name;
            settings.flags |= RuntimeFlag::NamedByRegistry;
            it->second->set_settings(settings);
        }
        return it->second;
    }
    // The runtime is made and inserted under the registry lock. Two callers asking for the same
    // missing name therefore get the same object.
    auto runtime = std::make_shared<RuntimeConfig>(name);
    runtime->pathCache.set_limit(cacheLimit);
    if (pinned) {
        runtime->pinned.exchange(true);
    }
    runtimes_.emplace(name, runtime);
    return runtime;
}

RegisteredRuntime OxaSymbolProvider::register_runtime(const RuntimeConfigPtr& current, bool copyInstanceId, bool flag)
{
    RegisteredRuntime result;
    // A null runtime gives an empty result: no handles and a null runtime.
    if (!current) {
        return result;
    }
    const RuntimeSettings settings = current->settings();
    // The new runtime is complete before anyone can take it from the registry.
    auto fresh = std::make_shared<RuntimeConfig>(RuntimeConfig());
    fresh->set_settings(settings);
    fresh->registerFlag.exchange(flag);
    fresh->pathCache.set_limit(path_cache_limit());
    // Without copyInstanceId the fresh runtime keeps its default instance id. An
    // unregister_runtime that read the old runtime's id then no longer matches the entry, so it
    // leaves the replacement in place.
    if (copyInstanceId) {
        fresh->set_instance_id(current->instance_id());
    }
    {
        std::lock_guard guard(runtimesMutex_);
        // The entry is keyed by the settings name. Holders of current keep the old object alive,
        // but it is no longer reachable through the registry.
        runtimes_.erase(settings.name);
        runtimes_.emplace(settings.name, fresh);
    }
    // The handles are read from the replaced runtime after the swap, outside the lock.
    result.handles = current->handle_list();
    result.runtime = std::move(fresh);
    return result;
}

UnregisteredRuntime OxaSymbolProvider::unregister_runtime(const std::string& name, bool force)
{
    // get_runtime makes an unpinned runtime for a missing name, so the runtime here is never null.
    // A runtime made this way matches its own id and is erased again below.
    const RuntimeConfigPtr runtime = get_runtime(name, false);
    UnregisteredRuntime result{runtime->handle_list(), runtime->settings()};
    // The id is captured before the lock is taken. If another thread replaces the entry in
    // between, the ids differ and the replacement stays.
    const std::string instanceId = runtime->instance_id();
    std::lock_guard guard(runtimesMutex_);
    const auto it = runtimes_.find(name);
    // A pinned runtime stays unless force is set. An entry already gone is simply skipped, and the
    // result is returned either way.
    if (it != runtimes_.end() && (!it->second->pinned.load() || force) && it->second->instance_id() == instanceId) {
        runtimes_.erase(it);
    }
    return result;
}

// Unlike unregister_runtime, this checks neither the pin nor the instance id.
bool OxaSymbolProvider::erase_runtime(const std::string& name)
{
    std::lock_guard guard(runtimesMutex_);
    return runtimes_.erase(name) > 0;
}

std::vector<std::string> OxaSymbolProvider::runtime_names() const
{
    std::lock_guard guard(runtimesMutex_);
    std::vector<std::string> names;
    names.reserve(runtimes_.size());
    for (const auto& [name, runtime] : runtimes_) {
        names.push_back(name);
    }
    return names;
}

std::optional<std::string> OxaSymbolProvider::first_runtime_name() const
{
    std::lock_guard guard(runtimesMutex_);
    if (runtimes_.empty()) {
        return std::nullopt;
    }
    // runtimes_ is an unordered_map, so "first" follows its iteration order, not insertion order
    // or name order.
    return runtimes_.begin()->first;
}

std::uint64_t OxaSymbolProvider::datatype_count(const std::string& name)
{
    // An unknown name registers a fresh runtime, whose table size is counted.
    const RuntimeConfigPtr runtime = get_runtime(name, false);
    std::lock_guard guard(runtime->datatypes.mutex);
    return runtime->datatypes.size();
}

// ---- Settings ----

ZuvoSrv::Timespan OxaSymbolProvider::timespan_a() const
{
    std::lock_guard guard(settingsMutex_);
    return timespanA_;
}
void OxaSymbolProvider::set_timespan_a(ZuvoSrv::Timespan value)
{
    std::lock_guard guard(settingsMutex_);
    timespanA_ = value;
}
ZuvoSrv::Timespan OxaSymbolProvider::timespan_b() const
{
    std::lock_guard guard(settingsMutex_);
    return timespanB_;
}
void OxaSymbolProvider::set_timespan_b(ZuvoSrv::Timespan value)
{
    std::lock_guard guard(settingsMutex_);
    timespanB_ = value;
}
ZuvoSrv::Timespan OxaSymbolProvider::timespan_c() const
{
    std::lock_guard guard(settingsMutex_);
    return timespanC_;
}
void OxaSymbolProvider::set_timespan_c(ZuvoSrv::Timespan value)
{
    std::lock_guard guard(settingsMutex_);
    timespanC_ = value;
}

void OxaSymbolProvider::set_listed_attribute_names(std::unordered_set<std::string> names)
{
    std::lock_guard guard(settingsMutex_);
    listedAttributeNames_ = std::move(names);
}

bool OxaSymbolProvider::is_listed_attribute(const std::string& name) const
{
    std::lock_guard guard(settingsMutex_);
    return listedAttributeNames_.count(name) > 0;
}

void OxaSymbolProvider::set_number_set(std::unordered_set<std::uint16_t> numbers)
{
    std::lock_guard guard(settingsMutex_);
    numberSet_ = std::move(numbers);
}

bool OxaSymbolProvider::contains_number(std::uint16_t number) const
{
    std::lock_guard guard(settingsMutex_);
    return numberSet_.count(number) > 0;
}

void OxaSymbolProvider::set_path_cache_limit(std::uint64_t limit)
{
    {
        std::lock_guard guard(settingsMutex_);
        pathCacheLimit_ = limit;
    }
    // The new limit is stored first and only then applied to the registered runtimes. The two
    // mutexes are never held together.
    std::lock_guard guard(runtimesMutex_);
    for (const auto& [name, runtime] : runtimes_) {
        runtime->pathCache.set_limit(limit);
    }
}

std::uint64_t OxaSymbolProvider::path_cache_limit() const
{
    std::lock_guard guard(settingsMutex_);
    return pathCacheLimit_;
}

// ---- Table operations ----

SymbolInfoPtr OxaSymbolProvider::find_symbol(RuntimeConfig& runtime, const UniqueOxaPath& path, bool lock)
{
    return runtime.symbols.find(path, lock);
}

SymbolInfoPtr OxaSymbolProvider::find_or_create_symbol(RuntimeConfig& runtime, const UniqueOxaPath& path, bool lock,
                                                       bool replace)
{
    // One guard spans the erase and the creation, so a replace cannot interleave with another
    // caller's lookup. find_or_create gets false because the guard, when wanted, is already held.
    const auto guard = maybe_lock(runtime.symbols.mutex, lock);
    if (replace) {
        runtime.symbols.map.erase(path);
    }
    return runtime.symbols.find_or_create(path, false);
}

void OxaSymbolProvider::insert_or_assign_symbol(RuntimeConfig& runtime, const UniqueOxaPath& path,
                                                const SymbolInfo& record, bool lock)
{
    // The record is copied into a new immutable shared object. Holders of the previous pointer
    // keep the old record.
    runtime.symbols.insert_or_assign(path, std::make_shared<const SymbolInfo>(record), lock);
}

bool OxaSymbolProvider::erase_symbol(RuntimeConfig& runtime, const UniqueOxaPath& path, bool lock)
{
    return runtime.symbols.erase(path, lock);
}

DatatypePtr OxaSymbolProvider::find_datatype(RuntimeConfig& runtime, const std::string& name, bool lock)
{
    return runtime.datatypes.find(name, lock);
}

DatatypePtr OxaSymbolProvider::find_or_create_datatype(RuntimeConfig& runtime, const std::string& name, bool lock)
{
    const auto guard = maybe_lock(runtime.datatypes.mutex, lock);
    // The lookup and the insert share one guard, so two locked callers cannot both insert. The new
    // entry is an empty DatatypeEntry with no name, and insert's first member is the stored
    // pointer.
    if (DatatypePtr found = runtime.datatypes.find(name)) {
        return found;
    }
    return runtime.datatypes.insert(name, std::make_shared<const Datatype>(DatatypeEntry{})).first;
}

void OxaSymbolProvider::insert_or_assign_datatype(RuntimeConfig& runtime, const std::string& name, DatatypePtr datatype,
                                                  bool lock)
{
    runtime.datatypes.insert_or_assign(name, std::move(datatype), lock);
}

DatatypePtr OxaSymbolProvider::insert_or_assign_datatype(RuntimeConfig& runtime, DatatypeEntry entry, bool lock)
{
    // The name is copied before the entry is moved into the datatype.
    const std::string name = entry.name;
    auto datatype = std::make_shared<const Datatype>(std::move(entry));
    runtime.datatypes.insert_or_assign(name, datatype, lock);
    return datatype;
}

bool OxaSymbolProvider::erase_datatype(RuntimeConfig& runtime, const std::string& name, bool lock)
{
    const auto guard = maybe_lock(runtime.datatypes.mutex, lock);
    // Erases from the map directly and reports whether an entry was there.
    return runtime.datatypes.map.erase(name) > 0;
}

bool OxaSymbolProvider::contains_datatype(RuntimeConfig& runtime, const std::string& name, bool lock)
{
    const auto guard = maybe_lock(runtime.datatypes.mutex, lock);
    return runtime.datatypes.map.count(name) > 0;
}

std::vector<std::string> OxaSymbolProvider::datatype_names(RuntimeConfig& runtime, bool lock)
{
    const auto guard = maybe_lock(runtime.datatypes.mutex, lock);
    // The names are taken while the guard is held, so with lock true they match one state of the
    // table.
    return runtime.datatypes.names();
}

} // namespace ZuvoOxa

// OxaSymbolProvider: the library's service object for symbol and datatype information. It owns
// the registry of device runtimes (RuntimeConfig per runtime name) and of user-symbol managers,
// and offers the operations on a runtime's tables: datatype lookup with the read-only and
// show-recursively variants, completion of datatypes after an upload, the refresh of the path
// sets, the symbol upload over the device protocol and the resolution of symbol paths.
//
// Threads: shared by every thread of its user; it starts none. Locks: settingsMutex_ guards the
// settings fields, runtimesMutex_ the runtime registry (held while a missing runtime is made),
// the user-symbol registry has its own. The tables of a runtime have their own mutexes (order:
// symbols, datatypes, path sets, settings; a user-symbol manager's mutex before all of them).
// Operations that take `lock` use the table's mutex only when it is true (the caller holds it
// otherwise). Records and datatypes are never changed in place: a change is a new shared
// object that replaces the table entry. Failures are OxaError values; nothing throws.
#pragma once

#include "device/symbols/errors/OxaError.h"
#include "device/symbols/paths/OxaPath.h"
#include "device/symbols/provider/ResolutionResults.h"
#include "device/symbols/provider/UserSymbolRegistry.h"
#include "device/symbols/records/Datatype.h"
#include "device/symbols/records/SymbolInfo.h"
#include "device/symbols/runtime/ResolvedPathCache.h"
#include "device/symbols/runtime/RuntimeConfig.h"
#include "device/symbols/upload/OxaSymbolEntry.h"
#include "device/symbols/upload/SymbolInfoRequest.h"
#include "host/api/Time.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace ZuvoOxa {

// flags of get_datatype.
namespace DatatypeLookup {
constexpr std::uint32_t Create = 0x1; // store an empty datatype for a name the table lacks
constexpr std::uint32_t Lock = 0x2;   // take the datatype table's mutex
constexpr std::uint32_t CreateAndLock = Create | Lock;
} // namespace DatatypeLookup

// The longest user path resolve_path and resolve_paths take, in bytes: a longer one is refused
// at once (HMI_OXA_E_INVALID_SYMBOL), neither walked nor cached. Real paths are a few hundred
// bytes long; the walk of a path costs more than its length (every step looks its path up).
constexpr std::size_t kMaxUserPathLength = 4096;

// The deepest the refresh walk goes into nested members before it reports the type as too deep.
constexpr std::size_t kRefreshMaxDepth = 64;

// A fetch list: paths with their markers (FetchMarker), kept side by side.
struct FetchList {
    std::vector<UniqueOxaPath> paths;
    std::vector<std::int32_t> markers;

    void add(UniqueOxaPath path, std::int32_t marker)
    {
        paths.push_back(std::move(path));
        markers.push_back(marker);
    }
    bool empty() const { return paths.empty(); }
};

struct RegisteredRuntime {
    std::vector<std::uint32_t> handles; // the valid handles of the replaced runtime
    RuntimeConfigPtr runtime;           // the new, empty runtime
};

struct UnregisteredRuntime {
    std::vector<std::uint32_t> handles;
    RuntimeSettings settings;
};

// A status record offered to the library's users; the library itself does not use it.
struct RuntimeStatusRecord {
    std::uint32_t first = 0xFFFFFFFF;
    std::uint32_t second = 0xFFFFFFFF;
    std::uint64_t number = 0;
    OxaError error;
    std::uint32_t percent = 100;
    bool flag = false;
    std::optional<std::string> optionalText;
    std::string text;
    std::int16_t shortNumber = 0;
    std::string text1;
    std::string text2;
    std::string text3;
    std::string text4;
    ZuvoSrv::Timestamp timestamp;
    std::uint8_t byte = 0;
    std::optional<std::string> optionalText2;
    bool flag2 = false;
    std::uint32_t last = 0;
};

class OxaSymbolProvider {
public:
    OxaSymbolProvider();
    ~OxaSymbolProvider();
    OxaSymbolProvider(const OxaSymbolProvider&) = delete;
    OxaSymbolProvider& operator=(const OxaSymbolProvider&) = delete;

    // ---- Runtime registry (under runtimesMutex_) ----

    // The registered runtime (its settings take the key as name, with flag 0x2, when they carry
    // another), or a new one registered under the name (pinned when asked).
    RuntimeConfigPtr get_runtime(const std::string& name, bool pinned);
    // Replaces the runtime by an empty one with the same settings.
    RegisteredRuntime register_runtime(const RuntimeConfigPtr& current, bool copyInstanceId, bool flag);
    // Removes the runtime unless it is pinned (force removes it anyway) or was replaced meanwhile.
    UnregisteredRuntime unregister_runtime(const std::string& name, bool force);
    bool erase_runtime(const std::string& name);
    std::vector<std::string> runtime_names() const;
    std::optional<std::string> first_runtime_name() const;
    std::uint64_t datatype_count(const std::string& name);

    // ---- User-symbol managers ----
    UserSymbolRegistry& user_symbols() { return userSymbols_; }

    // ---- Settings (under settingsMutex_) ----
    ZuvoSrv::Timespan timespan_a() const;
    void set_timespan_a(ZuvoSrv::Timespan value);
    ZuvoSrv::Timespan timespan_b() const;
    void set_timespan_b(ZuvoSrv::Timespan value);
    ZuvoSrv::Timespan timespan_c() const;
    void set_timespan_c(ZuvoSrv::Timespan value);
    void set_listed_attribute_names(std::unordered_set<std::string> names);
    bool is_listed_attribute(const std::string& name) const;
    void set_number_set(std::unordered_set<std::uint16_t> numbers);
    bool contains_number(std::uint16_t number) const;
    // Most user paths each runtime's resolved-path cache keeps (default 100,000); applied to the
    // registered runtimes and to every runtime made later.
    void set_path_cache_limit(std::uint64_t limit);
    std::uint64_t path_cache_limit() const;

    // ---- Datatypes ----

    // The datatype of typeName as the path sees it: a read-only or shown-recursively path gets
    // a decorated variant (built at each call, never stored). flags: DatatypeLookup. None when
    // missing (without Create) or when the stored record is not a usable datatype of that name.
    DatatypePtr get_datatype(RuntimeConfig& runtime, const SanitizedUniqueOxaPath& path, const std::string& typeName,
                             std::uint32_t flags);
    DatatypePtr get_datatype_by_name(RuntimeConfig& runtime, const std::string& typeName, std::uint32_t flags);
    static std::pair<std::string, DatatypeEntry> make_decorated_datatype(std::uint32_t decoration,
                                                                         const Datatype& datatype);
    // The datatype of typeName (created empty when missing) with the pointer-kind entry flag of
    // its name added.
    DatatypePtr refine_datatype_entry(RuntimeConfig& runtime, const std::string& typeName, bool lock);
    // n + 1 for STRING(n) / STRING[n], 2n + 2 for the wide forms (id 31); none otherwise or for a
    // size that is not a positive number up to 1 MiB.
    static std::optional<std::uint32_t> string_type_size(const std::string& typeText, OxaDatatypeId id);

    // Records the type name of the entry's symbol and makes sure a datatype of that name exists
    // with the entry's id, kind and size. Fails (0x10003C) on a size that does not fit the name.
    OxaError parse_type_string(const UniqueOxaPath& path, const OxaSymbolEntry& entry, RuntimeConfig& runtime,
                               bool lock);

    // ---- Refresh ----

    // After an upload: completes the datatypes, marks the established symbols, marks and
    // completes the aliases. A cyclic alias chain is reported (the rest is still done).
    OxaError finish_refresh(RuntimeConfig& runtime);
    // Ensures the placeholder datatype, then refresh_runtime.
    OxaError refresh(RuntimeConfig& runtime);
    // Rebuilds the five path sets from the attributes of the established symbols. The walk is
    // bounded: a structure that contains itself (directly or through members) is an error,
    // reported with the path where it was met; the sets are still filled for everything else.
    OxaError refresh_runtime(RuntimeConfig& runtime);
    // One step of that walk; the caller holds the symbol and datatype tables' mutexes.
    OxaError refresh_symbols(RuntimeConfig& runtime, const UniqueOxaPath& path, const std::string& typeName,
                             const SymbolAttributes& attributes, bool readOnlyDone, bool showRecursivelyDone,
                             bool notShownDone);

    // ---- Table operations (lock: take the table's mutex) ----
    SymbolInfoPtr find_symbol(RuntimeConfig& runtime, const UniqueOxaPath& path, bool lock);
    // An empty record is stored for a missing path; with replace an existing one gives way.
    SymbolInfoPtr find_or_create_symbol(RuntimeConfig& runtime, const UniqueOxaPath& path, bool lock,
                                        bool replace = false);
    void insert_or_assign_symbol(RuntimeConfig& runtime, const UniqueOxaPath& path, const SymbolInfo& record,
                                 bool lock);
    bool erase_symbol(RuntimeConfig& runtime, const UniqueOxaPath& path, bool lock);
    DatatypePtr find_datatype(RuntimeConfig& runtime, const std::string& name, bool lock);
    DatatypePtr find_or_create_datatype(RuntimeConfig& runtime, const std::string& name, bool lock);
    void insert_or_assign_datatype(RuntimeConfig& runtime, const std::string& name, DatatypePtr datatype, bool lock);
    // Builds the datatype from the entry and stores it under the entry's name.
    DatatypePtr insert_or_assign_datatype(RuntimeConfig& runtime, DatatypeEntry entry, bool lock);
    bool erase_datatype(RuntimeConfig& runtime, const std::string& name, bool lock);
    bool contains_datatype(RuntimeConfig& runtime, const std::string& name, bool lock);
    std::vector<std::string> datatype_names(RuntimeConfig& runtime, bool lock);

    // ---- Symbol upload ----

    // Fetches the handles and entries of the listed symbols (those not known yet) in as few
    // device round trips as the device's sum limits allow, then fetches the methods the device
    // knows only under "#". Fails only when a whole request failed.
    OxaError update_symbols(const RuntimeConfigPtr& runtime, const std::vector<UniqueOxaPath>& paths,
                            std::int32_t port);
    // A first pass and a second pass for the symbols whose answer was unusable.
    OxaError fetch_symbol_infos(const RuntimeConfigPtr& runtime, const FetchList& list, std::int32_t port, bool lock);
    // One sum read-write request for the list (split on 0x70A). Symbols whose answer was unusable
    // are added to retry (with the markers that keep them in their groups) when it is given.
    OxaError fetch_symbol_infos_sum(const RuntimeConfigPtr& runtime, const FetchList& list, std::int32_t port,
                                    bool lock, FetchList* retry);
    OxaError fetch_symbol_infos_split(const RuntimeConfigPtr& runtime, const FetchList& list, std::int32_t port,
                                      bool lock, FetchList* retry);
    // Paths whose name has no lossless form in the code page are refused here (stored as
    // HandleFailed 0x100036) and send nothing.
    static SymbolInfoRequest build_symbol_info_requests(const FetchList& list, std::int32_t codePage,
                                                        SymbolTable& symbols, bool lock);
    // Stores the answer of a sum request; problems of single symbols go into their records.
    OxaError store_symbol_infos(const std::vector<std::uint8_t>& answer, const SymbolInfoRequest& request,
                                RuntimeConfig& runtime, bool lock, FetchList* retry);
    static void store_symbol_attributes(const UniqueOxaPath& path, const OxaSymbolEntry& entry, std::int32_t codePage,
                                        SymbolTable& symbols, bool lock);
    void fetch_missing_symbols(const RuntimeConfigPtr& runtime, std::int32_t port,
                               const std::vector<UniqueOxaPath>& paths);

    // UTF-8 to the device's code page (65001: unchanged; else Windows-1252). None when the text
    // has no lossless form there (a character the code page lacks, invalid UTF-8, a zero byte).
    static std::optional<std::string> to_code_page(std::string_view utf8, std::int32_t codePage);
    // Device text to UTF-8. Under 65001 the text is checked and every invalid sequence becomes
    // U+FFFD; else Windows-1252 is converted.
    static std::string from_code_page(std::string_view text, std::int32_t codePage);

    // ---- Path resolution ----
    SymbolResolution resolve_symbol(RuntimeConfig& runtime, const UniqueOxaPath& path);
    SymbolResolution resolve_symbol_into(RuntimeConfig& runtime, const UniqueOxaPath& path, SymbolAccess& access);
    SymbolAccessResult resolve_symbol_access(RuntimeConfig& runtime, const UniqueOxaPath& path, SymbolAccess& access,
                                             bool store);
    SymbolAccessResult get_symbol_access(RuntimeConfig& runtime, const UniqueOxaPath& path, bool store);
    SymbolAccessResult resolve_access(const SymbolResolution& resolution, RuntimeConfig& runtime,
                                      const UniqueOxaPath& path, SymbolAccess& access, bool store);
    TopLevelMatch find_top_level_symbol(RuntimeConfig& runtime, const UniqueOxaPath& path);
    SymbolResolution resolve_cached_symbol(RuntimeConfig& runtime, const UniqueOxaPath& path, const SymbolInfo& record,
                                           SymbolAccess& access);
    SymbolResolution resolve_subpath(const TopLevelMatch& match, DatatypePtr datatype, RuntimeConfig& runtime,
                                     const UniqueOxaPath& topPath, SymbolAccess& access, bool zeroBasedIndices);
    ResolutionStep resolve_member(const PathElement& element, DatatypePtr& datatype, RuntimeConfig& runtime,
                                  UniqueOxaPath& path, SymbolAccess& access);
    ResolutionStep resolve_array_index(const PathElement& element, DatatypePtr& datatype, RuntimeConfig& runtime,
                                       UniqueOxaPath& path, SymbolAccess& access, bool zeroBasedIndices);
    ResolutionStep dereference(RuntimeConfig& runtime, DatatypePtr& datatype, UniqueOxaPath& path,
                               SymbolAccess& access);
    ResolvedDatatype resolve_datatype_at(RuntimeConfig& runtime, const SanitizedUniqueOxaPath& path,
                                         const DatatypePtr& datatype, bool lock, std::uint32_t kinds,
                                         std::uint64_t maxSteps);
    SplitUserPath split_user_path(RuntimeConfig& runtime, const UnqualifiedOxaPath& userPath);
    PathResolution resolve_path(RuntimeConfig& runtime, const UnqualifiedOxaPath& userPath,
                                std::vector<UniqueOxaPath>& toUpload);
    PathResolution resolve_paths(RuntimeConfig& runtime, const UnqualifiedOxaPath& userPath,
                                 std::vector<UniqueOxaPath>& toUpload);
    // The attributes that hold for the value at a resolved path, as a write (or schema) of the
    // whole symbol applies them to that part: for a member of a structure, and for an element of
    // such a member, the member's sub-item attributes (its borders, encoding, ...); for an
    // element of a symbol, the symbol's own. The path's own record (the device's entry of it)
    // comes first; of the others only the names it lacks are added.
    PathAttributes attributes_at(RuntimeConfig& runtime, const UniqueOxaPath& path);

private:
    OxaError refresh_symbols_at(RuntimeConfig& runtime, const UniqueOxaPath& path, const std::string& typeName,
                                const SymbolAttributes& attributes, bool readOnlyDone, bool showRecursivelyDone,
                                bool notShownDone, std::vector<std::string>& typeChain);

    mutable std::mutex settingsMutex_;
    ZuvoSrv::Timespan timespanA_;
    ZuvoSrv::Timespan timespanB_;
    ZuvoSrv::Timespan timespanC_;
    std::unordered_set<std::string> listedAttributeNames_;
    std::unordered_set<std::uint16_t> numberSet_;
    std::uint64_t pathCacheLimit_ = ResolvedPathCache::kDefaultLimit;
    UserSymbolRegistry userSymbols_;
    mutable std::mutex runtimesMutex_;
    std::unordered_map<std::string, RuntimeConfigPtr> runtimes_;
};

} // namespace ZuvoOxa

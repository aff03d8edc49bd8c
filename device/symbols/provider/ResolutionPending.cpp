// Path resolution is not built yet: every operation answers "not implemented". This file goes
// away when the resolution arrives.
#include "device/symbols/provider/OxaSymbolProvider.h"

namespace ZuvoOxa {

namespace {
// Every operation below reports this error, with the code and the given path.
OxaError not_implemented(const std::string& path)
{
    OxaErrorStream stream(HMI_OXA_E_NOT_IMPLEMENTED, path);
    stream << "Path resolution is not available";
    return stream.to_error();
}
} // namespace

// The access filled in is discarded; only the resolution is returned.
SymbolResolution OxaSymbolProvider::resolve_symbol(RuntimeConfig& runtime, const UniqueOxaPath& path)
{
    SymbolAccess access;
    return resolve_symbol_into(runtime, path, access);
}

SymbolResolution OxaSymbolProvider::resolve_symbol_into(RuntimeConfig&, const UniqueOxaPath& path, SymbolAccess& access)
{
    // The caller's access is reset first, so nothing from an earlier use of it survives.
    access = SymbolAccess{};
    SymbolResolution result;
    result.error = not_implemented(path.str());
    return result;
}

SymbolAccessResult OxaSymbolProvider::resolve_symbol_access(RuntimeConfig& runtime, const UniqueOxaPath& path,
                                                            SymbolAccess& access, bool store)
{
    // The resolution result is handed on to resolve_access, which reports its own not-implemented
    // error for the path.
    return resolve_access(resolve_symbol_into(runtime, path, access), runtime, path, access, store);
}

SymbolAccessResult OxaSymbolProvider::get_symbol_access(RuntimeConfig& runtime, const UniqueOxaPath& path, bool store)
{
    SymbolAccess access;
    return resolve_symbol_access(runtime, path, access, store);
}

SymbolAccessResult OxaSymbolProvider::resolve_access(const SymbolResolution&, RuntimeConfig&, const UniqueOxaPath& path,
                                                     SymbolAccess&, bool)
{
    SymbolAccessResult result;
    result.error = not_implemented(path.str());
    return result;
}

// Besides the error, the match keeps its default values: no elements, no suffix and no symbol.
TopLevelMatch OxaSymbolProvider::find_top_level_symbol(RuntimeConfig&, const UniqueOxaPath& path)
{
    TopLevelMatch match;
    match.error = not_implemented(path.str());
    return match;
}

// The cached symbol and the access are ignored.
SymbolResolution OxaSymbolProvider::resolve_cached_symbol(RuntimeConfig&, const UniqueOxaPath& path, const SymbolInfo&,
                                                          SymbolAccess&)
{
    SymbolResolution result;
    result.error = not_implemented(path.str());
    return result;
}

// The error names the top path, because the subpath is not looked at.
SymbolResolution OxaSymbolProvider::resolve_subpath(const TopLevelMatch&, DatatypePtr, RuntimeConfig&,
                                                    const UniqueOxaPath& topPath, SymbolAccess&, bool)
{
    SymbolResolution result;
    result.error = not_implemented(topPath.str());
    return result;
}

ResolutionStep OxaSymbolProvider::resolve_member(const PathElement&, DatatypePtr&, RuntimeConfig&, UniqueOxaPath& path,
                                                 SymbolAccess&)
{
    // Both the error and the dereference error are returned, the latter empty. The datatype and
    // the path passed in stay as they were.
    return {not_implemented(path.str()), {}};
}

ResolutionStep OxaSymbolProvider::resolve_array_index(const PathElement&, DatatypePtr&, RuntimeConfig&,
                                                      UniqueOxaPath& path, SymbolAccess&, bool)
{
    return {not_implemented(path.str()), {}};
}

ResolutionStep OxaSymbolProvider::dereference(RuntimeConfig&, DatatypePtr&, UniqueOxaPath& path, SymbolAccess&)
{
    return {not_implemented(path.str()), {}};
}

ResolvedDatatype OxaSymbolProvider::resolve_datatype_at(RuntimeConfig&, const SanitizedUniqueOxaPath& path,
                                                        const DatatypePtr&, bool, std::uint32_t, std::uint64_t)
{
    ResolvedDatatype result;
    // The input path is copied into the result, and the datatype stays null. refresh_symbols_at
    // uses the path only when a datatype is set.
    result.path = path;
    result.error = not_implemented(path.str());
    return result;
}

SplitUserPath OxaSymbolProvider::split_user_path(RuntimeConfig&, const UnqualifiedOxaPath&)
{
    // Unlike the other operations, this returns a default split that carries no error.
    return {};
}

PathResolution OxaSymbolProvider::resolve_path(RuntimeConfig&, const UnqualifiedOxaPath& userPath,
                                               std::vector<UniqueOxaPath>&)
{
    PathResolution result;
    result.error = not_implemented(userPath.str());
    return result;
}

PathResolution OxaSymbolProvider::resolve_paths(RuntimeConfig& runtime, const UnqualifiedOxaPath& userPath,
                                                std::vector<UniqueOxaPath>& toUpload)
{
    // Resolving several paths is the same call as resolving one.
    return resolve_path(runtime, userPath, toUpload);
}

} // namespace ZuvoOxa

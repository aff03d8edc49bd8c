// Resolution of user paths: the split at the established symbol a path starts at, the walk with
// indices counted from 0, and the cache of results per runtime.
#include "device/symbols/provider/OxaSymbolProvider.h"

namespace ZuvoOxa {

namespace {

// The refusal of a path longer than kMaxUserPathLength; the message shows its beginning only.
PathResolution overlong_user_path(const UnqualifiedOxaPath& userPath)
{
    // Only the first 64 bytes of the path go into the error's path text, followed by "...", so an
    // overlong path never fills the message; the full length is stated in the body instead.
    constexpr std::size_t kShown = 64;
    OxaErrorStream s(HMI_OXA_E_INVALID_SYMBOL, userPath.str().substr(0, kShown) + "...");
    s << "The path is " << userPath.size() << " bytes long, longer than the " << kMaxUserPathLength
      << " bytes a path may have";
    PathResolution result;
    result.error = s.to_error();
    return result;
}

} // namespace

// Index elements are popped off the end first, then named elements one at a time until the
// remaining prefix is an established symbol. Popped elements go into match.elements in popping
// order, so the path's last element comes first. Every failure returns a default SplitUserPath,
// and callers treat its empty topPath as "no match".
SplitUserPath OxaSymbolProvider::split_user_path(RuntimeConfig& runtime, const UnqualifiedOxaPath& userPath)
{
    SplitUserPath split;
    TopLevelMatch& match = split.match;
    UnqualifiedOxaPath rest = userPath;
    // The last element's suffix is recorded before any element is popped, so it stays available to
    // the later walk.
    match.suffix = rest.last_element_suffix();
    while (rest.has_index()) {
        PathElement element = rest.pop_last_element();
        // An index element popped with separator 0 leaves no prefix to look up, so the split
        // fails.
        if (element.separator == 0) {
            return SplitUserPath();
        }
        match.elements.push_back(std::move(element));
    }
    const std::optional<UniqueOxaPath> unique = rest.to_unique();
    if (!unique) {
        return SplitUserPath();
    }
    UniqueOxaPath top = *unique;
    // On a hit, the candidate is moved into split.topPath and left unusable. That is why a copy is
    // passed at the second lookup, while top stays intact for the rest of the loop.
    const auto found = [&](UniqueOxaPath& candidate) {
        const SymbolInfoPtr symbol = runtime.established_symbol(candidate);
        if (!symbol) {
            return false;
        }
        match.symbol = symbol;
        match.path = candidate;
        split.topPath = std::move(candidate);
        return true;
    };
    while (!top.empty()) {
        if (found(top)) {
            return split;
        }
        // Markers on an intermediate element ("MAIN.p^.x"): the symbol is found without them
        // and they stay a step of their own.
        const std::string markers = top.last_element_suffix();
        if (!markers.empty()) {
            UniqueOxaPath shortened = top;
            if (found(shortened)) {
                // The markers become a step of their own with separator 0, so the walk still
                // applies them after the symbol.
                match.elements.push_back(PathElement{markers, 0});
                return split;
            }
            top.append_text(markers);
        }
        PathElement element = top.pop_last_element();
        // A separator of 0 means the first element has been reached with no established symbol
        // found, so the split fails.
        if (element.separator == 0) {
            break;
        }
        match.elements.push_back(std::move(element));
    }
    return SplitUserPath();
}

// The length check, the split and the datatype lookup (which may create and lock the type) run
// first. Then resolve_subpath and resolve_access walk the popped elements to a device path. If the
// runtime holds no valid symbol for that path, it is appended to toUpload.
PathResolution OxaSymbolProvider::resolve_path(RuntimeConfig& runtime, const UnqualifiedOxaPath& userPath,
                                               std::vector<UniqueOxaPath>& toUpload)
{
    if (userPath.size() > kMaxUserPathLength) {
        return overlong_user_path(userPath);
    }
    PathResolution result;
    const SplitUserPath split = split_user_path(runtime, userPath);
    if (split.topPath.empty()) {
        OxaErrorStream s(HMI_OXA_E_INVALID_SYMBOL, userPath.str());
        s << "Unable to resolve the given path, because it does not start at a known top-layer field";
        result.error = s.to_error();
        return result;
    }
    const std::string& typeName = split.match.symbol->typeName;
    // A symbol whose entry never arrived has no type name: nothing to look up (or create).
    DatatypePtr datatype = typeName.empty() ? nullptr
                                            : get_datatype(runtime, SanitizedUniqueOxaPath(split.topPath), typeName,
                                                           DatatypeLookup::CreateAndLock);
    if (!datatype) {
        OxaErrorStream s(HMI_OXA_E_MISSING_SYMBOL_TYPE, userPath.str());
        s << "No type information for datatype ";
        s.append_quoted(typeName);
        result.error = s.to_error();
        // A missing datatype still reports the top path, whereas a failure inside resolve_subpath
        // reports none.
        result.path = split.topPath;
        return result;
    }
    SymbolAccess access;
    const SymbolResolution resolution =
        resolve_subpath(split.match, std::move(datatype), runtime, split.topPath, access, true);
    result.dereferenceError = resolution.dereferenceError;
    if (resolution.error.failed()) {
        result.error = resolution.error;
        return result;
    }
    const SymbolAccessResult completed = resolve_access(resolution, runtime, resolution.path, access, true);
    // A dereference error from the access step replaces the one from the subpath step only when it
    // failed; otherwise the earlier one is kept.
    if (completed.dereferenceError.failed()) {
        result.dereferenceError = completed.dereferenceError;
    }
    if (completed.error.failed()) {
        result.error = completed.error;
        result.path = split.topPath;
        return result;
    }
    result.path = access.devicePath;
    if (!runtime.has_valid_symbol(result.path)) {
        toUpload.push_back(result.path);
    }
    return result;
}

// The length check comes before the cache, so overlong paths are never stored. Failed results are
// stored too, and are served from the cache until something removes them. The find and the insert
// lock separately, so two callers may resolve the same path at once, and the later insert simply
// replaces the earlier one.
PathResolution OxaSymbolProvider::resolve_paths(RuntimeConfig& runtime, const UnqualifiedOxaPath& userPath,
                                                std::vector<UniqueOxaPath>& toUpload)
{
    if (userPath.size() > kMaxUserPathLength) {
        return overlong_user_path(userPath);
    }
    if (std::optional<PathResolution> cached = runtime.pathCache.find(userPath)) {
        // A failure is served as it is; there is nothing to fetch for it.
        if (!cached->error.failed() && !cached->path.empty() && !runtime.has_valid_symbol(cached->path)) {
            toUpload.push_back(cached->path);
        }
        return std::move(*cached);
    }
    PathResolution result = resolve_path(runtime, userPath, toUpload);
    runtime.pathCache.insert(userPath, result);
    return result;
}

} // namespace ZuvoOxa

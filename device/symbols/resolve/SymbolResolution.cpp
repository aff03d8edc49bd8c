// Resolution of unique paths: the nearest known symbol above a path, the walk through the
// datatypes step by step, and the access record that is stored with the result.
#include "device/symbols/provider/OxaSymbolProvider.h"

#include "device/symbols/resolve/IndexList.h"
#include "device/symbols/types/TypeNames.h"

#include <algorithm>

namespace ZuvoOxa {

namespace {

OxaError error_at(std::uint32_t code, const std::string& message, const std::string& path)
{
    OxaErrorStream s(code, path);
    s << message;
    return s.to_error();
}

// Builds the message around a quoted datatype name: the text before, the quoted name, then the
// text after.
OxaError datatype_error(std::uint32_t code, const char* before, const std::string& name, const char* after,
                        const std::string& path)
{
    OxaErrorStream s(code, path);
    s << before;
    s.append_quoted(name);
    s << after;
    return s.to_error();
}

// Empty text counts as only markers, so a cut with nothing after its last "]" passes.
bool only_markers(std::string_view text) { return std::all_of(text.begin(), text.end(), is_path_marker); }

bool is_anchor(const SymbolInfo& symbol)
{
    // A record can anchor a resolution only with a type name and either an established flag or a
    // stored access record.
    return (symbol.established || symbol.access.has_value()) && !symbol.typeName.empty();
}

// The markers a walk added to the path it started at.
std::string added_markers(const ResolvedDatatype& resolved, const SanitizedUniqueOxaPath& start)
{
    // The walk only appends to the path it started at, so the markers it added are what lies
    // beyond the start's length; nothing is returned when the walk did not lengthen the path.
    return resolved.path.size() > start.size() ? resolved.path.str().substr(start.size()) : std::string();
}

ResolutionStep resolve_cut_text(OxaSymbolProvider& provider, const std::string& text, DatatypePtr& datatype,
                                RuntimeConfig& runtime, UniqueOxaPath& path, SymbolAccess& access,
                                bool zeroBasedIndices)
{
    // Text cut from one element: index lists (markers between them are implied by the index
    // steps), then markers. Anything else would silently address a different value.
    ResolutionStep result;
    std::string_view markers = text;
    // Example: "^[1][2]^" has its first "[" at 1 and its last "]" at 6; the prefix "^" is only
    // markers, the indices text is "1][2]" with the closing "]" kept as parse_strict_index_list
    // needs, and "^" is left as markers.
    const std::size_t open = text.find('[');
    const std::size_t close = text.rfind(']');
    if (open != std::string::npos && close != std::string::npos && close > open) {
        if (!only_markers(std::string_view(text).substr(0, open))) {
            result.error =
                error_at(HMI_OXA_E_UNEXPECTED, "Encountered a problem while analyzing the OXA path", path.str() + text);
            return result;
        }
        const PathElement indices{text.substr(open + 1, close - open), '['};
        result = provider.resolve_array_index(indices, datatype, runtime, path, access, zeroBasedIndices);
        if (result.error.failed()) {
            return result;
        }
        markers = std::string_view(text).substr(close + 1);
    }
    if (!only_markers(markers)) {
        result.error =
            error_at(HMI_OXA_E_UNEXPECTED, "Encountered a problem while analyzing the OXA path", path.str() + text);
        return result;
    }
    // Any number of trailing markers leads to one dereference, and that dereference follows the
    // whole chain.
    if (!markers.empty()) {
        const ResolutionStep step = provider.dereference(runtime, datatype, path, access);
        if (step.dereferenceError.failed()) {
            result.dereferenceError = step.dereferenceError;
        }
        result.error = step.error;
    }
    return result;
}

} // namespace

SymbolResolution OxaSymbolProvider::resolve_symbol(RuntimeConfig& runtime, const UniqueOxaPath& path)
{
    SymbolAccess access;
    return resolve_symbol_into(runtime, path, access);
}

SymbolResolution OxaSymbolProvider::resolve_symbol_into(RuntimeConfig& runtime, const UniqueOxaPath& path,
                                                        SymbolAccess& access)
{
    // The access record is reset first, so nothing of an earlier resolution stays in it.
    access = SymbolAccess();
    // A stored record with a type name answers at once, without a walk from a top-level symbol.
    if (const SymbolInfoPtr symbol = runtime.symbols.find(path, true); symbol && !symbol->typeName.empty()) {
        return resolve_cached_symbol(runtime, path, *symbol, access);
    }
    const TopLevelMatch match = find_top_level_symbol(runtime, path);
    if (match.error.failed()) {
        SymbolResolution result;
        result.error = match.error;
        return result;
    }
    // The anchor's stored access, if any, is the base that the walk extends.
    if (match.symbol->access) {
        access = *match.symbol->access;
    }
    DatatypePtr datatype = get_datatype_by_name(runtime, match.symbol->typeName, DatatypeLookup::CreateAndLock);
    // Indices in these paths are device indices, counted from each dimension's lower bound.
    return resolve_subpath(match, std::move(datatype), runtime, match.path, access, false);
}

SymbolResolution OxaSymbolProvider::resolve_cached_symbol(RuntimeConfig& runtime, const UniqueOxaPath& path,
                                                          const SymbolInfo& symbol, SymbolAccess& access)
{
    // Without a stored access record, the requested path itself becomes the device path.
    if (symbol.access) {
        access = *symbol.access;
    } else {
        access = SymbolAccess();
        access.devicePath = path;
    }
    // The result carries no path, so resolve_access does not store it again.
    SymbolResolution result;
    result.datatype = get_datatype_by_name(runtime, symbol.typeName, DatatypeLookup::CreateAndLock);
    return result;
}

SymbolAccessResult OxaSymbolProvider::resolve_symbol_access(RuntimeConfig& runtime, const UniqueOxaPath& path,
                                                            SymbolAccess& access, bool store)
{
    const SymbolResolution resolution = resolve_symbol_into(runtime, path, access);
    return resolve_access(resolution, runtime, path, access, store);
}

SymbolAccessResult OxaSymbolProvider::get_symbol_access(RuntimeConfig& runtime, const UniqueOxaPath& path, bool store)
{
    SymbolAccess access;
    return resolve_symbol_access(runtime, path, access, store);
}

SymbolAccessResult OxaSymbolProvider::resolve_access(const SymbolResolution& resolution, RuntimeConfig& runtime,
                                                     const UniqueOxaPath& path, SymbolAccess& access, bool store)
{
    SymbolAccessResult result;
    // A failed walk stops at the last datatype it reached, which is not the path's: it is
    // neither answered nor stored, or the path would later resolve to that datatype.
    if (resolution.error.failed()) {
        result.error = resolution.error;
        result.dereferenceError = resolution.dereferenceError;
        return result;
    }
    result.datatype = resolution.datatype;
    if (!result.datatype) {
        result.error = error_at(HMI_OXA_E_MISSING_SYMBOL_TYPE, "Missing type information", path.str());
        return result;
    }
    // A datatype that is a pointer or alias is followed to its end, and the device path gets the
    // markers that walk added in place of any it ended with.
    if (result.datatype->propertyFlags & kIndirectionBits) {
        const SanitizedUniqueOxaPath start(path);
        const ResolvedDatatype resolved =
            resolve_datatype_at(runtime, start, result.datatype, true, ResolveKind::All, kNoStepLimit);
        result.dereferenceError = resolved.error;
        result.datatype = resolved.datatype;
        access.devicePath.strip_trailing_markers();
        access.devicePath.append_text(added_markers(resolved, start));
        // A chain error leaves no datatype; it is reported as missing type information, with the
        // chain error kept as dereferenceError.
        if (!result.datatype) {
            result.error = error_at(HMI_OXA_E_MISSING_SYMBOL_TYPE, "Missing type information", path.str());
            return result;
        }
    }
    if (store && !resolution.path.empty()) {
        std::lock_guard guard(runtime.symbols.mutex);
        const SymbolInfoPtr previous = runtime.symbols.find(resolution.path);
        // The record is copied rather than changed in place, so readers holding the previous
        // record see it unchanged; the copy then replaces it.
        auto record = previous ? std::make_shared<SymbolInfo>(*previous) : std::make_shared<SymbolInfo>();
        // The plain name: a read-only or show-recursively variant is built at each look-up and
        // never stored under its decorated name.
        if (record->typeName.empty() && resolution.datatype) {
            // The name comes from the datatype before any dereference above, which is the path's
            // own declared type.
            record->typeName = undecorated_type_name(resolution.datatype->name);
        }
        record->access = access;
        // The record is stored under resolution.path, the path as the walk built it, which may
        // differ from the path that was asked for.
        runtime.symbols.insert_or_assign(resolution.path, std::move(record), false);
    }
    return result;
}

TopLevelMatch OxaSymbolProvider::find_top_level_symbol(RuntimeConfig& runtime, const UniqueOxaPath& path)
{
    TopLevelMatch match;
    UniqueOxaPath rest = path;
    // The trailing index list or markers of the last element are taken off rest and kept as the
    // suffix, which is walked after all elements.
    match.suffix = rest.last_element_suffix();
    const auto found = [&](const UniqueOxaPath& candidate) {
        const SymbolInfoPtr symbol = runtime.symbols.find(candidate, true);
        if (!symbol || !is_anchor(*symbol)) {
            return false;
        }
        match.symbol = symbol;
        match.path = candidate;
        return true;
    };
    // Example: for "Main.a.b" with only "Main" known, "b" and then "a" are popped and recorded
    // last first, so resolve_subpath walks "a" before "b".
    while (rest.element_count() > 0) {
        if (found(rest)) {
            return match;
        }
        const std::string cut = rest.last_element_suffix();
        if (!cut.empty()) {
            if (found(rest)) {
                // The index list or markers cut here are a step of their own, walked before the
                // elements already cut off.
                match.elements.push_back(PathElement{cut, 0});
                return match;
            }
            // With no anchor found without the cut text either, the cut goes back onto rest before
            // its last element is popped.
            rest.append_text(cut);
        }
        PathElement element = rest.pop_last_element();
        // A separator of 0 means no earlier element is left to try.
        if (element.separator == 0) {
            break;
        }
        if (!element.text.empty()) {
            match.elements.push_back(std::move(element));
        }
    }
    // On failure the match is cleared, so no partial elements or symbol go out with the error; the
    // error names what was left of the path when the search stopped.
    match = TopLevelMatch();
    match.error = error_at(HMI_OXA_E_MISSING_SYMBOL_TYPE,
                           "No type exists for this path. This is normal for GVLs and programs.", rest.str());
    return match;
}

SymbolResolution OxaSymbolProvider::resolve_subpath(const TopLevelMatch& match, DatatypePtr datatype,
                                                    RuntimeConfig& runtime, const UniqueOxaPath& topPath,
                                                    SymbolAccess& access, bool zeroBasedIndices)
{
    SymbolResolution result;
    result.datatype = std::move(datatype);
    result.path = topPath;
    // A walk that takes any step needs a device path to extend; it starts at the anchor's path
    // unless the stored access already had one.
    if (access.devicePath.empty() && (!match.elements.empty() || !match.suffix.empty())) {
        access.devicePath = topPath;
    }
    // Dereference errors are kept but do not stop the walk; any other error ends it.
    const auto apply = [&](const ResolutionStep& step) {
        if (step.dereferenceError.failed()) {
            result.dereferenceError = step.dereferenceError;
        }
        if (step.error.failed()) {
            result.error = step.error;
        }
        return !step.error.failed();
    };
    const auto haveType = [&] {
        if (result.datatype) {
            return true;
        }
        result.error = error_at(HMI_OXA_E_MISSING_SYMBOL_TYPE, "No type information", result.path.str());
        return false;
    };
    // Elements were collected last first, so they are walked in reverse, from the anchor outwards.
    for (auto element = match.elements.rbegin(); element != match.elements.rend(); ++element) {
        if (!haveType()) {
            return result;
        }
        ResolutionStep step;
        // Separator 0 marks text cut from an element by find_top_level_symbol.
        if (element->separator == 0) {
            step =
                resolve_cut_text(*this, element->text, result.datatype, runtime, result.path, access, zeroBasedIndices);
        } else if (element->separator == '[') {
            step = resolve_array_index(*element, result.datatype, runtime, result.path, access, zeroBasedIndices);
        } else {
            step = resolve_member(*element, result.datatype, runtime, result.path, access);
        }
        if (!apply(step)) {
            return result;
        }
    }
    if (!match.suffix.empty()) {
        if (!haveType()) {
            return result;
        }
        const ResolutionStep step =
            resolve_cut_text(*this, match.suffix, result.datatype, runtime, result.path, access, zeroBasedIndices);
        if (!apply(step)) {
            return result;
        }
    }
    // With no steps and no stored access, the device path is the resolved path.
    if (access.devicePath.empty()) {
        access.devicePath = result.path;
    }
    return result;
}

ResolutionStep OxaSymbolProvider::resolve_member(const PathElement& element, DatatypePtr& datatype,
                                                 RuntimeConfig& runtime, UniqueOxaPath& path, SymbolAccess& access)
{
    // The datatype is dereferenced first, so a member of a pointer or reference to a structure is
    // looked up in the structure; the markers go onto both the path and the device path.
    ResolutionStep step = dereference(runtime, datatype, path, access);
    if (step.error.failed()) {
        return step;
    }
    // The name ends at its first marker. Only markers may follow: the dereference they ask for
    // is made by the next step, so the path carries each marker once.
    const std::size_t marker = element.text.find_first_of("^`");
    const std::string name = element.text.substr(0, marker);
    const bool wellFormed = marker == std::string::npos || only_markers(std::string_view(element.text).substr(marker));
    // The error text shows the element as written, with its separator.
    if (name.empty() || !wellFormed || path.empty()) {
        step.error = error_at(HMI_OXA_E_UNEXPECTED, "Encountered a problem while analyzing the OXA path",
                              path.str() + (element.separator ? std::string(1, element.separator) : "") + element.text);
        return step;
    }
    // Any separator other than "#" is written as ".".
    const char separator = element.separator == '#' ? '#' : '.';
    if (access.devicePath.empty()) {
        access.devicePath = path;
    }
    // The member is appended to both paths before the type checks, so their errors name the
    // member's path.
    path.append(separator, name);
    access.devicePath.append(separator, name);
    if (!datatype) {
        step.error = error_at(HMI_OXA_E_MISSING_SYMBOL_TYPE, "No type information", path.str());
        return step;
    }
    if (!datatype->is_structured_kind()) {
        step.error = datatype_error(HMI_OXA_E_INVALID_SYMBOL_TYPE, "Expected datatype ", datatype->name,
                                    " to be a struct or union", path.str());
        return step;
    }
    // Lookup order is subitem, then property, then method, so a subitem hides a property or method
    // of the same name.
    if (const SubItem* subItem = datatype->find_subitem(name)) {
        datatype = get_datatype_by_name(runtime, subItem->typeName, DatatypeLookup::CreateAndLock);
        access.lastStep = SymbolAccess::Member;
    } else if (const PropertyInfo* property = datatype->find_property(name)) {
        access.throughProperty = true;
        datatype = get_datatype_by_name(runtime, property->typeText, DatatypeLookup::CreateAndLock);
        access.lastStep = SymbolAccess::Property;
    } else if (const MethodInfo* method = datatype->find_method(name)) {
        access.throughMethod = true;
        access.lastStep = SymbolAccess::Method;
        // A method without a return type gets the runtime's placeholder datatype, so the step
        // still has a datatype.
        datatype = method->returnType.empty()
                       ? runtime.placeholder_datatype(true)
                       : get_datatype_by_name(runtime, method->returnType, DatatypeLookup::CreateAndLock);
    } else {
        // When the name is not found, the datatype stays the structure's.
        OxaErrorStream s(kNotAMemberCode, path.str());
        s.append_quoted(name);
        s << " is not a subitem, property, or method";
        step.error = s.to_error();
    }
    return step;
}

ResolutionStep OxaSymbolProvider::resolve_array_index(const PathElement& element, DatatypePtr& datatype,
                                                      RuntimeConfig& runtime, UniqueOxaPath& path, SymbolAccess& access,
                                                      bool zeroBasedIndices)
{
    ResolutionStep step;
    const std::optional<std::vector<std::int64_t>> indices = parse_strict_index_list(element.text);
    // An index list needs a path to append to; an empty path fails like bad text.
    if (!indices || path.empty()) {
        OxaErrorStream s(HMI_OXA_E_INVALID_PARAMETER, path.str());
        s << "The index list ";
        s.append_quoted("[" + element.text);
        s << " is not a list of whole numbers";
        step.error = s.to_error();
        return step;
    }
    std::size_t next = 0;
    // Each pass consumes the dimensions of one array, so "1,2" on an array of arrays indexes the
    // outer array and then the inner one, and "1][2" reads the same as "1,2".
    while (next < indices->size()) {
        // Dereferencing before each pass lets an index apply through a pointer to an array.
        const ResolutionStep dereferenced = dereference(runtime, datatype, path, access);
        if (dereferenced.dereferenceError.failed()) {
            step.dereferenceError = dereferenced.dereferenceError;
        }
        if (dereferenced.error.failed()) {
            step.error = dereferenced.error;
            return step;
        }
        if (!datatype) {
            step.error = error_at(HMI_OXA_E_MISSING_SYMBOL_TYPE, "No type information", path.str());
            return step;
        }
        if (datatype->kind != ValueKind::Vector) {
            step.error = datatype_error(HMI_OXA_E_INVALID_SYMBOL_TYPE, "Expected datatype ", datatype->name,
                                        " to be an array", path.str());
            return step;
        }
        const std::vector<ArrayDimension>& dimensions = datatype->array.dimensions;
        const std::size_t count = dimension_count(dimensions);
        if (count == 0) {
            step.error = datatype_error(HMI_OXA_E_INVALID_SYMBOL_TYPE, "Array datatype ", datatype->name,
                                        " has zero dimensions", path.str());
            return step;
        }
        // Having fewer indices left than the array has dimensions would address part of a matrix
        // row, and that is refused.
        if (indices->size() - next < count) {
            step.error = datatype_error(HMI_OXA_E_INVALID_MATRIX_ACCESS,
                                        "Invalid access to an intermediate dimension of matrix datatype ",
                                        datatype->name, "", path.str());
            return step;
        }
        std::string text;
        for (std::size_t i = 0; i < count; ++i, ++next) {
            const std::int64_t index = (*indices)[next];
            // zeroBasedIndices counts from 0; otherwise the indices are the device's own. Example:
            // with lower bound 1, zero-based index 0 maps to device index 1.
            const DimensionIndex mapped = map_dimension_index(dimensions[i], index, zeroBasedIndices);
            if (!mapped.inRange) {
                step.error = error_at(HMI_OXA_E_OUT_OF_RANGE, index_range_message(dimensions[i], index), path.str());
                return step;
            }
            if (i > 0) {
                text += ',';
            }
            text += std::to_string(mapped.deviceIndex);
        }
        // The path and the device path carry device indices, so a zero-based "[0]" on lower bound
        // 1 is written as "[1]".
        path.append_text("[" + text + "]");
        if (access.devicePath.empty()) {
            access.devicePath = path;
        } else {
            access.devicePath.append_text("[" + text + "]");
        }
        // The element type becomes the current datatype for the next pass or step.
        datatype = get_datatype_by_name(runtime, datatype->array.baseType, DatatypeLookup::CreateAndLock);
        access.lastStep = SymbolAccess::ArrayIndex;
    }
    return step;
}

ResolutionStep OxaSymbolProvider::dereference(RuntimeConfig& runtime, DatatypePtr& datatype, UniqueOxaPath& path,
                                              SymbolAccess& access)
{
    ResolutionStep step;
    // A missing datatype, or one without indirection bits, leaves everything unchanged.
    if (!datatype || !(datatype->propertyFlags & kIndirectionBits)) {
        return step;
    }
    const SanitizedUniqueOxaPath start(path);
    const ResolvedDatatype resolved =
        resolve_datatype_at(runtime, start, datatype, true, ResolveKind::All, kNoStepLimit);
    step.dereferenceError = resolved.error;
    // A chain error leaves the datatype null, which the member and index steps report as missing
    // type information.
    datatype = resolved.datatype;
    access.lastStep = SymbolAccess::Dereference;
    const std::string markers = added_markers(resolved, start);
    // Trailing markers are stripped from the device path before the walk's markers go on, so no
    // marker is written twice.
    access.devicePath.strip_trailing_markers();
    access.devicePath.append_text(markers);
    path.append_text(markers);
    return step;
}

} // namespace ZuvoOxa

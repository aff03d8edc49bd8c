// The attributes of the value at a resolved path: the path's own record, and what the symbol or
// structure member it is part of passes on to it.
#include "device/symbols/provider/OxaSymbolProvider.h"

namespace ZuvoOxa {

PathAttributes OxaSymbolProvider::attributes_at(RuntimeConfig& runtime, const UniqueOxaPath& path)
{
    PathAttributes result;
    if (const SymbolInfoPtr record = runtime.symbols.find(path, true)) {
        result.attributes = record->attributes;
    }
    // The part the indices at the end of the path lie in: an array symbol or member.
    UniqueOxaPath whole = path;
    bool element = false;
    while (!whole.empty() && whole.str().back() == ']') {
        const PathElement indices = whole.pop_last_element();
        if (indices.separator != '[') {
            return result;
        }
        element = true;
    }
    const std::string name = whole.last_name();
    UniqueOxaPath parent = whole;
    const PathElement last = parent.pop_last_name();
    if (last.separator == '.' && !name.empty() && name.find_first_of("[^`") == std::string::npos && !parent.empty()) {
        const SymbolAccessResult access = get_symbol_access(runtime, parent, false);
        if (!access.error.failed() && access.datatype && access.datatype->is_structured_kind()) {
            if (const SubItem* item = access.datatype->find_subitem(name)) {
                result.attributes.merge(item->attributes);
                result.member = true;
                return result;
            }
        }
    }
    if (element) {
        if (const SymbolInfoPtr record = runtime.symbols.find(whole, true)) {
            result.attributes.merge(record->attributes);
        }
    }
    return result;
}

} // namespace ZuvoOxa

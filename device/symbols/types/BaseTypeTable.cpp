/*
 * Keeps a list of base type names mapped to datatype ids and turns a requested name into a
 * datatype record stored in a runtime. A request is stripped of white space and cut to its
 * STRING/WSTRING stem for lookup, found by binary search, built by make_datatype and stored under
 * the stripped name. The runtime comes from the source callback on every call, or else from a
 * pinned runtime of the table's own, created once on first use.
 */
#include "device/symbols/types/BaseTypeTable.h"

#include "device/symbols/types/TypeNames.h"
#include "support/random/RandomEngine.h"
#include "support/strings/IntegerParse.h"

#include <algorithm>
#include <cctype>

namespace ZuvoOxa {

// The entries are sorted because find relies on lower_bound. Several names may share an id, e.g.
// INT16 and INT both map to 2.
BaseTypeTable::BaseTypeTable(RuntimeSource source) : source_(std::move(source))
{
    // A fresh random runtime name; it is what the source callback receives and what the table's
    // own runtime is named after.
    settings_.name = ZuvoSrv::random_uuid_text();
    // clang-format off
    entries_ = {
        {"BIT", 33},     {"INT8", 16},    {"UINT8", 17},   {"INT16", 2},    {"UINT16", 18},
        {"INT32", 3},    {"UINT32", 19},  {"INT64", 20},   {"UINT64", 21},  {"REAL32", 4},
        {"REAL64", 5},   {"STRING", 30},  {"WSTRING", 31}, {"TIME", DatatypeIdValue::Time},
        {"DATE_AND_TIME", DatatypeIdValue::DateAndTime},   {"LTIME", DatatypeIdValue::LTime},
        // The IEC names, so that user symbols may be declared as INT, REAL and so on.
        {"BOOL", 33},    {"BYTE", 17},    {"WORD", 18},    {"DWORD", 19},   {"SINT", 16},
        {"USINT", 17},   {"INT", 2},      {"UINT", 18},    {"DINT", 3},     {"UDINT", 19},
        {"LINT", 20},    {"ULINT", 21},   {"REAL", 4},     {"LREAL", 5},
    };
    // clang-format on
    std::sort(entries_.begin(), entries_.end(),
              [](const BaseTypeName& a, const BaseTypeName& b) { return a.name < b.name; });
}

std::string BaseTypeTable::remove_whitespace(std::string text)
{
    std::erase_if(text, [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
    return text;
}

bool BaseTypeTable::is_positive_integer_text(const std::string& text)
{
    // The first character must be a digit, so a sign or a leading blank is refused before the
    // strict parse; zero is refused by the value test.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front()))) {
        return false;
    }
    const ZuvoSrv::IntParseResult parsed = ZuvoSrv::parse_int_strict(text);
    return parsed.ok && parsed.value > 0;
}

std::string BaseTypeTable::normalize_name(const std::string& name)
{
    std::string text = remove_whitespace(name);
    // The first STRING found also lies inside WSTRING, so both names are cut the same way.
    const std::size_t string = text.find("STRING");
    if (string == std::string::npos) {
        return text;
    }
    const std::size_t open = text.find('(', string);
    // Only a complete "(...)" is cut, and everything from "(" on goes, text after ")" too.
    // "WSTRING ( 100 )" gives "WSTRING", while "STRING(80" stays whole and then finds no entry.
    if (open == std::string::npos || text.find(')', open) == std::string::npos) {
        return text;
    }
    text.resize(open);
    return text;
}

const BaseTypeName* BaseTypeTable::find(const std::string& key) const
{
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                     [](const BaseTypeName& e, const std::string& k) { return e.name < k; });
    // lower_bound gives the first name not below the key; only an exactly equal name counts.
    return it != entries_.end() && it->name == key ? &*it : nullptr;
}

bool BaseTypeTable::contains(const std::string& name, bool normalized) const
{
    const std::string key = normalized ? name : normalize_name(name);
    // An empty key, such as a name made only of white space, is never found.
    return !key.empty() && find(key) != nullptr;
}

std::optional<DatatypeEntry> BaseTypeTable::make_datatype(const std::string& name, OxaDatatypeId id)
{
    DatatypeEntry e;
    e.name = name;
    e.typeText = name;
    e.entryFlags = 0x11;
    e.kind = datatype_id_kind(id);
    e.id = id;
    e.complete = true;
    // Example: STRING(80) gives 81 bytes and WSTRING(10) gives 22; other ids take their size from
    // datatype_id_size, e.g. 2 bytes for id 2.
    if (id == DatatypeIdValue::String || id == DatatypeIdValue::WString) {
        const std::optional<std::uint32_t> length = string_type_length(name);
        if (!length) {
            return std::nullopt;
        }
        e.size = id == DatatypeIdValue::String ? *length + 1 : 2 * *length + 2;
    } else {
        e.size = static_cast<std::uint32_t>(datatype_id_size(id));
    }
    return e;
}

std::shared_ptr<RuntimeConfig> BaseTypeTable::runtime()
{
    // The source is asked on every call, so it decides whether a runtime is reused.
    if (source_) {
        return source_(settings_);
    }
    if (!ownRuntime_) {
        ownRuntime_ = std::make_shared<RuntimeConfig>(settings_.name);
        // Pinned, as a runtime handed out by a source is.
        ownRuntime_->pinned = true;
    }
    return ownRuntime_;
}

bool BaseTypeTable::ensure_datatype(const std::string& name)
{
    // The record is keyed on the stripped name n, not on the cut key, so STRING(20) and STRING(40)
    // become two entries although both are looked up as STRING.
    const std::string n = remove_whitespace(name);
    const std::string key = normalize_name(n);
    const BaseTypeName* entry = key.empty() ? nullptr : find(key);
    if (entry == nullptr) {
        return false;
    }
    std::optional<DatatypeEntry> e = make_datatype(n, entry->id);
    const std::shared_ptr<RuntimeConfig> rt = runtime();
    if (!e || !rt) {
        return false;
    }
    // insert_or_assign takes the datatype table's mutex and replaces an earlier record of the same
    // name.
    rt->datatypes.insert_or_assign(n, std::make_shared<const Datatype>(std::move(*e)), true);
    return true;
}

DatatypePtr BaseTypeTable::get_datatype(const std::string& name)
{
    const std::shared_ptr<RuntimeConfig> rt = runtime();
    // The name is looked up as given, without stripping, so it must have the form ensure_datatype
    // stored, e.g. "STRING(20)" and not "STRING (20)".
    return rt ? rt->datatypes.find(name, true) : nullptr;
}

} // namespace ZuvoOxa

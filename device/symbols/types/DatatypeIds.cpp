/*
 * Maps datatype ids to a size, a name and a value kind through one table, and maps type names back
 * to kinds and ids through a second. Name lookup tries the name rows in order, takes the first row
 * that matches and checks the caller's size against it. When no row matches, a POINTER TO or
 * REFERENCE TO name is mapped by its size to an integer id. datatype_id_from_name fills the
 * caller's kind and id, and resolve_big_type_id uses it to replace the BigType id with a concrete
 * one.
 */
#include "device/symbols/types/DatatypeIds.h"

#include "device/symbols/errors/OxaError.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace ZuvoOxa {

namespace {

// One row per id. A size of 0 (ids 30, 31 and REAL80) makes the id count as not primitive, and an
// empty name gives an empty datatype_id_name.
struct IdRow {
    OxaDatatypeId id;
    const char* name;
    std::int32_t size;
    OxaValueKind kind;
};

// clang-format off
constexpr IdRow kIdRows[] = {
    {2, "INT16", 2, ValueKind::Int},          {3, "INT32", 4, ValueKind::Int},
    {4, "REAL", 4, ValueKind::Double},        {5, "LREAL", 8, ValueKind::Double},
    {16, "INT8", 1, ValueKind::Int},          {17, "UINT8", 1, ValueKind::Int},
    {18, "UINT16", 2, ValueKind::Int},        {19, "UINT32", 4, ValueKind::Double},
    {20, "INT64", 8, ValueKind::Int64},       {21, "UINT64", 8, ValueKind::Int64},
    {30, "", 0, ValueKind::String},           {31, "", 0, ValueKind::String},
    {32, "REAL80", 0, ValueKind::Double},     {33, "BIT", 1, ValueKind::Bool},
    {257, "INT24", 3, ValueKind::Int},        {258, "UINT24", 3, ValueKind::Int},
    {259, "INT40", 5, ValueKind::Int64},      {260, "UINT40", 5, ValueKind::Int64},
    {261, "INT48", 6, ValueKind::Int64},      {262, "UINT48", 6, ValueKind::Int64},
    {263, "INT56", 7, ValueKind::Int64},      {264, "UINT56", 7, ValueKind::Int64},
    {DatatypeIdValue::Time, "TIME", 4, ValueKind::TimeSpan},
    {DatatypeIdValue::DateAndTime, "DATE_AND_TIME", 4, ValueKind::DateTime},
    {DatatypeIdValue::LTime, "LTIME", 8, ValueKind::TimeSpan},
};
// clang-format on

const IdRow* find_id(OxaDatatypeId id)
{
    // Linear scan. An unknown id yields null, which the callers turn into size 0, an empty name or
    // kind 0.
    for (const IdRow& row : kIdRows) {
        if (row.id == id) {
            return &row;
        }
    }
    return nullptr;
}

// Sizes a name row allows: -1 any.
struct NameRow {
    // Unused name slots are null and end the candidate list. Exact rows compare the whole name;
    // the others ignore a size suffix through type_name_equals.
    const char* names[4];
    bool exact;
    std::int32_t size;
    OxaValueKind kind;
    OxaDatatypeId id;
};

constexpr std::int32_t kAnySize = -1;

// Row order matters, since the first matching row wins. "INT" reaches the ENUM row (id 2, size 2);
// "INT8" passes that row, because neither INT16 nor INT equals it, and reaches the INT8 row.
constexpr NameRow kNameRows[] = {
    {{"BIT"}, true, 1, ValueKind::Bool, 33},
    {{"BOOL", "BOOL (VAR_IN_OUT)"}, true, kAnySize, ValueKind::Bool, 33},
    {{"BIT8", "BYTE"}, false, 1, ValueKind::Int, 17},
    {{"DWORD", "HRESULT", "UINT32", "UDINT"}, false, 4, ValueKind::Double, 19},
    {{"DINT", "INT32"}, false, 4, ValueKind::Int, 3},
    {{"DOUBLE", "LREAL", "REAL64"}, false, 8, ValueKind::Double, 5},
    {{"DATE_AND_TIME", "DATE", "DT"}, true, 4, ValueKind::DateTime, DatatypeIdValue::DateAndTime},
    {{"ENUM", "INT16", "INT"}, false, 2, ValueKind::Int, 2},
    {{"FLOAT", "REAL", "REAL32"}, false, 4, ValueKind::Double, 4},
    {{"INT8", "SINT"}, false, 1, ValueKind::Int, 16},
    {{"INT24"}, false, 3, ValueKind::Int, 257},
    {{"INT40"}, false, 5, ValueKind::Int64, 259},
    {{"INT48"}, false, 6, ValueKind::Int64, 261},
    {{"INT56"}, false, 7, ValueKind::Int64, 263},
    {{"INT64", "LINT"}, false, 8, ValueKind::Int64, 20},
    {{"LTIME"}, true, 8, ValueKind::TimeSpan, DatatypeIdValue::LTime},
    {{"LWORD", "ULINT", "UINT64"}, false, 8, ValueKind::Int64, 21},
    {{"STRING"}, false, kAnySize, ValueKind::String, 30},
    {{"WSTRING"}, false, kAnySize, ValueKind::String, 31},
    {{"TIME", "TIME_OF_DAY", "TOD"}, true, 4, ValueKind::TimeSpan, DatatypeIdValue::Time},
    {{"UINT16", "UINT", "WORD"}, false, 2, ValueKind::Int, 18},
    {{"UINT8", "USINT"}, false, 1, ValueKind::Int, 17},
    {{"UINT24"}, false, 3, ValueKind::Int, 258},
    {{"UINT40"}, false, 5, ValueKind::Int64, 260},
    {{"UINT48"}, false, 6, ValueKind::Int64, 262},
    {{"UINT56"}, false, 7, ValueKind::Int64, 264},
};

// The rows are tried only for candidates that begin with the name's first character, so a
// name beginning with a letter outside the groups B, D, E, F, H, I, L, S, T, U, W meets only
// REAL, REAL32, REAL64 and then the pointer prefixes.
bool row_matches(const NameRow& row, const char* name)
{
    for (const char* candidate : row.names) {
        // A row that fills all four slots has no null, and the loop then ends with the array.
        if (candidate == nullptr) {
            break;
        }
        if (candidate[0] != name[0]) {
            continue;
        }
        // Example: "STRING(80)" meets no exact row but matches the STRING row, because
        // type_name_equals stops at "(".
        if (row.exact ? std::strcmp(name, candidate) == 0 : type_name_equals(name, candidate)) {
            return true;
        }
    }
    return false;
}

struct Match {
    // Kind 0 and id 0 mean no match; sizeMismatch marks a name that did match, but at a size the
    // row or the pointer rule refuses.
    bool sizeMismatch = false;
    OxaValueKind kind = 0;
    OxaDatatypeId id = 0;
};

Match match_pointer(std::int32_t size, std::string_view name)
{
    Match m;
    // Any other name gives an empty match, so an unknown name is not an error.
    if (!(name.starts_with("POINTER TO ") || name.starts_with("REFERENCE TO "))) {
        return m;
    }
    // Pointers map by size to the INT16, INT32 or INT64 id, the same pairs that
    // datatype_matches_size accepts; any other size, -1 included, is a mismatch.
    switch (size) {
    case 2:
        m.kind = ValueKind::Int;
        m.id = 2;
        break;
    case 4:
        m.kind = ValueKind::Int;
        m.id = 3;
        break;
    case 8:
        m.kind = ValueKind::Int64;
        m.id = 20;
        break;
    default: m.sizeMismatch = true; break;
    }
    return m;
}

Match match_name(std::int32_t size, const char* name, const char* alternative)
{
    // An empty name matches nothing and also skips the pointer test.
    if (name[0] == '\0') {
        return {};
    }
    for (const NameRow& row : kNameRows) {
        if (!row_matches(row, name)) {
            continue;
        }
        Match m;
        // A caller size of -1 skips the check. A mismatch ends the search at once, without trying
        // later rows or pointers: "INT" at size 4 is refused.
        if (row.size != kAnySize && size != -1 && size != row.size) {
            m.sizeMismatch = true;
            return m;
        }
        m.kind = row.kind;
        m.id = row.id;
        // The test is on the row, so both BIT8 and BYTE become id 33 with Bool kind when the
        // alternative is BOOL.
        if (std::string_view(row.names[0]) == "BIT8" && alternative && std::strcmp(alternative, "BOOL") == 0) {
            m.kind = ValueKind::Bool;
            m.id = 33;
        }
        return m;
    }
    return match_pointer(size, name);
}

} // namespace

std::int32_t datatype_id_size(OxaDatatypeId id)
{
    const IdRow* row = find_id(id);
    return row ? row->size : 0;
}

std::string datatype_id_name(OxaDatatypeId id)
{
    const IdRow* row = find_id(id);
    return row ? row->name : "";
}

OxaValueKind datatype_id_kind(OxaDatatypeId id)
{
    const IdRow* row = find_id(id);
    return row ? row->kind : 0;
}

bool is_primitive_datatype_id(OxaDatatypeId id) { return datatype_id_size(id) > 0; }

bool is_integer_datatype_id(OxaDatatypeId id)
{
    // 19 (UINT32) counts as an integer here although its value kind is Double.
    return id == 2 || id == 3 || (id >= 16 && id <= 21) || (id >= 257 && id <= 264);
}

bool datatype_matches_size(OxaDatatypeId id, std::uint64_t size)
{
    // Only the three pairs 2/INT16, 4/INT32 and 8/INT64 match; every other size or id gives false.
    return (size == 2 && id == 2) || (size == 4 && id == 3) || (size == 8 && id == 20);
}

OxaDatatypeId datatype_id_for_size(std::uint32_t size)
{
    // Sizes 1, 2, 4 and 8 give the UINT8, UINT16, UINT32 and UINT64 ids, while 3, 5, 6 and 7 give
    // the ids kIdRows names INT24, INT40, INT48 and INT56. A size of 0 or above 8 gives 0.
    switch (size) {
    case 1: return 17;
    case 2: return 18;
    case 3: return 257;
    case 4: return 19;
    case 5: return 259;
    case 6: return 261;
    case 7: return 263;
    case 8: return 21;
    default: return 0;
    }
}

std::uint32_t bit_size_to_bytes(std::uint16_t propertyFlags, std::uint32_t size)
{
    // With flag 0x20 set the size is rounded up to whole bytes, e.g. 9 gives 2 and 16 gives 2;
    // otherwise it is returned unchanged.
    return (propertyFlags & 0x20) ? size / 8 + (size % 8 != 0 ? 1 : 0) : size;
}

std::uint32_t datatype_id_from_name(std::int32_t size, const char* name, OxaValueKind& kind, OxaDatatypeId& id,
                                    const char* alternative)
{
    if (name == nullptr) {
        // A null name returns the size-mismatch code and leaves kind and id as they were.
        return DeviceCode::SizeMismatch;
    }
    // An empty name falls back to the alternative. The alternative is still passed on, for the
    // BIT8 rule.
    if (name[0] == '\0' && alternative != nullptr) {
        name = alternative;
    }
    const Match m = match_name(size, name, alternative);
    if (m.sizeMismatch) {
        return DeviceCode::SizeMismatch;
    }
    // A Vector kind from the caller is kept, while the id is still updated. A return of 0 does not
    // mean found: an unknown name leaves kind and id untouched.
    if (m.kind != 0 && kind != ValueKind::Vector) {
        kind = m.kind;
    }
    if (m.id != 0) {
        id = m.id;
    }
    return 0;
}

OxaDatatypeId resolve_big_type_id(std::int32_t size, const char* name, OxaDatatypeId id)
{
    if (id != DatatypeIdValue::BigType) {
        return id;
    }
    OxaValueKind kind = 0;
    OxaDatatypeId found = 0;
    // kind and found start at 0, so nonzero values show that a row or the pointer rule matched;
    // otherwise BigType is returned unchanged.
    if (datatype_id_from_name(size, name, kind, found) == 0 && kind != 0 && found != 0) {
        return found;
    }
    return id;
}

bool type_name_equals(const char* text, const char* name)
{
    const std::string_view t(text);
    // Only texts starting with STRING[ or WSTRING[ stop at "[", so "INT[3]" does not equal "INT".
    const bool bracketStops = t.starts_with("STRING[") || t.starts_with("WSTRING[");
    std::size_t i = 0;
    for (; i < t.size(); ++i) {
        if (t[i] == '(' || (bracketStops && t[i] == '[')) {
            break;
        }
        // Testing name[i] for its end first keeps the index inside name, and a name shorter than
        // the compared part fails.
        if (name[i] == '\0' || name[i] != t[i]) {
            return false;
        }
    }
    // name must end exactly where the text stopped: "STRING(80)" equals "STRING" but not "STR",
    // and "STR(8)" does not equal "STRING".
    return name[i] == '\0';
}

// Exact, case-sensitive match on the whole text by linear search. STRING appears only as
// STRING(80), so "STRING" and "STRING(20)" give false.
bool is_base_type_name(const std::string& name)
{
    // clang-format off
    static constexpr std::string_view kNames[] = {
        "BIT",    "BOOL",   "BITARR8", "BIT8",   "BYTE",   "DWORD",  "DINT",       "DOUBLE",
        "DATE_AND_TIME", "DATE", "DT", "FLOAT",  "HRESULT", "INT16", "INT",        "INT32",
        "INT8",   "INT64",  "INT24",   "INT40",  "INT56",  "LREAL",  "LWORD",      "LTIME",
        "LINT",   "OTCID",  "REAL",    "REAL32", "REAL64", "STRING(80)", "SINT",   "TIME",
        "TIME_OF_DAY", "TOD", "UINT16", "UINT",  "UINT32", "UDINT",  "UINT8",      "USINT",
        "ULINT",  "UINT64", "UINT24",  "UINT40", "UINT56", "WORD",
    };
    // clang-format on
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

} // namespace ZuvoOxa

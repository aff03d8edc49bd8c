// The kinds of host commands the extension answers, recognised by the command's mapping. The
// table that names each kind and its handler is in RequestDispatch.cpp.
#pragma once

#include <cstdint>
#include <string_view>

namespace ZuvoOpcUa {

enum class CommandKind : std::uint8_t {
    Diagnostics,    // "Diagnostics"
    ListSymbols,    // "ListSymbols"
    GetDefinitions, // a mapping beginning with "GetDefinitions"
    GetSchema,      // "GetSchema"
    Symbol,         // a mapping beginning with "Numeric", "GUID", "ByteString", "Root" or "String"
    Other,          // anything else: answered 0 and nothing more
};

// The kind of a mapping, by the table's first matching row; comparisons are byte-wise and
// case-sensitive.
CommandKind command_kind(std::string_view mapping);

} // namespace ZuvoOpcUa

// Selection of a part of a command's value by the sub-elements left behind the resolved node:
// an element of a Vector by its decimal index, or a member of a Struct by name.
#pragma once

#include "host/api/Value.h"
#include "mapping/results/ResultCodes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ZuvoOpcUa {

// Walks `subElements` from `value` and stores what is reached in `out` (Null when a part is not
// there). A Vector takes a decimal index within the signed 32-bit range, optionally signed. An
// element beyond the end or negative, a Vector part that is not such a number, and a Struct
// member that does not exist give Null and MemberMissing; so does any part of a value of another
// type (a scalar has no sub-elements). Returns Success or MemberMissing.
ExtensionResult select_sub_elements(const ZuvoSrv::Value& value, const std::vector<std::string>& subElements,
                                    ZuvoSrv::Value& out);

// Reads a vector index: optional sign, then decimal digits only, within the signed 32-bit range.
bool parse_element_index(const std::string& text, std::int64_t& index);

} // namespace ZuvoOpcUa

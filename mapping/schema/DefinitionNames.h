// The text forms that definition names are built from: a node id's identifier text, the
// "UA.ID." / "UA.TYPEID." names of nodes and types, and the cleaning of names so that they can
// stand after "#/definitions/" in a reference.
#pragma once

#include "uaclient/types/UaNodeId.h"

#include <string>

namespace ZuvoOpcUa {

// The identifier alone, without namespace index: decimal; the string unchanged; a GUID braced in
// lower case; an opaque id as "0x" and two upper-case digits per byte (at most 255 characters).
std::string node_identifier_text(const UaNodeId& node);

// "UA.TYPEID." (flag set) or "UA.ID." + namespace + "." + identifier text + ".ZUVO_GENERIC_TYP",
// cleaned (":", "[" and "]" to ".", "/" to "__SLASH__", "#" to "__HASH__", U+FFFD to
// "__NOT_AN_UTF8_CHAR__").
std::string make_type_id_name(const UaNodeId& node, const std::string& namespaceName, bool isTypeId);

// The cleaning applied to "UA.Name." names.
void clean_definition_name(std::string& name);

} // namespace ZuvoOpcUa

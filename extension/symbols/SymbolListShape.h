// The shape of the symbol list around the generated definitions: "Root" with one property per
// described namespace, each referring to the definition of the namespace's start node.
#pragma once

#include "host/api/Value.h"

#include <string>

namespace ZuvoOpcUa {

// Makes `schema` a struct with a struct "properties" holding a struct member `name` whose
// "allowMapping" is false (unless already set) and which has a struct "properties"; returns that
// innermost "properties". Existing members are kept.
ZuvoSrv::Value& ensure_property_object(const std::string& name, ZuvoSrv::Value& schema);

// {"allOf": [{"allowMapping": false}, {"$ref": "#/definitions/" + definitionName}]}.
ZuvoSrv::Value namespace_property(const std::string& definitionName);

// The part of `list` that describes one namespace, as a list of the same shape: "Root" holding
// only that namespace's property, and the definitions it refers to, directly or through other
// definitions. A symbol of the namespace has the same schema in it as in the whole list.
ZuvoSrv::Value namespace_part(const ZuvoSrv::Value& list, const std::string& namespaceName);

// Adds a namespace's part to `list`: its property below "Root" (replacing one of that name) and
// its definitions, those that `list` does not hold yet (a definition of a name is the same
// whichever namespace's walk made it).
void add_namespace_part(ZuvoSrv::Value& list, const std::string& namespaceName, const ZuvoSrv::Value& part);

} // namespace ZuvoOpcUa

// Walking host values along symbol paths (Plant::Pumps[3]::Speed): child lookup by member name
// or element index, with or without adding the child, and the value a whole path reaches.
#pragma once

#include "host/api/Value.h"

#include <optional>
#include <string>

namespace ZuvoSrv {

// Vector: the element whose index the key gives in decimal digits (leading zeros allowed); a
// key that is empty, holds anything but digits or lies beyond the vector gives null. Map and
// struct: the member of that name. Null for a null pointer and for every other type.
Value* child_value(Value* value, const std::string& key);
const Value* child_value(const Value* value, const std::string& key);

// Without add as child_value. With add: a vector gets a null element appended (the key is not
// used), a map or struct gets the key inserted with a null value (an existing member is kept),
// and the new or existing child is returned; null for a null pointer or any other type.
Value* child_value_or_add(Value* value, const std::string& key, bool add);

// Walks the path token by token through members, elements and the fields of events, messages
// and alarms (member_value). A field that is not itself a value (a time, a name, a state)
// ends the walk with that field. Empty when the walk reaches nothing; an invalid or empty
// path gives a copy of the root.
std::optional<Value> value_at_path(const std::string& path, const Value* root);

// The value a path reaches through members and elements alone (events, messages and alarms are
// not entered), with its parent and the last name token ("" after an index token).
struct ResolvedPath {
    std::string name;
    Value* value = nullptr;
    Value* parent = nullptr;
};
ResolvedPath resolve_path(const std::string& path, Value* root);

} // namespace ZuvoSrv

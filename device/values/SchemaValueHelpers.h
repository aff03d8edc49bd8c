// Small operations on JSON schemas held as host values, used by the device schema generator:
// finding the plain member of an "allOf" list, merging and combining schemas, object schemas.
#pragma once

#include "host/api/Value.h"

#include <string>

namespace ZuvoOxa {

// A host map or struct.
bool is_schema_object(const ZuvoSrv::Value& value);
bool has_combinator(const ZuvoSrv::Value& schema);

// The first element of the list that is an object without "$ref", "allOf", "oneOf" and
// "anyOf"; an empty struct is appended and returned when there is none.
ZuvoSrv::Value& plain_schema_entry(ZuvoSrv::Value& list);
// Every member of source is inserted into target under its name (replacing one of the same
// name); the values are moved.
void move_members_into(ZuvoSrv::Value& source, ZuvoSrv::Value& target);
// Puts the content of source into target: a reference or alternative becomes a second "allOf"
// member; an "allOf" takes target's members into its plain entry and replaces target; any other
// schema gives its members to target.
void merge_schema_into(ZuvoSrv::Value& source, ZuvoSrv::Value& target);
// out = {"allOf": [a, b]}, a and b moved in.
void combine_schemas(ZuvoSrv::Value& out, ZuvoSrv::Value& a, ZuvoSrv::Value& b);
// out = {"type": "object", "required": [names] (withRequired only), "properties": members}.
void object_schema(ZuvoSrv::Value& out, ZuvoSrv::Value& members, bool withRequired);
// An object with "oneOf" or "anyOf" becomes {"allOf": [old object]}.
void wrap_combinators(ZuvoSrv::Value& schema);
// {"$ref": text}.
ZuvoSrv::Value reference_value(const std::string& text);

} // namespace ZuvoOxa

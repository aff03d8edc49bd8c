// Operations on values along a schema besides default filling itself: resetting a member, and
// a path lookup that creates missing members with their defaults.
#pragma once

#include "jsonschema/schema/model/JsonSchema.h"

#include <cstddef>
#include <memory>
#include <string>

namespace ZuvoSrv {

// Empties or removes the member so that the value keeps the shape its schema gives: a vector
// loses the element at the (decimal) index, a map the member; a struct's map or vector member
// is emptied, a null member is re-typed when required and removed otherwise. 1537
// TYPE_MISMATCH for another non-null struct member or another container type.
ErrorValue reset_member(Value& value, const std::string& name, const ConstSchemaPtr& schema);

// Flag bits of find_value_by_path.
enum FindValueFlag : unsigned {
    FindStopBeforeLast = 0x4, // without a member name: the walk stops before the last path part
    FindCreateMissing = 0x8,  // missing children are created and filled with their defaults
};

// The result of find_value_by_path. A "{key}" part lists the keys of the value reached in a
// vector of its own (keys holds it), so the caller's data is never replaced by the listing.
struct FoundValue {
    Value* value = nullptr;
    bool created = false;
    std::shared_ptr<Value> keys;
};

// Walks the symbol path from the root (skipping the first skipCount parts), then looks up the
// member name when one is given and flag 0x4 is clear. With a schema and flag 0x8, missing
// children are created with the child schema's defaults.
FoundValue find_value_by_path(const std::string& path, const std::string& memberName, Value* root,
                              ConstSchemaPtr schema, unsigned flags, std::size_t skipCount);

} // namespace ZuvoSrv

// Values whose DataType is not a plain built-in type, through the server's data-type definitions:
// host values written as structures (whole, one member, one array element), enumerations (Int32),
// option sets and types derived from built-in types; structures read back into host structs.
//
// All functions run on the calling (host request) thread; the session's dictionary serialises
// its own loading. They keep no state.
#pragma once

#include "connections/config/ConfigurationRecords.h"
#include "host/api/Value.h"
#include "mapping/values/BuiltinValueConversion.h"
#include "uaclient/dictionary/UaGenericStructureValue.h"
#include "uaclient/types/UaVariant.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ZuvoOpcUa {

// Nesting of structures followed when reading or writing one value.
constexpr int kMaxStructureDepth = 32;

// The namespace that this thread's structure writes serve while it lives, named in their log
// messages (which arise deep inside a value's conversion): the command that writes sets it.
// Scopes nest; used by one thread.
class StructureWriteNamespace {
public:
    explicit StructureWriteNamespace(const std::string& name) noexcept;
    ~StructureWriteNamespace();
    StructureWriteNamespace(const StructureWriteNamespace&) = delete;
    StructureWriteNamespace& operator=(const StructureWriteNamespace&) = delete;

    // The namespace of the innermost scope of this thread; empty outside any.
    static const std::string& current() noexcept;

private:
    const std::string* outer_;
};

// Fills `target` (the node's current value on entry) with the value to write, by the definition
// kind of `dataType`: none or option set as the built-in type it derives from, enumeration as
// Int32, structure as an ExtensionObject (or array of them). `path` selects one member (field
// names) or one array element (decimal index first); a whole array of an enumeration or of a
// type derived from a built-in type takes a host vector of any length (whether the node leaves
// its length open is the caller's to check). `currentField` is the current value of the
// structure field being written (nested calls only). Returns 0, or why nothing usable was built
// (target then unchanged): 269 a host value that does not fit, an index that is no number, an
// index outside a structure array (OPCUA_STRUCTURE_ARRAY_TOO_SMALL logged) or an array write from a non-vector; 272 a
// type that cannot be converted; ExtensionResult::MemberMissing a host member or a sub-element that names no
// field; a masked decode or encode status. An array or matrix of the abstract Structure type
// (`dataType` i=22) is written element by element: null as the null structure, a struct by the
// type of the element it replaces (272 where no element tells one).
ExtensionResult encode_structure_value(UaSessionPtr session, const UaNodeId& dataType, const ZuvoSrv::Value& value,
                                       const UaNodeId& node, UaVariant& target, std::vector<std::string> path,
                                       const UaVariant* currentField = nullptr);

// A DataType without definition (or an option set): walks the supertypes up to the built-in type
// and converts with it; the first path element, when the target is an array, is the index.
ExtensionResult value_to_builtin_variant(const UaNodeId& dataType, UaSessionPtr session, UaVariant& target,
                                         const std::vector<std::string>& path, const ZuvoSrv::Value& value);

// A Variant node (DataType BaseDataType): the host value written as the built-in type the node
// holds now when it converts to it (for an array or matrix of Variants, the one type its elements
// hold), else as the host value's own type (bool Boolean, int Int32, int64 Int64, double Double,
// string String, binary ByteString, date-time DateTime; a vector an array of its first element's
// type). An array or matrix of Variants that hold different types (or none) stays one: each
// element goes as a Variant of the type it holds now when the value fits it, else of the value's
// own type (null as the empty Variant). A matrix takes nested vectors of exactly its dimensions,
// an element one index per dimension. `target` holds the current value on entry. 269 for a host
// value of no such type, a vector of mixed types (into a node that holds no such array), or a
// shape that is not the matrix's.
ExtensionResult value_to_any_variant(UaSessionPtr session, const ZuvoSrv::Value& value, UaVariant& target,
                                     const std::vector<std::string>& path);

// A structure: starts from `currentField` or the node's current value (read here), applies the
// host value (all given members, or the member or element `path` names) and encodes the result.
// An array of structures written whole takes a host vector as its new array: element i changes
// the members it names of the current element i, an element past the current array starts from
// the structure's defaults, a null element is the null structure. A node's fixed length is not
// checked here.
ExtensionResult value_to_structure_variant(UaSessionPtr session, const UaNodeId& dataType,
                                           const UaVariant* currentField, const UaNodeId& node,
                                           const ZuvoSrv::Value& value, std::vector<std::string> path,
                                           UaVariant& target);

// Every member of the host struct updates the field of that name; fields not named keep their
// values. ExtensionResult::MemberMissing for a member that names no field (structure then partly updated:
// callers discard it), 269 for a host value that is not a struct or map or a member that does not
// fit.
ExtensionResult fill_structure_fields(const ZuvoSrv::Value& value, UaGenericStructureValue& structure,
                                      UaSessionPtr session, const UaNodeId& node);

// The field named by the first path element (consumed) takes the host value, or, with path left,
// the member of the nested structure or element of the array field that the rest names.
ExtensionResult set_structure_member(std::vector<std::string>& path, UaGenericStructureValue& structure,
                                     UaSessionPtr session, const ZuvoSrv::Value& value, const UaNodeId& node);

// Reads an ExtensionObject (or array of them) of `dataType` into a host struct (vector of
// structs): one member per field in definition order, named by the escaped field name; nested
// structures become structs, arrays of structures vectors of structs. `fieldPath` descends into
// nested structure fields first (callers from outside pass it empty). Returns 0; 0x10004 when the
// type has no structure definition or the body does not decode under it (the caller then reads
// the node's children); 0x10005 when `cancel` is set; or what variant_to_value answers for a
// value that is no structure.
ExtensionResult structure_to_value(UaSessionPtr session, const UaNodeId& dataType, UaVariant variant,
                                   std::vector<std::string> fieldPath, ZuvoSrv::Value& out,
                                   const std::shared_ptr<const AdvancedSettings>& settings,
                                   const std::atomic<bool>* cancel = nullptr);

// An array variant of the built-in type with `size` default elements, keeping the leading
// elements of `current` when it is an array of that type: the layout value_to_variant needs to
// take a host vector of any length. Nullopt for types outside 1-25.
std::optional<UaVariant> resized_array(int builtInType, std::size_t size, const UaVariant& current);

// A decimal array index: optional sign, digits only, within the signed 32-bit range.
bool parse_array_index(const std::string& text, std::int64_t& index);

} // namespace ZuvoOpcUa

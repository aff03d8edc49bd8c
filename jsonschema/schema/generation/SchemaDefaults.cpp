// Default filling: the node-level walk, the class parts of strings, numbers, arrays and objects,
// the host-type adaptation of members, member reset, the creating path lookup and the
// extraction of members marked "defaultConfigurable".
#include "jsonschema/schema/generation/SchemaDefaults.h"

#include "jsonschema/schema/keywords/ArrayKeywords.h"
#include "jsonschema/schema/keywords/ObjectKeywords.h"
#include "jsonschema/schema/keywords/ScalarKeywords.h"
#include "jsonschema/schema/formats/SchemaFormats.h"
#include "support/paths/SymbolPathTokenizer.h"
#include "support/strings/IntegerParse.h"
#include "support/time/SchemaCoercion.h"
#include "support/valuepaths/ValuePaths.h"
#include "support/values/ValueCopy.h"

#include <vector>

namespace ZuvoSrv {

namespace {

// Gives the value the type unless it already has it (re-typing empties a value).
void retype(Value& value, ValueType type)
{
    // Any is never forced onto a value, and a value that already has the type keeps its content.
    if (type != ValueType::Any && value.type() != type) {
        value.set_type(type);
    }
}

} // namespace

// Each public call starts a fresh RecursionCheck, so reference tracking covers one filling pass
// only.
bool JsonSchema::apply_defaults(Value& value, unsigned flags) const
{
    RecursionCheck check;
    return apply_defaults_checked(value, flags, check);
}

// The steps run in a fixed order: coercion, reference, default, combinators, host type, class
// part, enum. The return value tells whether any default or combinator alternative supplied
// content.
bool JsonSchema::apply_defaults_checked(Value& value, unsigned flags, RecursionCheck& check) const
{
    // 1. "convert": a coercion that changes the value is the whole filling.
    if (!convert.empty()) {
        // The copy detects change. A coercion that succeeds but leaves the value equal falls
        // through to the ordinary filling.
        const Value before = value;
        if (coerce_to_schema_type(value, convert) && !(before == value)) {
            return true;
        }
    }
    // 2. The target type, through references and combinators.
    const ValueType target = value_type(true, nullptr);
    // 3. A reference fills through its target, unless the target repeats on this path.
    RecursionVisitor visitor(check);
    // When the target resolves and the visitor accepts it, the target's result is the whole
    // result. Otherwise filling goes on with this schema's own keywords.
    if (!ref.empty()) {
        const ConstSchemaPtr found = resolve_ref(baseUri, ref, nullptr);
        if (found && !visitor.visit(*found)) {
            return found->apply_defaults_checked(value, flags, check);
        }
    }
    bool taken = false;
    // 4. "default"; a null default is final.
    if (defaultValue) {
        // The default replaces the whole value, including any content it already held.
        value = *defaultValue;
        taken = true;
        // A null default returns at once, skipping combinators, host type, class part and enum.
        if (defaultValue->type() == ValueType::Null) {
            return true;
        }
    }
    // 5. Combinators: "allOf" fills the value itself; otherwise the alternatives fill one copy,
    // which is kept only when exactly one alternative reports a default.
    if (auto allOf = combinators.find("allOf"); allOf != combinators.end()) {
        // Every allOf member fills the same value in order, so later members can overwrite earlier
        // ones. The call comes before || so it always runs.
        for (const SchemaPtr& member : allOf->second) {
            taken = member->apply_defaults_checked(value, flags, check) || taken;
        }
    } else {
        // Alternatives work on a copy, so a rejected outcome leaves the value untouched. The kept
        // copy carries changes from every member that ran, not only the reporting one.
        Value copy = value;
        bool decided = false;
        for (const auto& [key, members] : combinators) {
            for (const SchemaPtr& member : members) {
                if (!member->apply_defaults_checked(copy, flags, check)) {
                    continue;
                }
                // A second reporting alternative clears the decision and leaves only the inner
                // loop. A later combinator key can still decide again. Example: anyOf [A, B], both
                // reporting, leaves decided false.
                if (decided) {
                    decided = false;
                    break;
                }
                decided = true;
            }
        }
        if (decided) {
            value = std::move(copy);
            taken = true;
        }
    }
    // 6. The host type.
    if (target != ValueType::Any && value.type() != target) {
        // If convert does not reach the target type, retype forces it, which empties the value.
        value.convert(target);
        retype(value, target);
    }
    // 7. The class part.
    if (keywords) {
        // The class part runs only after the host type is settled, so it sees the final type.
        keywords->apply_defaults(*this, value, flags, check);
    }
    // 8. A value of the first entry's type that is no entry becomes the first entry.
    if (!enumValues.empty() && value.type() == enumValues.front().type()) {
        // Only a value of the first entry's type is checked. Example: enum [1, 2] turns 5 into 1
        // but leaves a string alone.
        bool listed = false;
        for (const Value& entry : enumValues) {
            listed = listed || entry == value;
        }
        if (!listed) {
            value = enumValues.front();
        }
    }
    return taken;
}

void JsonSchemaInteger::apply_defaults(const JsonSchema& owner, Value& value, unsigned, RecursionCheck&) const
{
    // The integer class part only sets the schema's own, unresolved host type.
    retype(value, owner.value_type(false, nullptr));
}

void JsonSchemaString::apply_defaults(const JsonSchema& owner, Value& value, unsigned, RecursionCheck&) const
{
    const ValueType type = owner.value_type(false, nullptr);
    if (type == ValueType::Any) {
        return;
    }
    retype(value, type);
    // The fixed address texts fill an empty text only; a given address stays.
    if (format && value.type() == ValueType::String && value.text().empty()) {
        if (const char* text = format_fixed_text(*format)) {
            value = Value(text);
        }
    }
}

void JsonSchemaArray::apply_defaults(const JsonSchema&, Value& value, unsigned flags, RecursionCheck& check) const
{
    // Non-vector values are left for validation.
    if (value.type() != ValueType::Vector) {
        return;
    }
    if (minItems) {
        // Pads with null elements up to minItems. Longer arrays are not shortened.
        while (value.size() < static_cast<std::size_t>(*minItems)) {
            value.append(Value());
        }
    }
    // A single "items" schema is preferred; otherwise the first schema of the list serves every
    // element, and the rest of the list is ignored.
    const SchemaPtr& itemSchema =
        items.schema ? items.schema : (items.schemas.empty() ? nullptr : items.schemas.front());
    Value item;
    if (itemSchema) {
        // The item default is computed once and copied. A null result means no default, and the
        // elements stay as they are.
        itemSchema->apply_defaults_checked(item, flags, check);
    }
    if (item.type() == ValueType::Null) {
        return;
    }
    // Only empty (null) elements take the default item; elements that hold data of another
    // type are left for validation to judge.
    for (auto it = value.begin_vector(); it != value.end_vector(); ++it) {
        if (it->type() == ValueType::Null) {
            *it = item;
        }
    }
}

void JsonSchemaObject::apply_defaults(const JsonSchema& owner, Value& value, unsigned flags,
                                      RecursionCheck& check) const
{
    const ValueType type = owner.value_type(false, nullptr);
    // Map-typed schemas fill every entry through additionalProperties and ignore "properties".
    if (type == ValueType::Map) {
        if (!additionalProperties || !additionalProperties->schema || value.type() != ValueType::Map) {
            return;
        }
        for (auto it = value.begin(); it != value.end(); ++it) {
            additionalProperties->schema->apply_defaults_checked(*it, flags, check);
        }
        return;
    }
    if (type != ValueType::Struct || value.type() != ValueType::Struct) {
        return;
    }
    std::vector<std::string> names;
    // With DefaultsAllProperties, every property is filled in map order. Otherwise only the
    // "required" names are filled, and with neither, nothing is.
    if (flags & DefaultsAllProperties) {
        for (const auto& [propertyName, schema] : properties) {
            names.push_back(propertyName);
        }
    } else if (required) {
        names = *required;
    }
    for (const std::string& memberName : names) {
        auto property = properties.find(memberName);
        // Names that have no property schema are skipped.
        if (property == properties.end()) {
            continue;
        }
        const SchemaPtr& schema = property->second;
        if (Value* member = value.find(memberName)) {
            // An existing member of another type is adapted. The error code is discarded, so the
            // member may keep its type.
            if (member->type() != schema->value_type(true, nullptr)) {
                (void)schema->adapt_value_type(member);
            }
        } else {
            // A missing member is inserted as null and filled in place.
            schema->apply_defaults_checked(value.insert(memberName, Value()), flags, check);
        }
    }
}

// Compares against the valueType field directly, not the type resolved through references.
ErrorValue JsonSchema::adapt_value_type(Value* value) const
{
    if (!value) {
        return HMI_E_INVALID_FIELD;
    }
    if (value->type() == valueType) {
        return HMI_E_SUCCESS;
    }
    if (valueType == ValueType::Map && value->type() == ValueType::Struct) {
        // The struct is moved out, the emptied value is retyped to Map, and each member is
        // re-inserted under its name.
        Value members = std::move(*value);
        value->set_type(ValueType::Map);
        for (auto it = members.begin(); it != members.end(); ++it) {
            value->insert(it.name_string(), std::move(*it));
        }
        return HMI_E_SUCCESS;
    }
    if (valueType == ValueType::Binary || valueType == ValueType::Int64 || valueType == ValueType::DateTime ||
        valueType == ValueType::TimeSpan) {
        // Strings go through convert_to_any before the conversion to the target type.
        if (value->type() == ValueType::String) {
            convert_to_any(*value);
        }
        value->convert(valueType);
        return HMI_E_SUCCESS;
    }
    // Any other target type is refused.
    return HMI_E_INVALID_FIELD;
}

void JsonSchema::extract_default_configurable(Value& target, const Value& source) const
{
    // The target becomes a Struct only when the schema resolves to Struct; other targets keep
    // their type.
    if (value_type(true, nullptr) == ValueType::Struct) {
        retype(target, ValueType::Struct);
    }
    // Only object class parts have properties; for any other schema nothing is extracted.
    const auto* object = dynamic_cast<const JsonSchemaObject*>(keywords.get());
    if (!object) {
        return;
    }
    for (const auto& [propertyName, schema] : object->properties) {
        if (!schema->attributes.contains("defaultConfigurable")) {
            continue;
        }
        // Looked up by the member schema's name, not the map key. Source members that are absent
        // are skipped.
        const Value* member = source.find(schema->name);
        if (member) {
            // An existing target member of that name is overwritten.
            target.insert_or_update(schema->name, *member);
        }
    }
}

ErrorValue reset_member(Value& value, const std::string& name, const ConstSchemaPtr& schema)
{
    switch (value.type()) {
    case ValueType::Vector: {
        // A vector index must be a non-negative integer. Removal out of range reports
        // HMI_E_INVALID_PATH.
        const IntParseResult index = parse_int_strict(name);
        if (!index.ok || index.value < 0) {
            return HMI_E_INVALID_PATH;
        }
        return value.remove_at(static_cast<std::size_t>(index.value)) ? HMI_E_SUCCESS : HMI_E_INVALID_PATH;
    }
    // Removing an absent map key still succeeds.
    case ValueType::Map: value.remove(name); return HMI_E_SUCCESS;
    case ValueType::Struct: {
        Value* member = value.find(name);
        if (!member) {
            return HMI_E_SUCCESS;
        }
        // Containers are emptied in place and stay in the struct.
        if (member->type() == ValueType::Map || member->type() == ValueType::Vector) {
            member->clear();
            return HMI_E_SUCCESS;
        }
        // Non-null scalar members are refused with a type mismatch.
        if (member->type() != ValueType::Null) {
            return HMI_E_TYPE_MISMATCH;
        }
        // A required null member is kept and retyped to its schema's type; an optional one is
        // removed.
        if (schema && schema->is_required(name)) {
            const ConstSchemaPtr memberSchema = schema->child_schema(name, &value);
            if (memberSchema) {
                retype(*member, memberSchema->value_type(true, nullptr));
            }
            return HMI_E_SUCCESS;
        }
        value.remove(name);
        return HMI_E_SUCCESS;
    }
    default: return HMI_E_TYPE_MISMATCH;
    }
}

FoundValue find_value_by_path(const std::string& path, const std::string& memberName, Value* root,
                              ConstSchemaPtr schema, unsigned flags, std::size_t skipCount)
{
    FoundValue result;
    // The member name adds a final step only when it is given and FindStopBeforeLast is not set.
    const bool memberTakesPart = !memberName.empty() && !(flags & FindStopBeforeLast);
    // Without that step and without creation, the schema is dropped, so no child schemas are
    // looked up.
    if (!memberTakesPart && !(flags & FindCreateMissing)) {
        schema = nullptr;
    }
    std::vector<std::string> parts;
    SymbolPathTokenizer tokenizer(path.c_str());
    while (tokenizer.next()) {
        parts.push_back(tokenizer.token());
    }
    // An invalid path returns the default-constructed result.
    if (!tokenizer.is_valid()) {
        return result;
    }

    const bool create = (flags & FindCreateMissing) != 0;
    // One step down: the child of that name, created with its defaults when allowed.
    auto step = [&](Value* current, const std::string& key) -> Value* {
        ConstSchemaPtr childSchema = schema ? schema->child_schema(key, current) : nullptr;
        Value* child = child_value(current, key);
        // Children are created only with a schema and FindCreateMissing. A created child gets its
        // defaults with flags 0 and sets the created flag.
        if (!child && schema && create) {
            child = child_value_or_add(current, key, true);
            if (child) {
                result.created = true;
                if (childSchema) {
                    childSchema->apply_defaults(*child, 0);
                }
            }
        }
        schema = childSchema;
        return child;
    };

    Value* current = root;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The first skipCount tokens are passed over without descending, so current stays at root.
        if (i < skipCount) {
            continue;
        }
        if (!memberTakesPart && (flags & FindStopBeforeLast) && i + 1 == parts.size()) {
            break;
        }
        // A missing child ends the walk, leaving a null value in the result.
        if (!current) {
            break;
        }
        // "{key}" replaces the current value with a list of its keys, and result.keys keeps that
        // list alive. Example: a three-element vector gives [0, 1, 2]. A Map or Struct gives its
        // names, and other types give an empty list. The schema is dropped, so later steps create
        // nothing.
        if (parts[i] == "{key}") {
            auto keys = std::make_shared<Value>(ValueType::Vector);
            if (current->type() == ValueType::Vector) {
                for (std::size_t k = 0; k < current->size(); ++k) {
                    keys->append(Value(static_cast<int>(k)));
                }
            } else if (current->type() == ValueType::Map || current->type() == ValueType::Struct) {
                for (auto it = current->begin(); it != current->end(); ++it) {
                    keys->append(Value(it.name_string()));
                }
            }
            result.keys = keys;
            current = keys.get();
            schema = nullptr;
            continue;
        }
        current = step(current, parts[i]);
    }
    // The member name is the last step, taken after every path token.
    if (current && memberTakesPart) {
        current = step(current, memberName);
    }
    result.value = current;
    return result;
}

} // namespace ZuvoSrv

// The validation driver: everything a node carries outside its keyword object ("convert",
// schema documents, "$ref", combinators, functions, extra keywords, the type step, "enum"),
// the node's type check and the resolution of "$data" pointers.
#include "jsonschema/schema/SchemaValidation.h"

#include "jsonschema/schema/JsonSchema.h"
#include "jsonschema/schema/ScalarKeywords.h"
#include "jsonschema/schema/SchemaExceptions.h"
#include "jsonschema/schema/SchemaKeywords.h"
#include "support/paths/PathText.h"
#include "support/paths/SymbolPathTokenizer.h"
#include "support/strings/Base64.h"
#include "support/strings/StringEdit.h"
#include "support/strings/ValueTypeNames.h"
#include "support/time/SchemaCoercion.h"
#include "support/values/ValueCopy.h"
#include "support/valuepaths/ValuePaths.h"

#include <cmath>

namespace ZuvoSrv {

namespace {

// The string-like types are those the type step may turn into String. A String or Any value may
// also be turned into any of them except String, with a text check first for Int64 and Binary.
bool is_string_like(ValueType type) {
    return type == ValueType::String || type == ValueType::Binary || type == ValueType::Int64 ||
           type == ValueType::DateTime || type == ValueType::TimeSpan;
}

// These pattern texts appear only in the regex_exception thrown by type_step; the checks
// themselves are done by is_base64_int64 and is_base64.
constexpr const char* int64TextPattern = "^[A-Za-z0-9+/]{11}=$";
constexpr const char* binaryTextPattern =
    "^([A-Za-z0-9+/]{4})*([A-Za-z0-9+/]{4}|[A-Za-z0-9+/]{3}=|[A-Za-z0-9+/]{2}==)$";

// Whether the type step converts a value of type t to the combined type k.
bool converts(ValueType t, ValueType k, const Value& value, unsigned flags) {
    // A trial (each "oneOf" member runs as one) refuses conversions that lose information: 3.0
    // becomes Int, but 3.5 does not, and an Int is never taken as a TimeSpan. Outside a trial all
    // of these convert.
    const bool trial = flags & ValidationTrial;
    if (t == ValueType::Int && k == ValueType::Double) return true;
    if (t == ValueType::Double && k == ValueType::Int) {
        if (!trial) return true;
        const double number = value.as_double();
        return std::floor(number) == number;
    }
    if ((t == ValueType::Struct && k == ValueType::Map) || (t == ValueType::Map && k == ValueType::Struct)) return true;
    if (t == ValueType::Struct && (k == ValueType::Event || k == ValueType::Message || k == ValueType::Alarm))
        return true;
    if (is_string_like(t) && k == ValueType::String) return true;
    if (t == ValueType::Int && k == ValueType::TimeSpan) return !trial;
    return false;
}

// Brings the value to the node's combined type k before "enum" and the keyword object see it. Any
// pairing that neither branch covers leaves the value untouched, with no error here. A conversion
// that does not end in type k throws invalid_type_exception.
void type_step(const JsonSchema& node, Value& value, unsigned flags, const std::string& valuePath) {
    ConstSchemaPtr selected;
    const ValueType k = node.combined_value_type(selected, &value);
    const ValueType t = value.type();
    if (k == ValueType::Any || k == t || t == ValueType::Null) return;
    if (converts(t, k, value, flags)) {
        value.convert(k);
    } else if ((t == ValueType::String || t == ValueType::Any) && is_string_like(k) && k != ValueType::String) {
        // DateTime and TimeSpan targets get no text check here; a text that does not convert is
        // caught by the type check after the branch.
        if (k == ValueType::Int64 && !is_base64_int64(value.c_str()))
            throw regex_exception(valuePath, int64TextPattern, value.c_str());
        if (k == ValueType::Binary && !is_base64(value.c_str()))
            throw regex_exception(valuePath, binaryTextPattern, value.c_str());
        value.convert(k);
    } else {
        return;
    }
    if (value.type() != k) throw invalid_type_exception(valuePath, k, value.type());
}

} // namespace

// Entry point: the value path is empty, so errors at the top level carry an empty location.
void JsonSchema::validate(Value& value, const Value* dataRoot, unsigned flags) const {
    validate_at(value, dataRoot, flags, std::string());
}

// This node becomes the root for "$ref" resolution, and a fresh RecursionCheck starts counting
// reference depth from zero.
void JsonSchema::validate_at(Value& value, const Value* dataRoot, unsigned flags, const std::string& valuePath) const {
    ConstSchemaPtr root = shared_from_this();
    RecursionCheck check;
    validate_checked(value, nullptr, root, dataRoot, flags, valuePath, check);
}

// Keeps the caller's root and recursion check, so members of "allOf" and write schemas count
// against the same depth limit.
void JsonSchema::validate_with_root(Value& value, const ConstSchemaPtr& root, const Value* dataRoot, unsigned flags,
                                    const std::string& valuePath, RecursionCheck& check) const {
    validate_checked(value, nullptr, root, dataRoot, flags, valuePath, check);
}

void JsonSchema::validate_checked(Value& value, const Value* comparison, const ConstSchemaPtr& root,
                                  const Value* dataRoot, unsigned flags, const std::string& valuePath,
                                  RecursionCheck& check) const {
    // 1. "convert": a successful coercion is all that is checked.
    if (!convert.empty()) {
        // When "convert" is set, only the coercion is checked. "$ref", the combinators, "enum" and
        // the keywords are never reached, and the coerced value stays in place.
        if (!coerce_to_schema_type(value, convert)) throw general_exception(valuePath, HMI_E_INVALID_TYPE);
        return;
    }
    // 2. A schema document as value: it must compile.
    if (refKind == SchemaRefKind::MetaSchema) {
        // The value itself must be a schema. It is serialised and compiled with flags 0, the
        // compiled result is dropped, and any compile error propagates. Control then continues to
        // the next step.
        std::string text;
        value_to_compact_json(value, text);
        json_schema_from_text_or_throw(baseUri, text, 0, std::string());
    }
    // 3. Nodes that accept schema documents check nothing further.
    if (contains_schema_ref()) return;

    // The visitor is tied to check for the rest of this call. A reference target is visited before
    // it is descended into, so a reference chain that passes the limit throws HMI_E_RECURSION.
    RecursionVisitor visitor(check);
    // 5. A reference checks its target only.
    if (!ref.empty()) {
        // The target gets no comparison value. Whatever the target does to the value stays, and
        // none of this node's own keywords run.
        ConstSchemaPtr target = resolve_ref(baseUri, ref, root);
        if (!target) throw general_exception(valuePath, HMI_E_INVALID_PATH);
        if (visitor.visit(*target) && check.limit_exceeded()) throw general_exception(valuePath, HMI_E_RECURSION);
        target->validate_checked(value, nullptr, root, dataRoot, flags, valuePath, check);
        return;
    }

    bool typeStep = true;
    // 7. Alternatives: "oneOf" wins over "anyOf".
    if (auto oneOf = combinators.find("oneOf"); oneOf != combinators.end()) {
        // Each member runs on a copy, in trial mode, with missing required members counted as
        // errors and with an empty value path. Only the message of the last failure is kept, for
        // the HMI_E_NO_MATCHES error.
        const unsigned memberFlags = (flags & ~ValidationAllowMissingRequired) | ValidationTrial;
        bool matched = false;
        std::string lastFailure;
        for (const SchemaPtr& member : oneOf->second) {
            Value copy = value;
            try {
                member->validate_checked(copy, nullptr, root, dataRoot, memberFlags, std::string(), check);
            } catch (const general_exception& e) {
                lastFailure = e.message;
                continue;
            }
            // Every member is tried, so ambiguity is found. For example, the value 5 against
            // [{"type":"integer"}, {"minimum":0}] matches both and throws here.
            if (matched) throw general_exception(valuePath, HMI_E_MULTIPLE_MATCHES);
            matched = true;
            (void)copy_values_into(copy, value);
            // The type step is skipped when a matched member has a type set or a value type other
            // than Null.
            if (!member->typeSet.empty() || member->valueType != ValueType::Null) typeStep = false;
        }
        if (!matched) throw general_exception(valuePath, HMI_E_NO_MATCHES, lastFailure);
    } else if (auto anyOf = combinators.find("anyOf"); anyOf != combinators.end()) {
        // Unlike "oneOf", members are not trials and keep the real value path. The first member
        // that succeeds wins, its converted copy is merged back, and the search stops.
        const unsigned memberFlags = flags & ~ValidationAllowMissingRequired;
        bool matched = false;
        for (const SchemaPtr& member : anyOf->second) {
            Value copy = value;
            try {
                member->validate_checked(copy, nullptr, root, dataRoot, memberFlags, valuePath, check);
            } catch (const general_exception&) {
                continue;
            }
            (void)copy_values_into(copy, value);
            typeStep = false;
            matched = true;
            break;
        }
        if (!matched) throw general_exception(valuePath, HMI_E_NO_MATCHES);
    }

    // 8. "allOf", with functions and their write schemas.
    bool function = false;
    SchemaPtr writeSchema;
    if (auto allOf = combinators.find("allOf"); allOf != combinators.end()) {
        for (const SchemaPtr& member : allOf->second) {
            // The "function" flag comes from each member's own attribute and only when it is a
            // Bool, so a later member overrides an earlier one. The scan stops only once a
            // function flag and a write schema are both found.
            if (const Value* flag = member->own_attribute("function"); flag && flag->type() == ValueType::Bool)
                function = flag->as_bool();
            if (member->writeValue) writeSchema = member->writeValue;
            if (function && writeSchema) break;
        }
        // A function with no write schema cannot take a value; the error reports the expected type
        // as "void".
        if (function && !writeSchema) throw invalid_type_exception(valuePath, std::string("void"), value.type());
        // Otherwise the members check the real value in turn, so a conversion made by one member
        // is seen by the next, and the first failure propagates.
        if (!function) {
            for (const SchemaPtr& member : allOf->second)
                member->validate_with_root(value, root, dataRoot, flags, valuePath, check);
        }
    }

    // 9. Extra keyword objects: media type, "not", conditional.
    for (const KeywordsPtr& extra : extraKeywords) extra->validate(*this, valuePath, value, root, dataRoot, flags, check);

    // 10. Functions with a write schema check the written value only.
    if (function || is_function()) {
        // A write schema found in "allOf" wins over the node's own writeValue. With neither, a
        // function node goes on to the type step as usual.
        const SchemaPtr& schema = writeSchema ? writeSchema : writeValue;
        if (schema) {
            schema->validate_with_root(value, root, dataRoot, flags, valuePath, check);
            return;
        }
    }

    // 11. The type step.
    if (typeStep) type_step(*this, value, flags, valuePath);

    // 12. "enum".
    if (!enumValues.empty()) {
        // Direct equality is tried first, then a copy converted to the entry's type. For example,
        // an Int 1 converted to Double can match a 1.0 entry. A Null entry only ever matches by
        // equality.
        bool found = false;
        for (const Value& entry : enumValues) {
            if (entry == value) {
                found = true;
                break;
            }
            if (entry.type() != ValueType::Null) {
                Value copy = value;
                if (copy.convert(entry.type()) && copy == entry) {
                    found = true;
                    break;
                }
            }
        }
        if (!found) throw general_exception(valuePath, HMI_E_ENUM_VALUE_MISMATCH, value_to_string(value));
    }

    // 13. The keyword object.
    if (keywords) keywords->validate_with_context(*this, valuePath, value, comparison, root, dataRoot, flags, check);
}

// A type set from a "type" array decides alone, and its error names the set's first member.
// Otherwise Any, an exact match or an inferred type passes, and Int or Int64 are accepted where
// Double is expected.
void JsonSchema::check_type(const std::string& valuePath, const Value& value, const ConstSchemaPtr& root) const {
    const ValueType got = value.type();
    if (!typeSet.empty()) {
        if (!typeSet.contains(got)) throw invalid_type_exception(valuePath, *typeSet.begin(), got);
        return;
    }
    const ValueType expected = value_type(false, root);
    if (expected == ValueType::Any || expected == got || typeInferred) return;
    if ((got == ValueType::Int || got == ValueType::Int64) && expected == ValueType::Double) return;
    throw invalid_type_exception(valuePath, expected, got);
}

// Takes its arguments by value and delegates, so the callee works on copies of the path, value and
// root pointer.
void JsonSchema::check_type_by_value(std::string valuePath, Value value, ConstSchemaPtr root) const {
    check_type(valuePath, value, root);
}

// The value path is rewritten from the "a[2]" style into "a::2" so that both paths can be walked
// by the same tokenizer. Either path being unreadable gives a null value.
Value resolve_data_ref(const DataReference& reference, const std::string& valuePath, const Value* dataRoot) {
    const std::string pointerPath = schema_pointer_to_path(reference.pointer);
    std::string ownPath = valuePath;
    replace_all(ownPath, "[", "::");
    erase_char(ownPath, ']');
    SymbolPathTokenizer pointerTokens(pointerPath.c_str());
    SymbolPathTokenizer ownTokens(ownPath.c_str());
    if (!pointerTokens.is_valid() || !ownTokens.is_valid()) return Value();
    const Value* current = dataRoot;
    // At each depth, the pointer's token is tried first. If it names no child, the value path's
    // token at that depth is used instead, which lets a pointer follow the index of the value
    // being validated. A pointer with no tokens yields a copy of the data root, or null when there
    // is no data root.
    while (pointerTokens.next()) {
        const bool ownHasToken = ownTokens.next();
        if (!current) return Value();
        const Value* child = child_value(current, pointerTokens.token());
        if (!child && ownHasToken) child = child_value(current, ownTokens.token());
        current = child;
    }
    return current ? *current : Value();
}

} // namespace ZuvoSrv

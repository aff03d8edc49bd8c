// The validation slots of the keyword classes: what each class checks of a value after the
// driver has handled the node itself.
#include "jsonschema/schema/ArrayKeywords.h"
#include "jsonschema/schema/ExtraKeywords.h"
#include "jsonschema/schema/ObjectKeywords.h"
#include "jsonschema/schema/ScalarKeywords.h"
#include "jsonschema/schema/SchemaExceptions.h"
#include "jsonschema/schema/SchemaRegex.h"
#include "jsonschema/schema/SchemaValidation.h"
#include "support/encoding/Utf8Validation.h"
#include "support/paths/PathText.h"
#include "support/random/ValueHash.h"
#include "support/strings/Base64.h"
#include "support/strings/ValueTypeNames.h"

#include <cmath>
#include <set>

namespace ZuvoSrv {

// --- scalar classes ------------------------------------------------------------------------------

void JsonSchemaBoolean::validate(const JsonSchema&, const std::string& valuePath, Value&, const ConstSchemaPtr&,
                                 const Value*, unsigned, RecursionCheck&) const {
    // Here value is this class's own boolean, not the checked value: a false schema refuses every
    // value, and a true one accepts all.
    if (!value) throw invalid_range_exception(valuePath);
}

void JsonSchemaConst::validate(const JsonSchema&, const std::string& valuePath, Value& v, const ConstSchemaPtr&,
                               const Value*, unsigned, RecursionCheck&) const {
    // Equality uses Value's operator==; the report carries both the constant and the actual value.
    if (!(v == value)) throw invalid_range_exception(valuePath, value, v);
}

void JsonSchemaString::validate(const JsonSchema& owner, const std::string& valuePath, Value& value,
                                const ConstSchemaPtr& root, const Value*, unsigned, RecursionCheck&) const {
    // Only strings are measured, counted by utf8_length. Bounds are cast to uint32, so a negative
    // limit becomes a very large number. Other types go straight on to the pattern and type
    // checks.
    if (value.type() == ValueType::String && (minLength || maxLength)) {
        const auto length = static_cast<std::uint32_t>(utf8_length(value.c_str()));
        if (minLength && static_cast<std::uint32_t>(*minLength) > length)
            throw string_length_exception(valuePath, static_cast<std::uint32_t>(*minLength), ">", length);
        if (maxLength && static_cast<std::uint32_t>(*maxLength) < length)
            throw string_length_exception(valuePath, static_cast<std::uint32_t>(*maxLength), "<", length);
    }
    // The checks of named string formats belong to the format checker, which is not part of
    // this engine yet; "pattern" is checked here.
    if (pattern) {
        // The pattern applies to any type through value_to_string, so a number is matched in its
        // text form. regex_search_text finds a match anywhere in the text rather than a full
        // match, and throws on a bad pattern or an over-long text.
        const std::string text = value_to_string(value);
        if (!regex_search_text(*pattern, text, valuePath)) throw regex_exception(valuePath, *pattern, text);
    }
    // The type is checked last, so a wrong-typed string value can fail on its length or pattern
    // first.
    owner.check_type(valuePath, value, root);
}

void JsonSchemaInteger::validate(const JsonSchema& owner, const std::string& valuePath, Value& value,
                                 const ConstSchemaPtr& root, const Value* dataRoot, unsigned flags,
                                 RecursionCheck&) const {
    const ValueType type = value.type();
    if (type == ValueType::Double || type == ValueType::Int || type == ValueType::Int64) {
        // A bound with data is a reference resolved against dataRoot at validation time and read
        // as a double; otherwise its fixed value is used.
        auto bound_of = [&](const NumberBoundValue& bound) {
            return bound.data ? resolve_data_ref(*bound.data, valuePath, dataRoot).as_double() : bound.value;
        };
        // In repair mode a value outside minimum or maximum is replaced by the bound instead of
        // throwing. For example, minimum 0 with value -3 stores a double Value 0.0.
        const bool repair = flags & ValidationRepair;
        const double v = value.as_double();
        if (minimum) {
            const double b = bound_of(*minimum);
            // The boolean form of exclusiveMinimum makes minimum strict: minimum 5 then rejects 5
            // itself.
            const bool exclusive = exclusiveMinimum && exclusiveMinimum->isBool && exclusiveMinimum->boolValue;
            if (exclusive ? b >= v : b > v) {
                if (!repair) throw invalid_range_exception(valuePath, Value(b), exclusive ? ">=" : ">", value);
                value = Value(b);
            }
        }
        if (maximum) {
            const double b = bound_of(*maximum);
            const bool exclusive = exclusiveMaximum && exclusiveMaximum->isBool && exclusiveMaximum->boolValue;
            // Re-read, because repair may just have replaced the value with the minimum.
            const double current = value.as_double();
            if (exclusive ? current >= b : current > b) {
                if (!repair) throw invalid_range_exception(valuePath, Value(b), exclusive ? "<=" : "<", value);
                value = Value(b);
            }
        }
        // The numeric forms of exclusiveMaximum and exclusiveMinimum are checked after any repair
        // and always throw; they are never repaired.
        const double current = value.as_double();
        if (exclusiveMaximum && !exclusiveMaximum->isBool && current >= exclusiveMaximum->value)
            throw invalid_range_exception(valuePath, Value(exclusiveMaximum->value), "<=", value);
        if (exclusiveMinimum && !exclusiveMinimum->isBool && exclusiveMinimum->value >= current)
            throw invalid_range_exception(valuePath, Value(exclusiveMinimum->value), ">=", value);
        if (multipleOf) {
            const double m = bound_of(*multipleOf);
            // The quotient's fractional part must lie within 2^-51 of 0 or of 1 to absorb
            // rounding. For example, 0.3/0.1 gives 2.9999999999999996, so r is 1 - 2^-51 and
            // passes. A NaN r fails the test and throws.
            const double r = std::fmod(current / m, 1.0);
            constexpr double tolerance = 0x1p-51;
            if (!(std::fabs(r) <= tolerance || std::fabs(r) >= 1.0 - tolerance))
                throw invalid_range_exception(valuePath, Value(m), "%", value);
        }
    }
    owner.check_type(valuePath, value, root);
}

// --- extra keyword classes -----------------------------------------------------------------------

void JsonSchemaNot::validate(const JsonSchema&, const std::string& valuePath, Value& value, const ConstSchemaPtr& root,
                             const Value* dataRoot, unsigned flags, RecursionCheck& check) const {
    // Passes only if the inner schema throws; its general_exception is swallowed. An absent inner
    // schema accepts everything.
    if (!schema) return;
    try {
        schema->validate_with_root(value, root, dataRoot, flags, valuePath, check);
    } catch (const general_exception&) {
        return;
    }
    // Reached only when the inner schema accepted the value.
    throw general_exception(valuePath, HMI_E_EXCLUDED);
}

void JsonSchemaConditional::validate(const JsonSchema&, const std::string& valuePath, Value& value,
                                     const ConstSchemaPtr& root, const Value* dataRoot, unsigned flags,
                                     RecursionCheck& check) const {
    // Without if, or with neither then nor else, nothing is checked.
    if (!ifSchema || (!thenSchema && !elseSchema)) return;
    bool condition = true;
    try {
        // Any general_exception from the if schema selects else; that exception itself is never
        // reported.
        ifSchema->validate_checked(value, nullptr, root, dataRoot, flags, valuePath, check);
    } catch (const general_exception&) {
        condition = false;
    }
    if (condition) {
        if (thenSchema) thenSchema->validate_checked(value, nullptr, root, dataRoot, flags, valuePath, check);
    } else if (elseSchema) {
        elseSchema->validate_with_root(value, root, dataRoot, flags, valuePath, check);
    }
}

void JsonSchemaMediaType::validate(const JsonSchema&, const std::string& valuePath, Value& value,
                                   const ConstSchemaPtr&, const Value*, unsigned, RecursionCheck&) const {
    // Non-strings are rejected here outright, not left to a later type check.
    if (value.type() != ValueType::String) throw invalid_type_exception(valuePath, ValueType::String, value.type());
    std::vector<std::uint8_t> bytes;
    // Only base64 is decoded; any other contentEncoding leaves the text as it is.
    if (contentEncoding && *contentEncoding == "base64") {
        // A text that is not base64 is reported as a type error with String expected.
        if (!is_base64(value.c_str())) throw invalid_type_exception(valuePath, ValueType::String, value.type());
        bytes = base64_decode(value.text());
    }
    if (contentMediaType && *contentMediaType == "application/json") {
        // Decoded bytes are parsed when there are any. If decoding gave no bytes, as for an empty
        // string, the raw text is parsed instead.
        const std::string text = bytes.empty() ? std::string(value.text()) : std::string(bytes.begin(), bytes.end());
        Value scratch;
        // The parsed value is discarded; only whether the text is well-formed JSON is checked.
        const ResultPair result = value_from_json(text, scratch);
        if (!result.ok()) throw syntax_exception(valuePath, result.result());
    }
}

// --- arrays --------------------------------------------------------------------------------------

void JsonSchemaArray::validate(const JsonSchema& owner, const std::string& valuePath, Value& value,
                               const ConstSchemaPtr& root, const Value* dataRoot, unsigned flags,
                               RecursionCheck& check) const {
    validate_with_context(owner, valuePath, value, nullptr, root, dataRoot, flags, check);
}

void JsonSchemaArray::validate_with_context(const JsonSchema& owner, const std::string& valuePath, Value& value,
                                            const Value*, const ConstSchemaPtr& root, const Value* dataRoot,
                                            unsigned flags, RecursionCheck& check) const {
    if (value.type() == ValueType::Vector) {
        const std::uint64_t size = value.size();
        // Counts compare unsigned: a negative limit becomes a huge number.
        if (minItems && !(flags & ValidationSkipMinItems) &&
            static_cast<std::uint64_t>(static_cast<std::int64_t>(*minItems)) > size)
            throw invalid_range_exception(valuePath, static_cast<std::uint64_t>(static_cast<std::int64_t>(*minItems)),
                                          size);
        if (maxItems && static_cast<std::uint64_t>(static_cast<std::int64_t>(*maxItems)) < size)
            throw invalid_range_exception(valuePath, static_cast<std::uint64_t>(static_cast<std::int64_t>(*maxItems)),
                                          size);
        // Items are compared by hash_value, and the first item whose hash was already seen is
        // reported.
        if (uniqueItems && *uniqueItems) {
            std::set<std::uint32_t> seen;
            for (auto it = value.begin_vector(); it != value.end_vector(); ++it) {
                if (!seen.insert(hash_value(*it)).second) throw unique_exception(valuePath, *it);
            }
        }
        // Holds the contains schemas that no item has matched yet; a single contains schema acts
        // as a list of one. An item that passes a schema removes it, and every schema must be
        // removed by the end.
        std::vector<SchemaPtr> pending =
            !contains.schemas.empty() ? contains.schemas
                                      : (contains.schema ? std::vector<SchemaPtr>{contains.schema} : std::vector<SchemaPtr>{});
        std::size_t index = 0;
        std::size_t tuple = 0;
        // index counts every item for its path; tuple counts only the items checked against the
        // list form of items.
        for (auto it = value.begin_vector(); it != value.end_vector(); ++it, ++index) {
            std::string itemPath = valuePath;
            append_path_index(itemPath, index);
            Value& item = *it;
            // A single items schema applies to every item. A list applies by position: with two
            // schemas, the third item falls to additionalItems.
            if (items.schema) {
                items.schema->validate_checked(item, nullptr, root, dataRoot, flags, itemPath, check);
            } else if (!items.schemas.empty()) {
                if (tuple < items.schemas.size()) {
                    items.schemas[tuple++]->validate_checked(item, nullptr, root, dataRoot, flags, itemPath, check);
                } else if (additionalItems && additionalItems->schema) {
                    additionalItems->schema->validate_checked(item, nullptr, root, dataRoot, flags, itemPath, check);
                } else if (additionalItems && additionalItems->isBool && !additionalItems->value) {
                    throw invalid_range_exception(valuePath, item);
                }
            }
            // Each pending contains schema is tried on the current item; a failure just leaves it
            // pending.
            for (auto p = pending.begin(); p != pending.end();) {
                try {
                    (*p)->validate_checked(item, nullptr, root, dataRoot, flags, itemPath, check);
                    p = pending.erase(p);
                } catch (const general_exception&) {
                    ++p;
                }
            }
        }
        // Some contains schema matched no item, which an empty array always causes. The report
        // carries the first item, or a null Value when the array is empty.
        if (!pending.empty())
            throw invalid_range_exception(valuePath, value.size() ? *value.begin_vector() : Value());
    }
    owner.check_type(valuePath, value, root);
}

// --- objects -------------------------------------------------------------------------------------

void JsonSchemaObject::validate(const JsonSchema& owner, const std::string& valuePath, Value& value,
                                const ConstSchemaPtr& root, const Value* dataRoot, unsigned flags,
                                RecursionCheck& check) const {
    validate_with_context(owner, valuePath, value, nullptr, root, dataRoot, flags, check);
}

void JsonSchemaObject::validate_with_context(const JsonSchema& owner, const std::string& valuePath, Value& value,
                                             const Value*, const ConstSchemaPtr& root, const Value* dataRoot,
                                             unsigned flags, RecursionCheck& check) const {
    // The owner's type, taken through its $ref but not through combinators, decides how member
    // paths are written. It is also compared with the value's type at the end.
    const ValueType ownType = owner.value_type(false, root);
    if (value.type() == ValueType::Map || value.type() == ValueType::Struct) {
        // For dependencies, a member counts only when it exists and isset; required below needs
        // only that it exists.
        auto member_set = [&](const std::string& memberName) {
            const Value* member = value.find(memberName);
            return member && member->isset();
        };
        // Each dependency applies only when its trigger member is set. It then demands one name,
        // several names, or a schema on the whole object.
        for (const auto& [memberName, dependency] : dependencies) {
            if (!member_set(memberName)) continue;
            switch (dependency.dependencyKind) {
            case DependencyKind::Name:
                if (!member_set(dependency.name))
                    throw general_exception(valuePath, HMI_E_REQUIRED_FIELD, dependency.name);
                break;
            case DependencyKind::Names:
                for (const std::string& needed : dependency.names) {
                    if (!member_set(needed)) throw general_exception(valuePath, HMI_E_REQUIRED_FIELD, needed);
                }
                break;
            case DependencyKind::Schema:
                if (dependency.schema)
                    dependency.schema->validate_checked(value, nullptr, root, dataRoot, flags, valuePath, check);
                break;
            }
        }
        if (required) {
            for (const std::string& memberName : *required) {
                if (value.find(memberName)) continue;
                // Adding missing members in repair mode needs default filling, which this
                // engine does not offer yet: a missing member is reported instead.
                if (flags & ValidationAllowMissingRequired) continue;
                throw general_exception(valuePath, HMI_E_REQUIRED_FIELD, memberName);
            }
        }
        // The member count is taken before any forbidden members are removed below.
        const std::uint64_t count = value.size();
        if (maxProperties && static_cast<std::uint64_t>(static_cast<std::int64_t>(*maxProperties)) < count)
            throw invalid_range_exception(valuePath,
                                          static_cast<std::uint64_t>(static_cast<std::int64_t>(*maxProperties)), count);
        if (minProperties && static_cast<std::uint64_t>(static_cast<std::int64_t>(*minProperties)) > count)
            throw invalid_range_exception(valuePath,
                                          static_cast<std::uint64_t>(static_cast<std::int64_t>(*minProperties)), count);

        // Each member is checked by every patternProperties schema whose pattern matches its name.
        // A matched name is then exempt from additionalProperties.
        std::set<std::string> patternMatched;
        if (!patternProperties.empty()) {
            for (auto it = value.begin(); it != value.end(); ++it) {
                std::string memberPath = valuePath;
                append_path_element(memberPath, it.name_string(), ownType);
                for (const SchemaPtr& schema : pattern_matches(it.name_string(), memberPath)) {
                    schema->validate_checked(*it, nullptr, root, dataRoot, flags, memberPath, check);
                    patternMatched.insert(it.name_string());
                }
            }
        }
        std::vector<std::string> forbidden;
        for (auto it = value.begin(); it != value.end(); ++it) {
            const std::string& memberName = it.name_string();
            std::string memberPath = valuePath;
            append_path_element(memberPath, memberName, ownType);
            if (propertyNames) {
                Value nameValue(memberName);
                // Each name is validated as a string Value through the three-argument validate,
                // without this call's root, path or recursion check.
                propertyNames->validate(nameValue, dataRoot, flags);
            }
            // A member with its own properties schema is checked by that schema, plus any patterns
            // already applied, and never by additionalProperties.
            if (auto property = properties.find(memberName); property != properties.end()) {
                property->second->validate_checked(*it, nullptr, root, dataRoot, flags, memberPath, check);
                continue;
            }
            if (patternMatched.contains(memberName)) continue;
            bool allowed = true;
            // An additionalProperties schema whose type is Null forbids extra members instead of
            // validating them; additionalProperties false forbids them too.
            if (additionalProperties && additionalProperties->schema) {
                if (additionalProperties->schema->value_type(false, root) != ValueType::Null)
                    additionalProperties->schema->validate_checked(*it, nullptr, root, dataRoot, flags, memberPath,
                                                                   check);
                else
                    allowed = false;
            } else if (additionalProperties && additionalProperties->isBool && !additionalProperties->value) {
                allowed = false;
            }
            if (allowed) continue;
            // Without repair, an extra member throws at once. With repair, its name is collected
            // and removed only after the loop over the members has ended.
            if (!(flags & ValidationRepair)) throw general_exception(valuePath, HMI_E_UNEXPECTED_FIELD, memberName);
            forbidden.push_back(memberName);
        }
        for (const std::string& memberName : forbidden) value.remove(memberName);
    }
    // A schema typed as event, message or alarm demands exactly that type of value, even when the
    // value is not a map or struct.
    if (ownType == ValueType::Event || ownType == ValueType::Message || ownType == ValueType::Alarm) {
        if (value.type() != ownType) throw invalid_type_exception(valuePath, ownType, value.type());
    }
    owner.check_type(valuePath, value, root);
}

} // namespace ZuvoSrv

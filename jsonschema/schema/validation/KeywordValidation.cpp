// The validation slots of the keyword classes: what each class checks of a value after the
// driver has handled the node itself.
#include "jsonschema/schema/keywords/ArrayKeywords.h"
#include "jsonschema/schema/keywords/ExtraKeywords.h"
#include "jsonschema/schema/keywords/ObjectKeywords.h"
#include "jsonschema/schema/validation/JsonEquality.h"
#include "jsonschema/schema/keywords/ScalarKeywords.h"
#include "jsonschema/schema/exceptions/SchemaExceptions.h"
#include "jsonschema/schema/formats/SchemaFormats.h"
#include "jsonschema/schema/regex/SchemaRegex.h"
#include "jsonschema/schema/validation/SchemaValidation.h"
#include "support/encoding/Utf8Validation.h"
#include "support/paths/PathText.h"
#include "support/random/ValueHash.h"
#include "text/strings/Base64.h"
#include "support/strings/ValueTypeNames.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <unordered_map>

namespace ZuvoSrv {

namespace {

// The repaired number at the bound, of the value's own type: an integer stays an integer
// (rounded into the range), an exclusive bound moves to the nearest value inside it.
Value clamped_number(const Value& value, double bound, bool exclusive, bool lower)
{
    // Returns a new value and leaves the input untouched. Integers snap to the nearest whole
    // number on the allowed side: a lower bound of 2.5 gives 3, and an upper bound of 2.5 gives 2.
    const ValueType type = value.type();
    if (type == ValueType::Int || type == ValueType::Int64) {
        double whole = lower ? std::ceil(bound) : std::floor(bound);
        // When an exclusive bound is already whole, the bound itself is outside the range, so the
        // value moves one step inward. An exclusive lower bound of 3 gives 4, and an exclusive
        // upper bound of 3 gives 2.
        if (exclusive && whole == bound) {
            whole += lower ? 1.0 : -1.0;
        }
        if (type == ValueType::Int) {
            // Clamping before the cast keeps bounds beyond the 32-bit range from overflowing the
            // conversion to int.
            whole = std::clamp(whole, -2147483648.0, 2147483647.0);
            return Value(static_cast<int>(whole));
        }
        // The upper limit is the largest double below 2^63, because 2^63 itself cannot convert to
        // int64.
        whole = std::clamp(whole, -9223372036854775808.0, 9223372036854774784.0);
        return Value(static_cast<std::int64_t>(whole));
    }
    // A double moves one ulp past an exclusive bound toward the inside. An exclusive lower bound
    // of 1.0 gives the smallest double above 1.0.
    if (exclusive) {
        return Value(std::nextafter(bound, lower ? HUGE_VAL : -HUGE_VAL));
    }
    // An inclusive bound is a valid value, so a double is repaired to the bound itself.
    return Value(bound);
}

// Whether v is a whole multiple of m, with a tolerance relative to the quotient: 0.7 / 0.1 is
// 6.999999999999999 in doubles and still counts as 7. NaN and infinite quotients fail.
bool is_multiple(double v, double m)
{
    const double quotient = v / m;
    // A zero divisor gives an infinite quotient, or NaN for 0 / 0, so multipleOf 0 rejects every
    // value.
    if (!std::isfinite(quotient)) {
        return false;
    }
    const double nearest = std::nearbyint(quotient);
    // The tolerance grows with the quotient. For 0.7 / 0.1 the gap to 7 is about 8.9e-16, and the
    // allowance is 7 * 8 * DBL_EPSILON, about 1.2e-14, so the value passes. A quotient of 0 passes
    // with a gap of 0.
    return std::fabs(quotient - nearest) <= std::fabs(quotient) * 8.0 * DBL_EPSILON;
}

} // namespace

// --- scalar classes ------------------------------------------------------------------------------

void JsonSchemaBoolean::validate(const JsonSchema&, const std::string& valuePath, Value&, const ConstSchemaPtr&,
                                 const Value*, unsigned, RecursionCheck&) const
{
    // The input is never examined: when the member value tests false, every input is rejected
    // under the keyword "false".
    if (!value) {
        throw with_keyword(invalid_range_exception(valuePath), "false");
    }
}

void JsonSchemaConst::validate(const JsonSchema&, const std::string& valuePath, Value& v, const ConstSchemaPtr&,
                               const Value*, unsigned, RecursionCheck&) const
{
    // json_equal makes 1, 1.0 and an int64 1 match the constant, while true never matches 1. The
    // error names both the expected and the actual value.
    if (!json_equal(v, value)) {
        throw with_keyword(invalid_range_exception(valuePath, value, v), "const");
    }
}

void JsonSchemaString::validate(const JsonSchema& owner, const std::string& valuePath, Value& value,
                                const ConstSchemaPtr& root, const Value*, unsigned, RecursionCheck&) const
{
    // Lengths are checked only for strings, using utf8_length on the text. minLength is tested
    // first, so it is the one reported when both limits fail.
    if (value.type() == ValueType::String && (minLength || maxLength)) {
        const auto length = static_cast<std::uint32_t>(utf8_length(value.c_str()));
        if (minLength && static_cast<std::uint32_t>(*minLength) > length) {
            throw with_keyword(string_length_exception(valuePath, static_cast<std::uint32_t>(*minLength), ">", length),
                               "minLength");
        }
        if (maxLength && static_cast<std::uint32_t>(*maxLength) < length) {
            throw with_keyword(string_length_exception(valuePath, static_cast<std::uint32_t>(*maxLength), "<", length),
                               "maxLength");
        }
    }
    // check_string_format receives this by reference and may replace the expression. Only the one
    // expression left here is searched.
    std::optional<std::string> expression = pattern;
    if (format) {
        check_string_format(*this, *format, value, valuePath, expression);
    }
    // Expressions judge texts (and the time values read from texts) only; a value of another
    // type is left to the type check.
    const ValueType type = value.type();
    if (expression && (type == ValueType::String || type == ValueType::Any || type == ValueType::DateTime ||
                       type == ValueType::TimeSpan)) {
        const std::string text = value_to_string(value);
        // The optionals compare by content, so the error names "format" only when the format
        // replaced the pattern with a different text.
        const char* keyword = expression == pattern ? "pattern" : "format";
        bool found = false;
        try {
            // Outside a budget scope, failures arrive as general_exception and get the keyword
            // attached. Inside a validation they arrive as RegexFailure, which is rethrown as the
            // same object with its carried error's keyword set. This keeps "not", "if" and
            // "contains" from reading it as a non-match.
            found = regex_search_text(*expression, text, valuePath);
        } catch (general_exception& error) {
            throw with_keyword(std::move(error), keyword);
        } catch (RegexFailure& failure) {
            failure.error.keyword = keyword;
            throw;
        }
        if (!found) {
            // The search finds the expression anywhere in the text. No match at all is reported
            // with both the expression and the text.
            throw with_keyword(regex_exception(valuePath, *expression, text), keyword);
        }
    }
    // The type check runs after the keyword checks, so a keyword failure is reported before a type
    // mismatch.
    owner.check_type(valuePath, value, root);
}

void JsonSchemaInteger::validate(const JsonSchema& owner, const std::string& valuePath, Value& value,
                                 const ConstSchemaPtr& root, const Value* dataRoot, unsigned flags,
                                 RecursionCheck&) const
{
    const ValueType type = value.type();
    if (type == ValueType::Double || type == ValueType::Int || type == ValueType::Int64) {
        // A bound with data is read from the data document through resolve_data_ref at each use.
        // Otherwise the literal bound value is used.
        auto boundOf = [&](const NumberBoundValue& bound) {
            return bound.data ? resolve_data_ref(*bound.data, valuePath, dataRoot).as_double() : bound.value;
        };
        // In repair mode, a failed minimum or maximum rewrites the value instead of throwing. The
        // numeric exclusive keywords and multipleOf still throw.
        const bool repair = flags & ValidationRepair;
        // v follows the value: it changes only when a bound is repaired.
        double v = value.as_double();
        if (minimum) {
            const double b = boundOf(*minimum);
            // Only the boolean form of exclusiveMinimum changes how minimum is applied. The
            // numeric form is checked separately further down.
            const bool exclusive = exclusiveMinimum && exclusiveMinimum->isBool && exclusiveMinimum->boolValue;
            // With minimum 5, a value of 5 fails only when the bound is exclusive. An Int 4
            // repaired against minimum 5.5 becomes Int 6.
            if (exclusive ? b >= v : b > v) {
                if (!repair) {
                    throw with_keyword(invalid_range_exception(valuePath, Value(b), exclusive ? ">=" : ">", value),
                                       "minimum");
                }
                value = clamped_number(value, b, exclusive, true);
                v = value.as_double();
            }
        }
        if (maximum) {
            const double b = boundOf(*maximum);
            const bool exclusive = exclusiveMaximum && exclusiveMaximum->isBool && exclusiveMaximum->boolValue;
            // The maximum check mirrors the minimum. It runs on the value already repaired against
            // the minimum, so contradictory bounds end at the maximum's repair.
            if (exclusive ? v >= b : v > b) {
                if (!repair) {
                    throw with_keyword(invalid_range_exception(valuePath, Value(b), exclusive ? "<=" : "<", value),
                                       "maximum");
                }
                value = clamped_number(value, b, exclusive, false);
                v = value.as_double();
            }
        }
        const double current = v;
        // The numeric exclusive bounds are literal and compare against the possibly repaired
        // value. They throw even in repair mode.
        if (exclusiveMaximum && !exclusiveMaximum->isBool && current >= exclusiveMaximum->value) {
            throw with_keyword(invalid_range_exception(valuePath, Value(exclusiveMaximum->value), "<=", value),
                               "exclusiveMaximum");
        }
        if (exclusiveMinimum && !exclusiveMinimum->isBool && exclusiveMinimum->value >= current) {
            throw with_keyword(invalid_range_exception(valuePath, Value(exclusiveMinimum->value), ">=", value),
                               "exclusiveMinimum");
        }
        if (multipleOf) {
            // The divisor may come from the data document, like the bounds.
            const double m = boundOf(*multipleOf);
            if (!is_multiple(current, m)) {
                throw with_keyword(invalid_range_exception(valuePath, Value(m), "%", value), "multipleOf");
            }
        }
    }
    owner.check_type(valuePath, value, root);
}

// --- extra keyword classes -----------------------------------------------------------------------

void JsonSchemaNot::validate(const JsonSchema&, const std::string& valuePath, Value& value, const ConstSchemaPtr& root,
                             const Value* dataRoot, unsigned flags, RecursionCheck& check) const
{
    // Without an excluded schema, "not" accepts everything.
    if (!schema) {
        return;
    }
    // On a copy: the excluded schema's conversions and repairs must not reach the value.
    Value copy = value;
    try {
        // Any general_exception means the value fails the excluded schema, so "not" passes. A
        // RegexFailure is not caught here and ends the validation.
        schema->validate_with_root(copy, root, dataRoot, flags, valuePath, check);
    } catch (const general_exception&) {
        return;
    }
    // The value passed the excluded schema, so "not" fails with HMI_E_EXCLUDED.
    throw with_keyword(general_exception(valuePath, HMI_E_EXCLUDED), "not");
}

void JsonSchemaConditional::validate(const JsonSchema&, const std::string& valuePath, Value& value,
                                     const ConstSchemaPtr& root, const Value* dataRoot, unsigned flags,
                                     RecursionCheck& check) const
{
    // Without "if", or with neither "then" nor "else", nothing is checked, and the condition is
    // not even evaluated.
    if (!ifSchema || (!thenSchema && !elseSchema)) {
        return;
    }
    bool condition = true;
    // The condition is tested on a copy; only "then" or "else" may change the value.
    Value copy = value;
    try {
        // Only a general_exception marks the condition false. A RegexFailure propagates out of
        // "if".
        ifSchema->validate_checked(copy, nullptr, root, dataRoot, flags, valuePath, check);
    } catch (const general_exception&) {
        condition = false;
    }
    if (condition) {
        if (thenSchema) {
            // The branch runs on the real value, so its repairs and conversions are kept.
            thenSchema->validate_checked(value, nullptr, root, dataRoot, flags, valuePath, check);
        }
    } else if (elseSchema) {
        elseSchema->validate_with_root(value, root, dataRoot, flags, valuePath, check);
    }
}

void JsonSchemaMediaType::validate(const JsonSchema&, const std::string& valuePath, Value& value, const ConstSchemaPtr&,
                                   const Value*, unsigned, RecursionCheck&) const
{
    // A value that is not a string fails the content keywords under contentMediaType, whatever the
    // encoding.
    if (value.type() != ValueType::String) {
        throw with_keyword(invalid_type_exception(valuePath, ValueType::String, value.type()), "contentMediaType");
    }
    std::vector<std::uint8_t> bytes;
    // Only the encoding "base64" is recognised. Any other encoding leaves the string as it stands.
    if (contentEncoding && *contentEncoding == "base64") {
        if (!is_base64(value.c_str())) {
            throw with_keyword(invalid_type_exception(valuePath, ValueType::String, value.type()), "contentEncoding");
        }
        bytes = base64_decode(value.text());
    }
    if (contentMediaType && *contentMediaType == "application/json") {
        // The parser reads the decoded bytes when there are any. Otherwise, including base64 that
        // decodes to nothing, it reads the string itself.
        const std::string text = bytes.empty() ? std::string(value.text()) : std::string(bytes.begin(), bytes.end());
        Value scratch;
        // Only the syntax is tested: the parsed value in scratch is thrown away. Media types other
        // than application/json are not checked.
        const ResultPair result = value_from_json(text, scratch);
        if (!result.ok()) {
            throw with_keyword(syntax_exception(valuePath, result.result()), "contentMediaType");
        }
    }
}

// --- arrays --------------------------------------------------------------------------------------

void JsonSchemaArray::validate(const JsonSchema& owner, const std::string& valuePath, Value& value,
                               const ConstSchemaPtr& root, const Value* dataRoot, unsigned flags,
                               RecursionCheck& check) const
{
    // Arrays are validated with no context value.
    validate_with_context(owner, valuePath, value, nullptr, root, dataRoot, flags, check);
}

void JsonSchemaArray::validate_with_context(const JsonSchema& owner, const std::string& valuePath, Value& value,
                                            const Value*, const ConstSchemaPtr& root, const Value* dataRoot,
                                            unsigned flags, RecursionCheck& check) const
{
    if (value.type() == ValueType::Vector) {
        const std::uint64_t size = value.size();
        // Counts compare unsigned: a negative limit becomes a huge number.
        if (minItems && !(flags & ValidationSkipMinItems) &&
            static_cast<std::uint64_t>(static_cast<std::int64_t>(*minItems)) > size) {
            throw with_keyword(invalid_range_exception(
                                   valuePath, static_cast<std::uint64_t>(static_cast<std::int64_t>(*minItems)), size),
                               "minItems");
        }
        if (maxItems && static_cast<std::uint64_t>(static_cast<std::int64_t>(*maxItems)) < size) {
            throw with_keyword(invalid_range_exception(
                                   valuePath, static_cast<std::uint64_t>(static_cast<std::int64_t>(*maxItems)), size),
                               "maxItems");
        }
        // Each item is compared only with earlier items of the same json_hash. For [1, 1.0] both
        // hash by the double 1.0 and compare equal, so the second item is reported.
        if (uniqueItems && *uniqueItems) {
            // Equal hashes are confirmed by equality: a collision is not a duplicate.
            std::unordered_multimap<std::uint32_t, const Value*> seen;
            for (auto it = value.begin_vector(); it != value.end_vector(); ++it) {
                const std::uint32_t hash = json_hash(*it);
                auto [first, last] = seen.equal_range(hash);
                for (; first != last; ++first) {
                    if (json_equal(*first->second, *it)) {
                        throw with_keyword(unique_exception(valuePath, *it), "uniqueItems");
                    }
                }
                seen.emplace(hash, &*it);
            }
        }
        // A list of contains schemas replaces the single one. Each schema in the list must be
        // matched by at least one item.
        std::vector<SchemaPtr> pending =
            !contains.schemas.empty()
                ? contains.schemas
                : (contains.schema ? std::vector<SchemaPtr>{contains.schema} : std::vector<SchemaPtr>{});
        std::size_t index = 0;
        // tuple counts the items consumed by positional schemas. It advances only while such
        // schemas remain.
        std::size_t tuple = 0;
        // One path buffer for all items: only the index part changes.
        std::string itemPath = valuePath;
        for (auto it = value.begin_vector(); it != value.end_vector(); ++it, ++index) {
            itemPath.resize(valuePath.size());
            append_path_index(itemPath, index);
            Value& item = *it;
            // A single items schema applies to every item. The list form applies schemas by
            // position, and additionalItems governs the items past the list. Without
            // additionalItems, those items are accepted.
            if (items.schema) {
                items.schema->validate_checked(item, nullptr, root, dataRoot, flags, itemPath, check);
            } else if (!items.schemas.empty()) {
                if (tuple < items.schemas.size()) {
                    items.schemas[tuple++]->validate_checked(item, nullptr, root, dataRoot, flags, itemPath, check);
                } else if (additionalItems && additionalItems->schema) {
                    additionalItems->schema->validate_checked(item, nullptr, root, dataRoot, flags, itemPath, check);
                } else if (additionalItems && additionalItems->isBool && !additionalItems->value) {
                    // A false additionalItems rejects the first item past the positional schemas.
                    // The error names the array's path, not the item's.
                    throw with_keyword(invalid_range_exception(valuePath, item), "additionalItems");
                }
            }
            // A schema leaves the pending list at its first matching item and is not tried on
            // later items. The test runs on the item itself, not on a copy.
            for (auto p = pending.begin(); p != pending.end();) {
                try {
                    (*p)->validate_checked(item, nullptr, root, dataRoot, flags, itemPath, check);
                    p = pending.erase(p);
                } catch (const general_exception&) {
                    ++p;
                }
            }
        }
        if (!pending.empty()) {
            // Any contains schema that no item matched fails the array, and an empty array fails
            // every contains schema. The error shows the first item, or an empty Value.
            throw with_keyword(invalid_range_exception(valuePath, value.size() ? *value.begin_vector() : Value()),
                               "contains");
        }
    }
    owner.check_type(valuePath, value, root);
}

// --- objects -------------------------------------------------------------------------------------

void JsonSchemaObject::validate(const JsonSchema& owner, const std::string& valuePath, Value& value,
                                const ConstSchemaPtr& root, const Value* dataRoot, unsigned flags,
                                RecursionCheck& check) const
{
    // Objects are validated with no context value.
    validate_with_context(owner, valuePath, value, nullptr, root, dataRoot, flags, check);
}

void JsonSchemaObject::validate_with_context(const JsonSchema& owner, const std::string& valuePath, Value& value,
                                             const Value*, const ConstSchemaPtr& root, const Value* dataRoot,
                                             unsigned flags, RecursionCheck& check) const
{
    // The owner's declared type selects how member paths are written. It also drives the Event,
    // Message and Alarm check at the end.
    const ValueType ownType = owner.value_type(false, root);
    if (value.type() == ValueType::Map || value.type() == ValueType::Struct) {
        auto memberSet = [&](const std::string& memberName) {
            const Value* member = value.find(memberName);
            // A member that is present but not set counts as absent for dependencies, unlike the
            // required check below, which only needs the member to be found.
            return member && member->isset();
        };
        // A dependency applies only when its trigger member is set. Name and Names require further
        // members. Schema validates the whole object against another schema.
        for (const auto& [memberName, dependency] : dependencies) {
            if (!memberSet(memberName)) {
                continue;
            }
            switch (dependency.dependencyKind) {
            case DependencyKind::Name:
                if (!memberSet(dependency.name)) {
                    throw with_keyword(general_exception(valuePath, HMI_E_REQUIRED_FIELD, dependency.name),
                                       "dependencies");
                }
                break;
            case DependencyKind::Names:
                for (const std::string& needed : dependency.names) {
                    if (!memberSet(needed)) {
                        throw with_keyword(general_exception(valuePath, HMI_E_REQUIRED_FIELD, needed), "dependencies");
                    }
                }
                break;
            case DependencyKind::Schema:
                if (dependency.schema) {
                    dependency.schema->validate_checked(value, nullptr, root, dataRoot, flags, valuePath, check);
                }
                break;
            }
        }
        if (required) {
            for (const std::string& memberName : *required) {
                if (value.find(memberName)) {
                    continue;
                }
                const bool allowMissing = flags & ValidationAllowMissingRequired;
                // A repair inserts the missing member and fills it with the defaults of its child
                // schema. Trial validations never insert. With AllowMissingRequired, the top-level
                // object (empty path) is skipped rather than filled, while nested objects are
                // still filled.
                if ((flags & ValidationRepair) && !(flags & ValidationTrial) && !(allowMissing && valuePath.empty())) {
                    // The child schema is looked up with a new RecursionCheck, apart from the
                    // check of the current validation.
                    RecursionCheck fresh;
                    const ConstSchemaPtr schema = owner.child_schema_checked(memberName, nullptr, fresh);
                    // Without a schema for the member, no defaults can be built, so the missing
                    // member is an error even in repair mode.
                    if (!schema) {
                        throw with_keyword(general_exception(valuePath, HMI_E_REQUIRED_FIELD, memberName), "required");
                    }
                    schema->apply_defaults(value.insert(memberName, Value()), 0);
                    continue;
                }
                if (allowMissing) {
                    continue;
                }
                throw with_keyword(general_exception(valuePath, HMI_E_REQUIRED_FIELD, memberName), "required");
            }
        }
        // The count is taken after the required repairs, so inserted members count toward
        // maxProperties.
        const std::uint64_t count = value.size();
        if (maxProperties && static_cast<std::uint64_t>(static_cast<std::int64_t>(*maxProperties)) < count) {
            throw with_keyword(
                invalid_range_exception(valuePath,
                                        static_cast<std::uint64_t>(static_cast<std::int64_t>(*maxProperties)), count),
                "maxProperties");
        }
        if (minProperties && static_cast<std::uint64_t>(static_cast<std::int64_t>(*minProperties)) > count) {
            throw with_keyword(
                invalid_range_exception(valuePath,
                                        static_cast<std::uint64_t>(static_cast<std::int64_t>(*minProperties)), count),
                "minProperties");
        }

        // One path buffer for all members: only the member part changes.
        std::string memberPath = valuePath;
        std::set<std::string> patternMatched;
        if (!patternProperties.empty()) {
            for (auto it = value.begin(); it != value.end(); ++it) {
                memberPath.resize(valuePath.size());
                append_path_element(memberPath, it.name_string(), ownType);
                // Every schema whose pattern matches the name validates the member. Names matched
                // by any pattern are remembered, so they are not treated as additional.
                for (const SchemaPtr& schema : pattern_matches(it.name_string(), memberPath)) {
                    schema->validate_checked(*it, nullptr, root, dataRoot, flags, memberPath, check);
                    patternMatched.insert(it.name_string());
                }
            }
        }
        // In repair mode, forbidden members are removed only after the walk over the members ends.
        std::vector<std::string> forbidden;
        for (auto it = value.begin(); it != value.end(); ++it) {
            const std::string& memberName = it.name_string();
            memberPath.resize(valuePath.size());
            append_path_element(memberPath, memberName, ownType);
            if (propertyNames) {
                Value nameValue(memberName);
                // propertyNames judges each name as a string value. This call gets no path.
                propertyNames->validate(nameValue, dataRoot, flags);
            }
            if (auto property = properties.find(memberName); property != properties.end()) {
                // When the member's type differs from the declared type, a conversion is
                // attempted. Its result is ignored, and the validation below judges the outcome.
                if (it->type() != property->second->value_type(false, root)) {
                    (void)property->second->adapt_value_type(&*it);
                }
                property->second->validate_checked(*it, nullptr, root, dataRoot, flags, memberPath, check);
                continue;
            }
            // Members listed under properties or matched by a pattern are never additional.
            if (patternMatched.contains(memberName)) {
                continue;
            }
            bool allowed = true;
            if (additionalProperties && additionalProperties->schema) {
                // An additionalProperties schema whose type is Null forbids additional members
                // rather than validating them.
                if (additionalProperties->schema->value_type(false, root) != ValueType::Null) {
                    additionalProperties->schema->validate_checked(*it, nullptr, root, dataRoot, flags, memberPath,
                                                                   check);
                } else {
                    allowed = false;
                }
            } else if (additionalProperties && additionalProperties->isBool && !additionalProperties->value) {
                allowed = false;
            }
            if (allowed) {
                continue;
            }
            // Without repair, the first forbidden member ends the validation. With repair, each
            // one is collected for removal.
            if (!(flags & ValidationRepair)) {
                throw with_keyword(general_exception(valuePath, HMI_E_UNEXPECTED_FIELD, memberName),
                                   "additionalProperties");
            }
            forbidden.push_back(memberName);
        }
        for (const std::string& memberName : forbidden) {
            value.remove(memberName);
        }
    }
    // Event, Message and Alarm schemas need a value of exactly that type, whether or not the value
    // is an object.
    if (ownType == ValueType::Event || ownType == ValueType::Message || ownType == ValueType::Alarm) {
        if (value.type() != ownType) {
            throw with_keyword(invalid_type_exception(valuePath, ownType, value.type()), "type");
        }
    }
    owner.check_type(valuePath, value, root);
}

} // namespace ZuvoSrv

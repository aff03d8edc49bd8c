// The validation driver: everything a node carries outside its keyword object ("convert",
// schema documents, "$ref", combinators, functions, extra keywords, the type step, "enum"),
// the node's type check and the resolution of "$data" pointers.
#include "jsonschema/schema/validation/SchemaValidation.h"

#include "jsonschema/codec/JsonCodecTypes.h"
#include "jsonschema/schema/validation/JsonEquality.h"
#include "jsonschema/schema/model/JsonSchema.h"
#include "jsonschema/schema/keywords/ScalarKeywords.h"
#include "jsonschema/schema/exceptions/SchemaExceptions.h"
#include "jsonschema/schema/model/SchemaKeywords.h"
#include "jsonschema/schema/regex/SchemaRegex.h"
#include "jsonschema/schema/references/SchemaRegistry.h"
#include "support/paths/PathText.h"
#include "support/paths/SymbolPathTokenizer.h"
#include "text/strings/Base64.h"
#include "support/strings/StringEdit.h"
#include "support/strings/ValueTypeNames.h"
#include "support/time/SchemaCoercion.h"
#include "support/values/ValueCopy.h"
#include "support/valuepaths/ValuePaths.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

namespace ZuvoSrv {

namespace {

bool is_string_like_type(ValueType type)
{
    return type == ValueType::String || type == ValueType::Binary || type == ValueType::Int64 ||
           type == ValueType::DateTime || type == ValueType::TimeSpan;
}

// Numbers of another host type that a numeric schema type takes: every number is a "number";
// an int64 and an integral double that no int holds are "integer" too.
bool number_fits(ValueType expected, const Value& value)
{
    const ValueType got = value.type();
    if (expected == ValueType::Double) {
        return got == ValueType::Int || got == ValueType::Int64;
    }
    if (expected != ValueType::Int) {
        return false;
    }
    if (got == ValueType::Int64) {
        return true;
    }
    if (got != ValueType::Double) {
        return false;
    }
    const double number = value.as_double();
    return std::isfinite(number) && std::floor(number) == number;
}

// Private base URI of schema documents given as values (compiled only to be checked).
constexpr const char* privateSchemaUri = "zuvo:private-value-schema";

constexpr const char* int64TextPattern = "^[A-Za-z0-9+/]{11}=$";
constexpr const char* binaryTextPattern =
    "^([A-Za-z0-9+/]{4})*([A-Za-z0-9+/]{4}|[A-Za-z0-9+/]{3}=|[A-Za-z0-9+/]{2}==)$";

bool is_container_value(const Value& value)
{
    const ValueType type = value.type();
    return type == ValueType::Vector || type == ValueType::Map || type == ValueType::Struct;
}

// Whether the value nests vectors, maps and structs more than limit levels deep (walked without
// recursion).
bool value_nesting_exceeds(const Value& value, std::size_t limit)
{
    if (!is_container_value(value)) {
        return false;
    }
    std::vector<std::pair<const Value*, std::size_t>> pending{{&value, 1}};
    while (!pending.empty()) {
        const Value* container = pending.back().first;
        const std::size_t depth = pending.back().second;
        pending.pop_back();
        if (depth > limit) {
            return true;
        }
        auto visit = [&](const Value& child) {
            if (is_container_value(child)) {
                pending.emplace_back(&child, depth + 1);
            }
        };
        if (container->type() == ValueType::Vector) {
            for (const Value& item : container->as_vector().items()) {
                visit(item);
            }
        } else {
            for (const auto& member : container->as_map().entries()) {
                visit(member.value);
            }
        }
    }
    return false;
}

// Whether a date-time text (the host's form YYYY-MM-DDThh:mm:ss[.f] with "Z" or an offset) names
// second 60 anywhere but in the last minute of a UTC day, where alone a leap second exists. The
// host's conversion would carry such a second into the next minute. Texts of another form are
// left to the conversion.
bool misplaced_leap_second(std::string_view text)
{
    auto digit = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    auto two = [&](std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
    if (text.size() < 20 || text[16] != ':' || text.substr(17, 2) != "60" || !digit(11) || !digit(12) || !digit(14) ||
        !digit(15)) {
        return false;
    }
    std::size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (digit(at)) {
            ++at;
        }
    }
    if (at >= text.size()) {
        return false;
    }
    int offset = 0;
    if (text[at] == '+' || text[at] == '-') {
        const int sign = text[at] == '-' ? -1 : 1;
        std::size_t minutesAt = at + 3;
        if (minutesAt < text.size() && text[minutesAt] == ':') {
            ++minutesAt;
        }
        if (!digit(at + 1) || !digit(at + 2) || !digit(minutesAt) || !digit(minutesAt + 1)) {
            return false;
        }
        offset = sign * (two(at + 1) * 60 + two(minutesAt));
    } else if (text[at] != 'Z' && text[at] != 'z') {
        return false;
    }
    constexpr int minutesPerDay = 24 * 60;
    const int utcMinute = ((two(11) * 60 + two(14) - offset) % minutesPerDay + minutesPerDay) % minutesPerDay;
    return utcMinute != minutesPerDay - 1;
}

// Whether the type step converts a value of type t to the combined type k.
bool converts(ValueType t, ValueType k, const Value& value, unsigned flags)
{
    const bool trial = flags & ValidationTrial;
    if (t == ValueType::Int && k == ValueType::Double) {
        return true;
    }
    if (t == ValueType::Double && k == ValueType::Int) {
        // Only an integral double inside the int range becomes an int: 1.5 is no integer and
        // must not be rounded into one. Larger integral doubles stay doubles (check_type
        // accepts them as integers).
        const double number = value.as_double();
        return std::floor(number) == number && number >= -2147483648.0 && number <= 2147483647.0;
    }
    if ((t == ValueType::Struct && k == ValueType::Map) || (t == ValueType::Map && k == ValueType::Struct)) {
        return true;
    }
    if (t == ValueType::Struct && (k == ValueType::Event || k == ValueType::Message || k == ValueType::Alarm)) {
        return true;
    }
    if (is_string_like_type(t) && k == ValueType::String) {
        return true;
    }
    if (t == ValueType::Int && k == ValueType::TimeSpan) {
        return !trial;
    }
    return false;
}

void type_step(const JsonSchema& node, Value& value, unsigned flags, const std::string& valuePath)
{
    ConstSchemaPtr selected;
    const ValueType k = node.combined_value_type(selected, &value);
    const ValueType t = value.type();
    if (k == ValueType::Any || k == t || t == ValueType::Null) {
        return;
    }
    if (converts(t, k, value, flags)) {
        value.convert(k);
    } else if ((t == ValueType::String || t == ValueType::Any) && is_string_like_type(k) && k != ValueType::String) {
        if (k == ValueType::Int64 && !is_base64_int64(value.c_str())) {
            throw with_keyword(regex_exception(valuePath, int64TextPattern, value.c_str()), "format");
        }
        if (k == ValueType::Binary && !is_base64(value.c_str())) {
            throw with_keyword(regex_exception(valuePath, binaryTextPattern, value.c_str()), "format");
        }
        if (k == ValueType::DateTime && misplaced_leap_second(value.text())) {
            throw with_keyword(format_exception(valuePath, "date-time", value.c_str()), "format");
        }
        value.convert(k);
    } else {
        return;
    }
    if (value.type() != k) {
        throw with_keyword(invalid_type_exception(valuePath, k, value.type()), "type");
    }
}

// The message of an error leaving a public entry point names the failing keyword.
void name_keyword(general_exception& error)
{
    if (error.keyword.empty()) {
        return;
    }
    error.message += " [";
    error.message += error.keyword;
    error.message += "]";
    error.keyword.clear();
}

} // namespace

void JsonSchema::validate(Value& value, const Value* dataRoot, unsigned flags) const
{
    validate_at(value, dataRoot, flags, std::string());
}

void JsonSchema::validate_at(Value& value, const Value* dataRoot, unsigned flags, const std::string& valuePath) const
{
    ConstSchemaPtr root = shared_from_this();
    RecursionCheck check;
    // One regular-expression budget for the validation and every validation nested in it.
    RegexBudgetScope regexBudget;
    try {
        // Comparisons, hashes and the copies back from alternatives recurse over the value's
        // nesting, so the outermost validation refuses what the JSON reader would refuse.
        if (regexBudget.outermost() && value_nesting_exceeds(value, jsonMaxDepth)) {
            throw general_exception(valuePath, HMI_E_RECURSION, valueTooDeepDetail);
        }
        if (!(flags & ValidationRepair)) {
            validate_checked(value, nullptr, root, dataRoot, flags, valuePath, check);
            return;
        }
        // Repairs are made on a copy that replaces the value only when it validates, so a
        // failed repair leaves the caller's value as it was.
        Value copy = value;
        validate_checked(copy, nullptr, root, dataRoot == &value ? &copy : dataRoot, flags, valuePath, check);
        value = std::move(copy);
    } catch (RegexFailure& failure) {
        if (!regexBudget.outermost()) {
            throw;
        }
        general_exception error = std::move(failure.error);
        name_keyword(error);
        throw error;
    } catch (general_exception& error) {
        name_keyword(error);
        throw;
    }
}

void JsonSchema::validate_with_root(Value& value, const ConstSchemaPtr& root, const Value* dataRoot, unsigned flags,
                                    const std::string& valuePath, RecursionCheck& check) const
{
    validate_checked(value, nullptr, root, dataRoot, flags, valuePath, check);
}

void JsonSchema::validate_checked(Value& value, const Value* comparison, const ConstSchemaPtr& root,
                                  const Value* dataRoot, unsigned flags, const std::string& valuePath,
                                  RecursionCheck& check) const
{
    // 1. "convert": a successful coercion is all that is checked.
    if (!convert.empty()) {
        if (!coerce_to_schema_type(value, convert)) {
            throw with_keyword(general_exception(valuePath, HMI_E_INVALID_TYPE), "convert");
        }
        return;
    }
    // 2. A schema document as value: it must compile.
    // It is compiled under a private URI with registration suppressed: a value must not be able
    // to add or replace definitions in the process-wide registry.
    if (refKind == SchemaRefKind::MetaSchema) {
        std::string text;
        if (const ResultPair written = value_to_compact_json(value, text); !written.ok()) {
            throw with_keyword(syntax_exception(valuePath, std::string(written.text())), "$ref");
        }
        RegistrationSuppressed suppressed;
        json_schema_from_text_or_throw(privateSchemaUri, text, 0, std::string());
    }
    // 3. Nodes that accept schema documents check nothing further.
    if (contains_schema_ref()) {
        return;
    }

    RecursionVisitor visitor(check);
    // 5. A reference checks its target only.
    if (!ref.empty()) {
        ConstSchemaPtr target = resolve_ref(baseUri, ref, root);
        if (!target) {
            throw with_keyword(general_exception(valuePath, HMI_E_INVALID_PATH), "$ref");
        }
        if (visitor.visit(*target) && check.limit_exceeded()) {
            throw with_keyword(general_exception(valuePath, HMI_E_RECURSION), "$ref");
        }
        target->validate_checked(value, nullptr, root, dataRoot, flags, valuePath, check);
        return;
    }

    bool typeStep = true;
    // 7. Alternatives: "oneOf" wins over "anyOf".
    const auto oneOf = combinators.empty() ? combinators.end() : combinators.find("oneOf");
    if (oneOf != combinators.end()) {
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
            if (matched) {
                throw with_keyword(general_exception(valuePath, HMI_E_MULTIPLE_MATCHES), "oneOf");
            }
            matched = true;
            (void)copy_values_into(copy, value);
            if (!member->typeSet.empty() || member->valueType != ValueType::Null) {
                typeStep = false;
            }
        }
        if (!matched) {
            throw with_keyword(general_exception(valuePath, HMI_E_NO_MATCHES, lastFailure), "oneOf");
        }
    } else if (auto anyOf = combinators.empty() ? combinators.end() : combinators.find("anyOf");
               anyOf != combinators.end()) {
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
        if (!matched) {
            throw with_keyword(general_exception(valuePath, HMI_E_NO_MATCHES), "anyOf");
        }
    }

    // 8. "allOf", with functions and their write schemas.
    bool function = false;
    SchemaPtr writeSchema;
    if (auto allOf = combinators.empty() ? combinators.end() : combinators.find("allOf"); allOf != combinators.end()) {
        for (const SchemaPtr& member : allOf->second) {
            if (const Value* flag = member->own_attribute("function"); flag && flag->type() == ValueType::Bool) {
                function = flag->as_bool();
            }
            if (member->writeValue) {
                writeSchema = member->writeValue;
            }
            if (function && writeSchema) {
                break;
            }
        }
        if (function && !writeSchema) {
            throw with_keyword(invalid_type_exception(valuePath, std::string("void"), value.type()), "function");
        }
        if (!function) {
            for (const SchemaPtr& member : allOf->second) {
                member->validate_with_root(value, root, dataRoot, flags, valuePath, check);
            }
        }
    }

    // 9. Extra keyword objects: media type, "not", conditional.
    for (const KeywordsPtr& extra : extraKeywords) {
        extra->validate(*this, valuePath, value, root, dataRoot, flags, check);
    }

    // 10. Functions with a write schema check the written value only.
    // (Without a write schema a function node goes on like any other, so the attribute is
    // looked up only when there is one.)
    if (const SchemaPtr& schema = writeSchema ? writeSchema : writeValue; schema && (function || is_function())) {
        schema->validate_with_root(value, root, dataRoot, flags, valuePath, check);
        return;
    }

    // 11. The type step.
    if (typeStep) {
        type_step(*this, value, flags, valuePath);
    }

    // 12. "enum".
    if (!enumValues.empty()) {
        // Entries compare as JSON values, without conversion: [true] does not take 1.
        const bool found = std::any_of(enumValues.begin(), enumValues.end(),
                                       [&](const Value& entry) { return json_equal(entry, value); });
        if (!found) {
            throw with_keyword(general_exception(valuePath, HMI_E_ENUM_VALUE_MISMATCH, value_to_string(value)), "enum");
        }
    }

    // 13. The keyword object.
    if (keywords) {
        keywords->validate_with_context(*this, valuePath, value, comparison, root, dataRoot, flags, check);
    }
}

void JsonSchema::check_type(const std::string& valuePath, const Value& value, const ConstSchemaPtr& root) const
{
    const ValueType got = value.type();
    if (!typeSet.empty()) {
        if (typeSet.contains(got)) {
            return;
        }
        if (std::any_of(typeSet.begin(), typeSet.end(), [&](ValueType type) { return number_fits(type, value); })) {
            return;
        }
        throw with_keyword(invalid_type_exception(valuePath, *typeSet.begin(), got), "type");
    }
    const ValueType expected = value_type(false, root);
    if (expected == ValueType::Any || expected == got || typeInferred) {
        return;
    }
    if (number_fits(expected, value)) {
        return;
    }
    throw with_keyword(invalid_type_exception(valuePath, expected, got), "type");
}

void JsonSchema::check_type_by_value(std::string valuePath, Value value, ConstSchemaPtr root) const
{
    check_type(valuePath, value, root);
}

Value resolve_data_ref(const DataReference& reference, const std::string& valuePath, const Value* dataRoot)
{
    const std::string pointerPath = schema_pointer_to_path(reference.pointer);
    std::string ownPath = valuePath;
    replace_all(ownPath, "[", "::");
    erase_char(ownPath, ']');
    SymbolPathTokenizer pointerTokens(pointerPath.c_str());
    SymbolPathTokenizer ownTokens(ownPath.c_str());
    if (!pointerTokens.is_valid() || !ownTokens.is_valid()) {
        return Value();
    }
    const Value* current = dataRoot;
    while (pointerTokens.next()) {
        const bool ownHasToken = ownTokens.next();
        if (!current) {
            return Value();
        }
        const Value* child = child_value(current, pointerTokens.token());
        if (!child && ownHasToken) {
            child = child_value(current, ownTokens.token());
        }
        current = child;
    }
    return current ? *current : Value();
}

} // namespace ZuvoSrv

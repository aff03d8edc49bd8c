/*
 * Reads the string, number, boolean-schema and "const" keywords from a schema document into the
 * keyword objects' fields, writes them back out as JSON, and compares two keyword objects field by
 * field. Each parse records the keywords it meets in handled and throws syntax_exception when one
 * holds the wrong kind of value, while an absent keyword leaves its field unset. Each to_json
 * writes with insert_or_update and adds "type" only when the owner's type was not inferred.
 * Numeric bounds compare equal within an absolute 2^-52, and a "$data" bound also needs the same
 * pointer text.
 */
#include "jsonschema/schema/keywords/ScalarKeywords.h"

#include "jsonschema/schema/keywords/ObjectKeywords.h"
#include "jsonschema/schema/exceptions/SchemaExceptions.h"

#include <cmath>

namespace ZuvoSrv {

namespace {

// The tolerance is absolute, not relative: 1.0 and 1.0 + 2^-52 compare equal, but distinct doubles
// near 1e20 are always farther apart than this, so large bounds must match exactly.
constexpr double numberTolerance = 0x1p-52;

// Two unset bounds are equal, and a set one never equals an unset one; for "$data" bounds both
// values are the 0.0 placeholder, so the pointer text decides.
bool same_number_bound(const NumberBound& a, const NumberBound& b)
{
    if (a.has_value() != b.has_value()) {
        return false;
    }
    if (!a) {
        return true;
    }
    return std::fabs(a->value - b->value) <= numberTolerance && a->data == b->data;
}

// The number is compared in both forms, but the flag only in the boolean form, where parse leaves
// the number at 0.0.
bool same_exclusive_bound(const std::optional<ExclusiveBound>& a, const std::optional<ExclusiveBound>& b)
{
    if (a.has_value() != b.has_value()) {
        return false;
    }
    if (!a) {
        return true;
    }
    return std::fabs(a->value - b->value) <= numberTolerance && a->isBool == b->isBool &&
           (!a->isBool || a->boolValue == b->boolValue);
}

Value number_bound_json(const NumberBoundValue& bound)
{
    if (bound.data) {
        Value object(ValueType::Struct);
        object.insert("$data", Value(bound.data->pointer));
        return object;
    }
    return Value(bound.value);
}

// Built from the explicit length, so a string holding a NUL character is kept whole rather than
// cut there.
std::string document_text(const SchemaDocument& value)
{
    return std::string(value.GetString(), value.GetStringLength());
}

} // namespace

// --- JsonSchemaString --------------------------------------------------------------------------

bool JsonSchemaString::equal_fields(const JsonSchemaString& other) const
{
    // Only the length limits and format count here; same_fields adds pattern and the format
    // bounds, so schemas differing only in pattern are equal_fields but not same_fields.
    return minLength == other.minLength && maxLength == other.maxLength && format == other.format;
}

bool JsonSchemaString::same_fields(const JsonSchemaString& other, std::size_t) const
{
    return equal_fields(other) && pattern == other.pattern && formatMinimum == other.formatMinimum &&
           formatMaximum == other.formatMaximum;
}

// A non-object document leaves every field unchanged and records no keyword.
void JsonSchemaString::parse(const std::string&, const std::string& path, const SchemaDocument& document,
                             std::vector<std::string>& handled, unsigned)
{
    if (!document.IsObject()) {
        return;
    }
    // The first letter picks the field: 'p' fills pattern, 'f' fills format; the body of this loop
    // throws with the keyword name as detail on a non-string value.
    for (const char* key : {"pattern", "format"}) {
        if (!document.HasMember(key)) {
            continue;
        }
        handled.emplace_back(key);
        const SchemaDocument& value = document[key];
        if (!value.IsString()) {
            throw syntax_exception(path, key);
        }
        (key[0] == 'p' ? pattern : format) = document_text(value);
    }
    // Index 1 is 'i' in "minLength" and 'a' in "maxLength"; conversion and any rejection of the
    // value are left to document_count_limit.
    for (const char* key : {"minLength", "maxLength"}) {
        if (!document.HasMember(key)) {
            continue;
        }
        handled.emplace_back(key);
        (key[1] == 'i' ? minLength : maxLength) = document_count_limit(document[key], path, key);
    }
    // Index 7 is 'i' in "formatMinimum" and 'a' in "formatMaximum"; the keyword counts as handled
    // even when its value is ignored.
    for (const char* key : {"formatMinimum", "formatMaximum"}) {
        if (!document.HasMember(key)) {
            continue;
        }
        handled.emplace_back(key);
        const SchemaDocument& value = document[key];
        // Only texts mean something here; another value leaves the bound unset.
        if (value.IsString()) {
            (key[7] == 'i' ? formatMinimum : formatMaximum) = document_text(value);
        }
    }
}

void JsonSchemaString::to_json(const JsonSchema& owner, Value& out, unsigned, RecursionCheck&) const
{
    // When the owner's type was inferred, no "type" key is written at all.
    if (!owner.typeInferred) {
        out.insert_or_update("type", Value("string"));
    }
    if (format) {
        out.insert_or_update("format", Value(*format));
    } else {
        // Without an explicit format, one is derived from the owner's value type, for example
        // "base64" for a Binary owner; String and other types get none.
        const char* derived = nullptr;
        switch (owner.value_type(false, nullptr)) {
        case ValueType::Binary: derived = "base64"; break;
        case ValueType::Int64: derived = "int64"; break;
        case ValueType::DateTime: derived = "date-time"; break;
        case ValueType::TimeSpan: derived = "timespan"; break;
        default: break;
        }
        if (derived) {
            out.insert_or_update("format", Value(derived));
        }
    }
    if (minLength) {
        out.insert_or_update("minLength", Value(*minLength));
    }
    if (maxLength) {
        out.insert_or_update("maxLength", Value(*maxLength));
    }
    // An empty pattern is treated like an absent one and not written.
    if (pattern && !pattern->empty()) {
        out.insert_or_update("pattern", Value(*pattern));
    }
    if (formatMinimum) {
        out.insert_or_update("formatMinimum", Value(*formatMinimum));
    }
    if (formatMaximum) {
        out.insert_or_update("formatMaximum", Value(*formatMaximum));
    }
}

// --- JsonSchemaInteger -------------------------------------------------------------------------

bool JsonSchemaInteger::equal_fields(const JsonSchemaInteger& other) const
{
    // All five bounds use the tolerant comparisons, so values within 2^-52 of each other count as
    // equal.
    return same_number_bound(minimum, other.minimum) && same_number_bound(maximum, other.maximum) &&
           same_number_bound(multipleOf, other.multipleOf) &&
           same_exclusive_bound(exclusiveMaximum, other.exclusiveMaximum) &&
           same_exclusive_bound(exclusiveMinimum, other.exclusiveMinimum);
}

// Every field is a plain bound, so depth is ignored and the check equals equal_fields.
bool JsonSchemaInteger::same_fields(const JsonSchemaInteger& other, std::size_t) const { return equal_fields(other); }

void JsonSchemaInteger::parse(const std::string&, const std::string& path, const SchemaDocument& document,
                              std::vector<std::string>& handled, unsigned)
{
    if (!document.IsObject()) {
        return;
    }
    // Each row pairs a keyword with the member it fills, through a pointer to member, and the
    // detail thrown on a wrong-typed value.
    const struct {
        const char* key;
        NumberBound JsonSchemaInteger::*field;
        const char* error;
    } bounds[] = {
        {"multipleOf", &JsonSchemaInteger::multipleOf, "Invalid multipleOf"},
        {"minimum", &JsonSchemaInteger::minimum, "Invalid minimum"},
        {"maximum", &JsonSchemaInteger::maximum, "Invalid maximum"},
    };
    for (const auto& bound : bounds) {
        if (!document.HasMember(bound.key)) {
            continue;
        }
        handled.emplace_back(bound.key);
        const SchemaDocument& value = document[bound.key];
        // A "$data" object needs a string pointer; an object without one falls through to the
        // error branch.
        if (value.IsObject() && value.HasMember("$data") && value["$data"].IsString()) {
            this->*bound.field = NumberBoundValue{0.0, DataReference{document_text(value["$data"])}};
        } else if (value.IsNumber()) {
            this->*bound.field = NumberBoundValue{value.GetDouble(), std::nullopt};
        } else {
            throw syntax_exception(path, bound.error);
        }
    }
    const struct {
        const char* key;
        std::optional<ExclusiveBound> JsonSchemaInteger::*field;
        const char* error;
    } exclusive[] = {
        {"exclusiveMinimum", &JsonSchemaInteger::exclusiveMinimum, "Invalid exclusiveMinimum"},
        {"exclusiveMaximum", &JsonSchemaInteger::exclusiveMaximum, "Invalid exclusiveMaximum"},
    };
    for (const auto& bound : exclusive) {
        if (!document.HasMember(bound.key)) {
            continue;
        }
        handled.emplace_back(bound.key);
        const SchemaDocument& value = document[bound.key];
        // The boolean form keeps its flag with the number at 0.0; the numeric form sets isBool
        // false, and to_json writes back whichever form was read.
        if (value.IsBool()) {
            this->*bound.field = ExclusiveBound{0.0, true, value.GetBool()};
        } else if (value.IsNumber()) {
            this->*bound.field = ExclusiveBound{value.GetDouble(), false, false};
        } else {
            throw syntax_exception(path, bound.error);
        }
    }
}

void JsonSchemaInteger::to_json(const JsonSchema& owner, Value& out, unsigned, RecursionCheck&) const
{
    if (!owner.typeInferred) {
        // Only Int and Double owners get a "type", as "integer" or "number"; other value types
        // write none.
        const ValueType type = owner.value_type(false, nullptr);
        if (type == ValueType::Int) {
            out.insert_or_update("type", Value("integer"));
        } else if (type == ValueType::Double) {
            out.insert_or_update("type", Value("number"));
        }
    }
    if (minimum) {
        out.insert_or_update("minimum", number_bound_json(*minimum));
    }
    if (maximum) {
        out.insert_or_update("maximum", number_bound_json(*maximum));
    }
    auto exclusiveJson = [](const ExclusiveBound& bound) {
        return bound.isBool ? Value(bound.boolValue) : Value(bound.value);
    };
    if (exclusiveMinimum) {
        out.insert_or_update("exclusiveMinimum", exclusiveJson(*exclusiveMinimum));
    }
    if (exclusiveMaximum) {
        out.insert_or_update("exclusiveMaximum", exclusiveJson(*exclusiveMaximum));
    }
    if (multipleOf) {
        out.insert_or_update("multipleOf", number_bound_json(*multipleOf));
    }
}

// --- JsonSchemaBoolean -------------------------------------------------------------------------

void JsonSchemaBoolean::parse(const std::string&, const std::string& path, const SchemaDocument& document,
                              std::vector<std::string>&, unsigned)
{
    // The whole schema document must be true or false; nothing goes into handled since no keyword
    // is involved.
    if (!document.IsBool()) {
        throw general_exception(path, HMI_E_SYNTAX);
    }
    value = document.GetBool();
}

// The output is replaced by the bare boolean rather than given a key, so any keys already in out
// are dropped.
void JsonSchemaBoolean::to_json(const JsonSchema&, Value& out, unsigned, RecursionCheck&) const { out = Value(value); }

// --- JsonSchemaConst ---------------------------------------------------------------------------

void JsonSchemaConst::parse(const std::string&, const std::string& path, const SchemaDocument& document,
                            std::vector<std::string>& handled, unsigned)
{
    if (!document.IsObject()) {
        throw syntax_exception(path, "Invalid type");
    }
    // "const" counts as handled even when absent, and then value is left as it was.
    handled.emplace_back("const");
    if (!document.HasMember("const")) {
        return;
    }
    value = Value();
    const ResultPair result = document_to_value(document["const"], value, schemaValueFlags);
    if (!result.ok()) {
        throw syntax_exception(path, result.result());
    }
}

void JsonSchemaConst::to_json(const JsonSchema&, Value& out, unsigned, RecursionCheck&) const
{
    out.insert_or_update("const", value);
}

} // namespace ZuvoSrv

// Sample values: random content that fits a compiled schema (enum entries, numbers inside the
// bounds, texts and containers of sizes inside the limits, fixed or random format values).
#include "jsonschema/schema/keywords/ArrayKeywords.h"
#include "jsonschema/schema/keywords/ObjectKeywords.h"
#include "jsonschema/schema/keywords/ScalarKeywords.h"
#include "jsonschema/schema/formats/SchemaFormats.h"
#include "jsonschema/schema/validation/SchemaValidation.h"
#include "support/numbers/IntegerText.h"
#include "support/paths/PathText.h"
#include "support/random/RandomEngine.h"
#include "text/time/Iso8601Duration.h"
#include "text/time/Iso8601Time.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace ZuvoSrv {

namespace {

// 62 characters. The string generator draws an index between 0 and 62, the same bound used for
// indexing enumValues by their size.
constexpr const char* sampleCharacters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

bool is_numeric_type(ValueType type)
{
    return type == ValueType::Int || type == ValueType::Int64 || type == ValueType::Double;
}

// A random double from low to high. Interpolated rather than scaled by (high - low), so the
// widest range (-DBL_MAX to DBL_MAX) does not overflow to infinity.
double sample_double(double low, double high)
{
    // Equal bounds, reversed bounds and NaN bounds all fail this test and return low.
    if (!(low < high)) {
        return low;
    }
    const double t = random_double(0.0, 1.0);
    const double value = low * (1.0 - t) + high * t;
    // Rounding can push the interpolated value a step past a bound, for example when t is close to
    // 1.
    return value < low ? low : (value > high ? high : value);
}

// A schema limit counts only with SampleHonourSchema. Without that flag, a maxLength of 20 is
// ignored and the fallback is used instead.
std::uint64_t size_bound(std::optional<std::int32_t> limit, unsigned flags, std::uint64_t fallback)
{
    if (limit && (flags & SampleHonourSchema)) {
        return static_cast<std::uint64_t>(*limit);
    }
    return fallback;
}

// A missing string maxLength gives 1000 with SampleLargeSizes and 500 without it.
std::uint64_t upper_size(std::optional<std::int32_t> limit, unsigned flags, std::uint64_t large, std::uint64_t normal)
{
    return size_bound(limit, flags, (flags & SampleLargeSizes) ? large : normal);
}

} // namespace

// Fills only a null value and leaves an Any type null. A Bool gets true exactly when a draw
// between 0 and 2 equals 1.
void generate_typed_sample(const JsonSchema& owner, Value& value)
{
    if (value.type() != ValueType::Null) {
        return;
    }
    const ValueType type = owner.value_type(false, nullptr);
    if (type == ValueType::Any) {
        return;
    }
    value.set_type(type);
    if (type == ValueType::Bool) {
        value = Value(random_uint32_between(0, 2) == 1);
    }
}

void JsonSchema::generate_random(unsigned flags, const std::string& valuePath, const Value* dataRoot, Value& value,
                                 RecursionCheck& check) const
{
    // An enum entry ends generation at once; references, combinators and keywords are skipped.
    if (!enumValues.empty() && (flags & SampleHonourSchema)) {
        value = enumValues[random_uint64_between(0, enumValues.size())];
        return;
    }
    RecursionVisitor visitor(check);
    if (!ref.empty()) {
        const ConstSchemaPtr target = resolve_ref(baseUri, ref, nullptr);
        // visit returns true for a target already on this walk, which stops recursive references.
        if (target && !visitor.visit(*target)) {
            target->generate_random(flags, valuePath, dataRoot, value, check);
        }
    }
    // Not reset between members, so a member with an inferred type reuses the previous member's
    // conversion.
    ValueType conversion = ValueType::Null;
    for (const auto& [key, members] : combinators) {
        for (const SchemaPtr& member : members) {
            if (!member->typeInferred) {
                ConstSchemaPtr selected;
                conversion = member->combined_value_type(selected, nullptr);
            }
            // The reference target, each combinator member and then the node's own keywords all
            // write into the same value, so later steps see what earlier ones made.
            member->generate_random(flags, valuePath, dataRoot, value, check);
            if (conversion != ValueType::Null && conversion != ValueType::Any && (flags & SampleHonourSchema)) {
                convert_value_clamped(value, conversion);
            }
        }
    }
    if (keywords) {
        keywords->generate_random(*this, flags, valuePath, dataRoot, value, check);
    }
}

void JsonSchemaInteger::generate_random(const JsonSchema& owner, unsigned flags, const std::string& valuePath,
                                        const Value* dataRoot, Value& value, RecursionCheck&) const
{
    const ValueType type = owner.value_type(false, nullptr);
    const bool isInt = type == ValueType::Int;
    // A bound from the schema or a "$data" pointer; a pointer to nothing generates nothing.
    auto boundOf = [&](const NumberBound& bound, double fallback, bool& missing) {
        if (!bound) {
            return fallback;
        }
        if (!bound->data) {
            return bound->value;
        }
        const Value resolved = resolve_data_ref(*bound->data, valuePath, dataRoot);
        if (resolved.type() == ValueType::Null) {
            missing = true;
        }
        return resolved.as_double();
    };
    bool missing = false;
    // The defaults are the signed 32-bit range for Int and ±DBL_MAX for other types.
    double lower = boundOf(minimum, isInt ? -2147483648.0 : -DBL_MAX, missing);
    double upper = boundOf(maximum, isInt ? 2147483647.0 : DBL_MAX, missing);
    // A "$data" bound that resolves to null leaves the value untouched.
    if (missing) {
        return;
    }
    if (isInt) {
        // An integer lies between the whole numbers inside the bounds.
        lower = std::ceil(lower);
        // Bounds of 1.5 and 4.7 become 2 and 4.
        upper = std::floor(upper);
    }
    if (!is_numeric_type(value.type())) {
        // sample_double returns a double even for Int; with SampleHonourSchema the later
        // conversion clamps it to the type.
        value = Value(sample_double(lower, upper));
    } else if (const double v = value.as_double(); v < lower || v > upper) {
        // A number that an earlier part of the schema made (an "allOf" member, a reference) goes
        // to the nearest bound instead of being drawn again, so that it keeps within the bounds
        // it was made for as well.
        value = Value(v < lower ? lower : upper);
    }
    if ((flags & SampleHonourSchema) && type != ValueType::Any) {
        convert_value_clamped(value, type);
    }
}

void JsonSchemaString::generate_random(const JsonSchema&, unsigned flags, const std::string&, const Value*,
                                       Value& value, RecursionCheck&) const
{
    // An existing non-null value from an earlier step is kept as it is.
    if (value.type() != ValueType::Null) {
        return;
    }
    const std::uint64_t lower = size_bound(minLength, flags, 0);
    const std::uint64_t upper = upper_size(maxLength, flags, 1000, 500);
    const std::uint64_t length = random_uint64_between(lower, upper);
    std::string text(length, '0');
    for (char& c : text) {
        c = sampleCharacters[random_uint32_between(0, 62)];
    }
    value = Value(std::move(text));
    // Without SampleHonourSchema, or without a format, the random text stands.
    if (!(flags & SampleHonourSchema) || !format) {
        return;
    }
    if (const char* fixed = format_fixed_text(*format)) {
        value = Value(fixed);
    } else if (is_binary_format(*format)) {
        // Makes upper bytes, not the drawn length: with a maxLength of 8 and SampleHonourSchema,
        // that is 8 bytes.
        const std::vector<std::uint8_t> bytes = random_bytes(static_cast<std::size_t>(upper));
        value.set(bytes.data(), bytes.size());
    } else if (*format == "date-time" || *format == "timespan") {
        const bool duration = *format == "timespan";
        auto read = [&](const std::optional<std::string>& text, std::int64_t fallback) {
            if (!text) {
                return fallback;
            }
            return duration ? parse_iso8601_duration(*text) : parse_iso8601(*text);
        };
        // When only one bound is given, the other side falls back to the int64 minimum or maximum.
        const std::int64_t count =
            (formatMinimum || formatMaximum)
                ? random_int64_between(read(formatMinimum, std::numeric_limits<std::int64_t>::min()),
                                       read(formatMaximum, std::numeric_limits<std::int64_t>::max()))
                : random_int64();
        value = duration ? Value(Timespan(count)) : Value(Timestamp(count));
    } else if (*format == "int64") {
        value = Value(static_cast<std::int64_t>(random_int64()));
    }
}

void JsonSchemaArray::generate_random(const JsonSchema&, unsigned flags, const std::string& valuePath,
                                      const Value* dataRoot, Value& value, RecursionCheck&) const
{
    if (value.type() != ValueType::Vector) {
        value.set_type(ValueType::Vector);
    }
    const std::uint64_t lower = size_bound(minItems, flags, 0);
    const std::uint64_t upper = upper_size(maxItems, flags, 50, 10);
    const std::uint64_t target = random_uint64_between(lower, upper);
    // Only appends: elements past the target count stay in place.
    while (value.size() < target) {
        value.append(Value());
    }
    // A single "items" schema, or else the first tuple schema, is used for every element.
    const SchemaPtr& itemSchema =
        items.schema ? items.schema : (items.schemas.empty() ? nullptr : items.schemas.front());
    std::size_t index = 0;
    for (auto it = value.begin_vector(); it != value.end_vector(); ++it, ++index) {
        if (!itemSchema) {
            continue;
        }
        Value generated;
        std::string itemPath = valuePath;
        append_path_index(itemPath, index);
        // Each element gets a fresh check, so the visits recorded by the outer walk do not stop
        // item generation.
        RecursionCheck fresh;
        itemSchema->generate_random(flags, itemPath, dataRoot, generated, fresh);
        // The generated value replaces an element only when the types differ, so an existing
        // element of the right type is kept.
        if (it->type() != generated.type()) {
            *it = std::move(generated);
        }
    }
}

void JsonSchemaObject::generate_random(const JsonSchema& owner, unsigned flags, const std::string& valuePath,
                                       const Value* dataRoot, Value& value, RecursionCheck& check) const
{
    const ValueType type = owner.value_type(false, nullptr);
    if (type != ValueType::Any && value.type() != type) {
        value.set_type(type);
    }
    auto generateMember = [&](const SchemaPtr& schema, const std::string& memberName, ValueType container) {
        // An existing member is passed on and refined, not replaced.
        Value* member = value.find(memberName);
        if (!member) {
            member = &value.insert(memberName, Value());
        }
        std::string memberPath = valuePath;
        append_path_element(memberPath, memberName, container);
        schema->generate_random(flags, memberPath, dataRoot, *member, check);
    };
    if (type == ValueType::Struct) {
        for (const auto& [propertyName, schema] : properties) {
            generateMember(schema, propertyName, ValueType::Struct);
        }
    } else if (type == ValueType::Map && additionalProperties && additionalProperties->schema) {
        const SchemaPtr& schema = additionalProperties->schema;
        const std::uint64_t lower = size_bound(minProperties, flags, 0);
        const std::uint64_t upper = upper_size(maxProperties, flags, 50, 10);
        const std::uint64_t count = random_uint64_between(lower, upper);
        for (std::uint64_t i = 0; i < count; ++i) {
            generateMember(schema, index_to_string(i), ValueType::Map);
        }
        // With SampleHonourSchema and a required list, the required names get the
        // additionalProperties schema, and every listed property gets its own schema.
        if ((flags & SampleHonourSchema) && required) {
            for (const std::string& memberName : *required) {
                generateMember(schema, memberName, ValueType::Map);
            }
            for (const auto& [propertyName, propertySchema] : properties) {
                generateMember(propertySchema, propertyName, ValueType::Map);
            }
        }
    }
}

} // namespace ZuvoSrv

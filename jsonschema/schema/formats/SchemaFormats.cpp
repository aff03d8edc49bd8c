/*
 * Implements the schema "format" keyword. check_string_format dispatches on the format name:
 * "ipv6" is checked by Boost.Asio address parsing, "date-time" and "timespan" against inclusive
 * ISO 8601 bounds, and "filename" by path validation. Names found in the expression table hand
 * their regular expression back to the caller. For "regex", the value itself must compile. Most
 * text checks skip values that are neither String nor Any. format_fixed_text and is_binary_format
 * give default filling and sample generation per-format texts.
 */
#include "jsonschema/schema/formats/SchemaFormats.h"

#include "jsonschema/schema/keywords/ScalarKeywords.h"
#include "jsonschema/schema/exceptions/SchemaExceptions.h"
#include "jsonschema/schema/regex/SchemaRegex.h"
#include "support/filepaths/PathParts.h"
#include "support/filepaths/PathValidation.h"
#include "text/time/Iso8601Duration.h"
#include "text/time/Iso8601Time.h"

#include <boost/asio/ip/address.hpp>

#include <cstring>

namespace ZuvoSrv {

namespace {

// One entry of the lookup table; the name is compared with the format name, and the first equal
// entry wins.
struct ExpressionFormat {
    const char* name;
    const char* expression;
};

const ExpressionFormat expressionFormats[] = {
    {"json-pointer", R"(^(/(([^/~])|(~[01]))*)*$)"},
    {"uri", R"(^\w+:(\/?\/?)[^\s]+$)"},
    {"email", R"([A-Z0-9a-z._%+-]{1,64}@[A-Za-z0-9.-]+\.[A-Za-z]{2,64})"},
    {"ipv4",
     R"(^(([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])\.){3}([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])$)"},
    {"qirnetid",
     R"(^(([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])\.){5}([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])$)"},
    {"hostname",
     R"((^([a-zA-Z0-9]|[a-zA-Z0-9][a-zA-Z0-9\-]{0,61}[a-zA-Z0-9])(\.([a-zA-Z0-9]|[a-zA-Z0-9][a-zA-Z0-9\-]{0,61}[a-zA-Z0-9]))*$))"},
};

// Any counts as text, so an Any value is read as a string by the checks.
bool is_text(const Value& value) { return value.type() == ValueType::String || value.type() == ValueType::Any; }

// The value's time count in nanoseconds: a time value's own count, or a text read as ISO 8601.
bool time_count(const Value& value, bool duration, std::int64_t& out)
{
    // A DateTime value under "timespan", or a TimeSpan under "date-time", is neither used directly
    // nor text, so it goes unchecked.
    if (!duration && value.type() == ValueType::DateTime) {
        out = value.as_timestamp().nanoseconds();
        return true;
    }
    if (duration && value.type() == ValueType::TimeSpan) {
        out = value.as_timespan().nanoseconds();
        return true;
    }
    if (!is_text(value)) {
        return false;
    }
    // A text that fails to parse yields false, so the bound checks are skipped rather than raising
    // an error.
    return duration ? try_parse_iso8601_duration(value.as_string(), out) : try_parse_iso8601(value.c_str(), out);
}

Value time_value(std::int64_t count, bool duration)
{
    // Turns a bound back into a time value so the error message shows it as a time, not a raw
    // count.
    return duration ? Value(Timespan(count)) : Value(Timestamp(count));
}

// Both bounds are inclusive. A bound text the reader rejects throws its std::runtime_error.
void check_time_bounds(const JsonSchemaString& keywords, const Value& value, const std::string& valuePath,
                       bool duration)
{
    std::int64_t count = 0;
    // Values that are not times, or texts that do not parse, pass silently; this function checks
    // only the bounds.
    if (!time_count(value, duration, count)) {
        return;
    }
    if (keywords.formatMinimum) {
        // The bound text is parsed again on every call, through the throwing parsers.
        const std::int64_t bound = duration ? parse_iso8601_duration(*keywords.formatMinimum)
                                            : parse_iso8601_text(keywords.formatMinimum->c_str());
        // A count equal to the bound passes, since both bounds are inclusive.
        if (count < bound) {
            throw with_keyword(invalid_range_exception(valuePath, time_value(bound, duration), ">", value),
                               "formatMinimum");
        }
    }
    if (keywords.formatMaximum) {
        const std::int64_t bound = duration ? parse_iso8601_duration(*keywords.formatMaximum)
                                            : parse_iso8601_text(keywords.formatMaximum->c_str());
        if (count > bound) {
            throw with_keyword(invalid_range_exception(valuePath, time_value(bound, duration), "<", value),
                               "formatMaximum");
        }
    }
}

} // namespace

void check_string_format(const JsonSchemaString& keywords, const std::string& format, const Value& value,
                         const std::string& valuePath, std::optional<std::string>& expression)
{
    if (format == "ipv6") {
        if (!is_text(value)) {
            return;
        }
        boost::system::error_code error;
        const boost::asio::ip::address address = boost::asio::ip::make_address(value.as_string(), error);
        if (error || !address.is_v6()) {
            throw with_keyword(format_exception(valuePath, format, value.as_string()), "format");
        }
        return;
    }
    if (format == "date-time" || format == "timespan") {
        check_time_bounds(keywords, value, valuePath, format == "timespan");
        return;
    }
    if (format == "filename") {
        if (!is_text(value)) {
            return;
        }
        // Separators are converted to the native form before the path is validated.
        if (!File::is_valid_path(File::to_native_separators(value.as_string()), false)) {
            throw with_keyword(format_exception(valuePath, format, value.as_string()), "format");
        }
        return;
    }
    // Table formats are not checked here: their expression overwrites whatever the caller held,
    // and the caller does the search.
    for (const ExpressionFormat& entry : expressionFormats) {
        if (format == entry.name) {
            expression = entry.expression;
            return;
        }
    }
    // For "regex", the value is the pattern being checked. Any name not matched by now has no
    // effect.
    if (format == "regex") {
        if (!is_text(value)) {
            return;
        }
        if (!regex_compiles(value.as_string())) {
            throw with_keyword(regex_exception(valuePath, value.as_string()), "format");
        }
    }
}

// Returns null for every other format name, and callers then leave the value as it is.
const char* format_fixed_text(const std::string& format)
{
    if (format == "ipv4") {
        return "127.0.0.1";
    }
    if (format == "ipv6") {
        return "::1";
    }
    if (format == "qirnetid") {
        return "127.0.0.1.1.1";
    }
    return nullptr;
}

// Only these three exact names count; the comparison is byte for byte.
bool is_binary_format(const std::string& format)
{
    return format == "base64" || format == "certificate" || format == "encrypyedCertificate";
}

} // namespace ZuvoSrv

/*
 * Builds the messages of the schema exception family. Each derived constructor turns its arguments
 * into a detail text and passes it, with a fixed kind text and a host error code, to the protected
 * base constructor. That constructor calls compose to join kind, path and detail. The public base
 * constructor instead uses the error code's name as the detail, with any given detail in
 * parentheses after it. All constructors share the helpers in the unnamed namespace, so the
 * message layout changes in one place.
 */
#include "jsonschema/schema/exceptions/SchemaExceptions.h"

#include "support/errors/ErrorCodes.h"
#include "support/numbers/IntegerText.h"
#include "support/strings/ValueTypeNames.h"

using ZuvoSrv::ErrorValue;
using ZuvoSrv::Value;
using ZuvoSrv::ValueType;

namespace {

// Joins the kind text, a path part and the detail. Example: ("Invalid type", "a/b", "X") gives
// "Invalid type at 'a/b': X", and an empty path gives "Invalid type: X".
std::string compose(const char* kindText, const std::string& path, const std::string& detail)
{
    std::string message(kindText);
    if (path.empty()) {
        message += ": ";
    } else {
        message += " at '";
        message += path;
        message += "': ";
    }
    message += detail;
    return message;
}

std::string code_name(ErrorValue code) { return ZuvoSrv::error_name(code).str(); }

std::string type_name(ValueType type) { return ZuvoSrv::value_type_name(type); }

std::string text_of(const Value& value) { return ZuvoSrv::value_to_string(value); }

} // namespace

// The code is set in the initializer list, but the message is built in the body because it needs
// the code's name. Example: an empty path with detail "x" gives "Schema error: <name> (x)".
general_exception::general_exception(const std::string& path, ErrorValue code, const std::string& detail) : code(code)
{
    std::string text = code_name(code);
    if (!detail.empty()) {
        text += " (";
        text += detail;
        text += ")";
    }
    message = compose("Schema error", path, text);
}

// The detail is used as given, without the code's name.
general_exception::general_exception(const char* kindText, const std::string& path, ErrorValue code,
                                     const std::string& detail)
    : message(compose(kindText, path, detail)), code(code)
{
}

syntax_exception::syntax_exception(const std::string& path, const std::string& detail)
    : general_exception("Schema syntax error", path, ZuvoSrv::HMI_E_SYNTAX, detail)
{
}

// The nested code appears only as text in the message; the exception's own code member is
// HMI_E_SYNTAX.
syntax_exception::syntax_exception(const std::string& path, ErrorValue nested)
    : general_exception("Schema syntax error", path, ZuvoSrv::HMI_E_SYNTAX, code_name(nested))
{
}

// Only the value's type name enters the message, never its content.
invalid_parameter_exception::invalid_parameter_exception(const std::string& path, const std::string& name,
                                                         const Value& value)
    : general_exception("Invalid parameter", path, ZuvoSrv::HMI_E_INVALID_PARAMETER,
                        "'" + name + "' with value '" + type_name(value.type()) + "'")
{
}

invalid_type_exception::invalid_type_exception(const std::string& path, ValueType expected, ValueType got)
    : general_exception("Invalid type", path, ZuvoSrv::HMI_E_TYPE_MISMATCH,
                        "Expected " + type_name(expected) + ", got " + type_name(got))
{
}

invalid_type_exception::invalid_type_exception(const std::string& path, const std::string& expected, ValueType got)
    : general_exception("Invalid type", path, ZuvoSrv::HMI_E_TYPE_MISMATCH,
                        "Expected " + expected + ", got " + type_name(got))
{
}

namespace {
// Names follow the set's ordering of ValueType, not the caller's order. An empty set gives an
// empty text, so the message reads "Expected , got ...".
std::string joined_type_names(const std::set<ValueType>& types)
{
    std::string text;
    for (ValueType t : types) {
        if (!text.empty()) {
            text += " or ";
        }
        text += type_name(t);
    }
    return text;
}
} // namespace

// Delegates to the text overload once the names are joined.
invalid_type_exception::invalid_type_exception(const std::string& path, const std::set<ValueType>& expected,
                                               ValueType got)
    : invalid_type_exception(path, joined_type_names(expected), got)
{
}

// The "::" is added even when path is empty, so the path part is never empty and the message
// always takes the " at '...'" form.
invalid_type_exception::invalid_type_exception(const std::string& path, const std::string& keyword, ValueType expected,
                                               ValueType got)
    : invalid_type_exception(path + "::" + keyword, expected, got)
{
}

// The value comes first, then the operator, then the bound. Example: value 5, op ">", bound 10
// gives "5>10".
invalid_range_exception::invalid_range_exception(const std::string& path, const Value& bound, const std::string& op,
                                                 const Value& value)
    : general_exception("Invalid range", path, ZuvoSrv::HMI_E_RANGE_MISMATCH, text_of(value) + op + text_of(bound))
{
}

invalid_range_exception::invalid_range_exception(const std::string& path, const Value& expected, const Value& got)
    : general_exception("Invalid range", path, ZuvoSrv::HMI_E_RANGE_MISMATCH,
                        "Expected " + text_of(expected) + ", got " + text_of(got))
{
}

invalid_range_exception::invalid_range_exception(const std::string& path, const Value& value)
    : general_exception("Invalid range", path, ZuvoSrv::HMI_E_RANGE_MISMATCH, text_of(value))
{
}

// Both counts are printed in unsigned decimal through index_to_string.
invalid_range_exception::invalid_range_exception(const std::string& path, std::uint64_t expectedCount,
                                                 std::uint64_t actualCount)
    : general_exception("Invalid range", path, ZuvoSrv::HMI_E_RANGE_MISMATCH,
                        "Expected " + ZuvoSrv::index_to_string(expectedCount) + ", got " +
                            ZuvoSrv::index_to_string(actualCount))
{
}

invalid_range_exception::invalid_range_exception(const std::string& path)
    : general_exception("Invalid range", path, ZuvoSrv::HMI_E_RANGE_MISMATCH, "Expected 'true'")
{
}

// Unlike invalid_range_exception, the limit comes first. Example: limit 3, op "<", length 7 gives
// "3<7".
string_length_exception::string_length_exception(const std::string& path, std::uint32_t limit, const std::string& op,
                                                 std::uint32_t length)
    : general_exception("Invalid string length", path, ZuvoSrv::HMI_E_STRING_LENGTH_MISMATCH,
                        ZuvoSrv::index_to_string(limit) + op + ZuvoSrv::index_to_string(length))
{
}

unique_exception::unique_exception(const std::string& path, const Value& value)
    : general_exception("Value not unique", path, ZuvoSrv::HMI_E_UNIQUE, text_of(value))
{
}

// The value is not quoted here, unlike in regex_exception.
format_exception::format_exception(const std::string& path, const std::string& format, const std::string& value)
    : general_exception("Invalid format", path, ZuvoSrv::HMI_E_FORMAT, value + " is not a " + format + "-string")
{
}

regex_exception::regex_exception(const std::string& path, const std::string& pattern, const std::string& value)
    : general_exception("Invalid regex", path, ZuvoSrv::HMI_E_REGEX, "'" + value + "' does not match '" + pattern + "'")
{
}

// Used when the pattern itself fails to compile, as opposed to a value that does not match it.
regex_exception::regex_exception(const std::string& path, const std::string& pattern)
    : general_exception("Invalid regex", path, ZuvoSrv::HMI_E_REGEX, pattern + " is no valid regex")
{
}

/*
 * Checks that each schema exception type builds the expected error code and message text, and that
 * a derived exception caught as the base keeps both. The table test reads the code, the message
 * field and what() from every row. Together the rows pin the message layout: a kind prefix, then "
 * at 'path'" only when the path is non-empty, then the code name or the type-specific detail.
 */
#include "jsonschema/schema/exceptions/SchemaExceptions.h"

#include <gtest/gtest.h>

#include <set>

namespace schema_exceptions_test {

using namespace ZuvoSrv;

// Each row pairs an exception with its expected code and message. A detail argument is appended in
// parentheses, as in "NO_MATCHES (x)", and a code with no known name is written as "ERROR".
TEST(SchemaExceptions, MessagesCarryKindPathAndDetail)
{
    // The label names the row in failure output, so a broken case can be found in the table.
    const struct {
        const char* label;
        general_exception error;
        ErrorValue code;
        const char* message;
    } cases[] = {
        {"plain with detail", general_exception("p", HMI_E_NO_MATCHES, "x"), HMI_E_NO_MATCHES,
         "Schema error at 'p': NO_MATCHES (x)"},
        {"plain without detail", general_exception("p", HMI_E_RECURSION), HMI_E_RECURSION,
         "Schema error at 'p': RECURSION"},
        {"unknown code", general_exception("", static_cast<ErrorValue>(99999)), static_cast<ErrorValue>(99999),
         "Schema error: ERROR"},
        {"syntax, empty path", syntax_exception("", "Invalid json schema"), HMI_E_SYNTAX,
         "Schema syntax error: Invalid json schema"},
        {"syntax from a code keeps 263", syntax_exception("p", HMI_E_INVALID_TYPE), HMI_E_SYNTAX,
         "Schema syntax error at 'p': INVALID_TYPE"},
        {"type mismatch", invalid_type_exception("a::b", ValueType::Int, ValueType::String), HMI_E_TYPE_MISMATCH,
         "Invalid type at 'a::b': Expected int, got string"},
        {"type text", invalid_type_exception("", std::string("void"), ValueType::Double), HMI_E_TYPE_MISMATCH,
         "Invalid type: Expected void, got double"},
        {"type set",
         invalid_type_exception("x", std::set<ValueType>{ValueType::String, ValueType::Null}, ValueType::Any),
         HMI_E_TYPE_MISMATCH, "Invalid type at 'x': Expected null or string, got any"},
        {"keyword form extends an empty path", invalid_type_exception("", "title", ValueType::String, ValueType::Int),
         HMI_E_TYPE_MISMATCH, "Invalid type at '::title': Expected string, got int"},
        {"range: value first", invalid_range_exception("", Value(5), ">", Value(3)), HMI_E_RANGE_MISMATCH,
         "Invalid range: 3>5"},
        {"range: counts unsigned", invalid_range_exception("", static_cast<std::uint64_t>(-1), 2u),
         HMI_E_RANGE_MISMATCH, "Invalid range: Expected 18446744073709551615, got 2"},
        {"range: false schema", invalid_range_exception("v"), HMI_E_RANGE_MISMATCH,
         "Invalid range at 'v': Expected 'true'"},
        {"length: limit first", string_length_exception("", 5, ">", 3), HMI_E_STRING_LENGTH_MISMATCH,
         "Invalid string length: 5>3"},
        {"length unsigned", string_length_exception("", static_cast<std::uint32_t>(-1), "<", 3),
         HMI_E_STRING_LENGTH_MISMATCH, "Invalid string length: 4294967295<3"},
        {"format", format_exception("", "ipv4", "1.2"), HMI_E_FORMAT, "Invalid format: 1.2 is not a ipv4-string"},
        {"regex no match", regex_exception("", "^a$", "b"), HMI_E_REGEX, "Invalid regex: 'b' does not match '^a$'"},
        {"regex invalid", regex_exception("", "(("), HMI_E_REGEX, "Invalid regex: (( is no valid regex"},
        {"parameter", invalid_parameter_exception("", "n", Value(1.5)), HMI_E_INVALID_PARAMETER,
         "Invalid parameter: 'n' with value 'double'"},
        {"unique", unique_exception("l", Value(1)), HMI_E_UNIQUE, "Value not unique at 'l': 1"},
    };
    // Checking message and what() separately keeps the stored text and the text returned to
    // std::exception callers in step.
    for (const auto& c : cases) {
        // The range rows fix the argument order in the text: invalid_range_exception("", Value(5),
        // ">", Value(3)) prints "3>5", with the last value first. string_length_exception("", 5,
        // ">", 3) prints "5>3", in argument order. The unsigned rows show that counts print
        // unsigned, so a cast of -1 to 64 bits reads 18446744073709551615.
        EXPECT_EQ(c.error.code, c.code) << c.label;
        EXPECT_EQ(c.error.message, c.message) << c.label;
        EXPECT_STREQ(c.error.what(), c.message) << c.label;
    }
}

// Throws a regex_exception and catches it by base reference, the way validation callers catch it.
TEST(SchemaExceptions, DerivedClassesAreCaughtAsTheBase)
{
    try {
        throw regex_exception("p", "x", "y");
    } catch (const general_exception& e) {
        // Copying into a general_exception keeps only the base part; the code and message survive
        // because the base holds them.
        general_exception copy = e;
        EXPECT_EQ(copy.code, HMI_E_REGEX);
        EXPECT_EQ(copy.message, e.message);
    }
}

} // namespace schema_exceptions_test

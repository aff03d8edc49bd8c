// Error-code identifiers, texts and categories.
#include "support/errors/ErrorCategories.h"
#include "support/errors/ErrorCodes.h"

#include <gtest/gtest.h>

namespace ZuvoSrv {
namespace error_codes_test {

// Casts any int to ErrorValue, including values with no named code, such as -1 and 12345.
ErrorValue code(int value) { return static_cast<ErrorValue>(value); }

// Known codes map to an identifier and a text. 299, -1, 10 and 12345 all fall back to the name
// "ERROR" with an empty text. 4608 and 4609 share one text.
TEST(ErrorCodes, NamesAndTexts)
{
    const struct {
        int code;
        const char* name;
        const char* text;
    } cases[] = {
        {0, "SUCCESS", "No Error: Success"},
        {9, "IGNORE", "No Error: Ignore"},
        {269, "INVALID_PARAMETER", "Invalid parameter"},
        {298, "PAGING", "Invalid paging"},
        {514, "SYMBOL_SCHEMA_MISSING", "Schmea missing"},
        {769, "INTERFACE_VERSION", "Invalid interface version - Please update the extension"},
        {1294, "CONNECT", "Unable to connect"},
        {1555, "REGEX", "Invalid regex"},
        {2057, "AUTH_WAIT", "Waithing for authentication"},
        {4111, "CERTIFICATE_NOT_VALID", "Certificate not valid"},
        {4608, "CHECKSUM", "Invalid checksum"},
        {4609, "INVALID_CHECKSUM", "Invalid checksum"},
        {4617, "INITIALIZE_PASSWORD", "Password not initialized"},
        {299, "ERROR", ""},
        {-1, "ERROR", ""},
        {10, "ERROR", ""},
        {12345, "ERROR", ""},
    };
    for (const auto& c : cases) {
        // name() gives a C string, so STREQ compares contents rather than pointers.
        EXPECT_STREQ(error_name(code(c.code)).name(), c.name) << c.code;
        EXPECT_EQ(error_text(code(c.code), false), c.text) << c.code;
    }
}

TEST(ErrorCodes, CombinedForms)
{
    // With true, the identifier with its HMI_E_ prefix is appended in parentheses after the text.
    EXPECT_EQ(error_text(HMI_E_INVALID_PARAMETER, true), "Invalid parameter (HMI_E_INVALID_PARAMETER)");
    // An unknown code has empty text, which leaves just a leading blank before the parentheses.
    EXPECT_EQ(error_text(code(12345), true), " (HMI_E_ERROR)");
    EXPECT_EQ(error_text(code(12345), false), "");
    EXPECT_EQ(error_text_with_path(HMI_E_INVALID_TYPE, "a::b"), "Invalid type [Path: 'a::b']");
    // An empty path adds no bracket part.
    EXPECT_EQ(error_text_with_path(HMI_E_INVALID_TYPE, ""), error_text(HMI_E_INVALID_TYPE, false));
}

// Categories mostly follow ranges: 1280 to 1535 is 11, 1536 to 1791 is 12, and 2048 to 2303 is 13.
// Single codes can differ from their range: 1294 is 5 while 1295 is 11. Codes outside any mapping,
// such as 258, -1 and 99999, fall to category 5.
TEST(ErrorCodes, Categories)
{
    // clang-format off
    const struct {
        int code;
        int category;
    } cases[] = {
        {0, 0},     {4, 4},     {5, 5},     {9, 5},     {259, 6},   {263, 6},   {264, 7},    {267, 8},
        {269, 9},   {1280, 11}, {1294, 5},  {1295, 11}, {1535, 11}, {1536, 12}, {1791, 12},  {2048, 13},
        {2303, 13}, {4111, 14}, {4608, 14}, {4700, 14}, {4107, 15}, {286, 16},  {288, 16},   {287, 17},
        {512, 5},   {768, 5},   {4096, 5},  {258, 5},   {-1, 5},    {99999, 5},
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(error_category(code(c.code)), c.category) << c.code;
    }
    // clang-format off
    const struct {
        int category;
        int code;
    } representatives[] = {{0, 0},     {3, 3},     {5, 258},   {6, 263},   {7, 264},   {8, 267},    {9, 269},
                           {10, 258},  {11, 1280}, {12, 1536}, {13, 2048}, {14, 258},  {15, 4107},  {16, 288},
                           {17, 287},  {18, 258},  {-1, 258}};
    // clang-format on
    for (const auto& r : representatives) {
        // category_error_value maps a category back to a code, and several categories fall back to
        // 258. Category 14 gives 258 even though 4111 has category 14, so this is not an inverse
        // of error_category.
        EXPECT_EQ(category_error_value(r.category), code(r.code)) << r.category;
    }
}

} // namespace error_codes_test
} // namespace ZuvoSrv

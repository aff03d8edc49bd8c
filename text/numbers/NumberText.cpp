// Number text of host values.
#include "text/numbers/NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace ZuvoSrv {

std::string format_double(double value)
{
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "Infinity" : "-Infinity";
    }
    char buffer[32];
    // With no format argument, to_chars writes the shortest text that reads back exactly; 32 bytes
    // exceed the longest such text, 24 characters as in -2.2250738585072014e-308.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, written.ptr);
}

std::optional<double> parse_double(std::string_view text)
{
    // The three names are matched whole before the digit check below, which would refuse them.
    if (text == "NaN") {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (text == "Infinity") {
        return std::numeric_limits<double>::infinity();
    }
    if (text == "-Infinity") {
        return -std::numeric_limits<double>::infinity();
    }
    if (text.empty()) {
        return std::nullopt;
    }
    // from_chars also reads "inf" and "nan" spellings; only the names above are ours.
    const char first = text[0] == '-' ? (text.size() > 1 ? text[1] : '\0') : text[0];
    // After an optional "-", a digit or "." must come first, so "+1", " 1", "inf", "--1" and a
    // lone "-" give nothing.
    if (!((first >= '0' && first <= '9') || first == '.')) {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Any unread tail, as in "1x" or "1.5 ", gives nothing.
    if (end != text.data() + text.size()) {
        return std::nullopt;
    }
    if (error == std::errc::result_out_of_range) {
        // Overflow gives the infinity of its sign; underflow gives zero.
        bool huge = false;
        // The magnitude is huge when the part before the exponent has a nonzero digit and the
        // exponent is not negative: "-1e400" gives minus infinity, while "1e-400" gives zero.
        for (const char c : text) {
            if (c == 'e' || c == 'E') {
                break;
            }
            if (c >= '1' && c <= '9') {
                huge = true;
            }
        }
        const std::size_t exponent = text.find_first_of("eE");
        if (exponent != std::string_view::npos && exponent + 1 < text.size() && text[exponent + 1] == '-') {
            huge = false;
        }
        if (!huge) {
            return text[0] == '-' ? -0.0 : 0.0;
        }
        return text[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (error != std::errc()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> parse_int64_saturating(std::string_view text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size()) {
        return std::nullopt;
    }
    // Out-of-range input is still read to its end, so "9223372036854775808" gives the maximum and
    // "-9223372036854775809" the minimum.
    if (error == std::errc::result_out_of_range) {
        return text[0] == '-' ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    if (error != std::errc()) {
        return std::nullopt;
    }
    return value;
}

} // namespace ZuvoSrv

/*
 * Stateless text codings for the host: base64, RFC 3339 date-times and ISO 8601 durations over
 * int64 nanosecond counts, doubles with the names NaN, Infinity and -Infinity, saturating integer
 * parsing, JSON string escaping and numeric clamps. Formatting and parsing of times share calendar
 * helpers that convert between day counts since 1970-01-01 and civil dates, and digit helpers that
 * read and write fixed-width fields. Parsers report text they refuse by returning nothing rather
 * than a partial result, and no function keeps state between calls.
 */
#include "host/api/internal/HostText.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace ZuvoSrv::hosttext {

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int64_t kNsPerSecond = 1000000000;
constexpr int64_t kSecondsPerDay = 86400;

// The inverse of kBase64Alphabet: it returns a character's index, and -1 for any other character,
// including '='.
int base64_digit(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d)
{
    // Moving the year start to March makes the leap day the last day of the year, and eras of 400
    // years hold 146097 days. 719468 is the day count from 0000-03-01 to 1970-01-01. Tracing
    // 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080, and 584388+135080-719468 gives 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// This is the inverse of days_from_civil, so z=0 gives 1970-01-01 and z=-1 gives 1969-12-31.
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

unsigned days_in_month(int64_t y, unsigned m)
{
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Applies the Gregorian leap rule. m must be 1 to 12, and parse_iso8601_time checks the month
    // before calling this.
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
    return kDays[m - 1];
}

// Zero-pads to width, and wider numbers are written in full: (7,2) gives "07" and (12345,4) gives
// "12345". Twenty-four characters hold any uint64.
void append_padded(std::string& out, uint64_t value, int width)
{
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    for (int n = static_cast<int>(end - buf); n < width; ++n)
        out.push_back('0');
    out.append(buf, end);
}

// ".fffffffff" without trailing zeros; nothing for 0.
void append_fraction(std::string& out, uint64_t ns)
{
    // For example, 500000000 gives ".5" and 1 gives ".000000001".
    if (ns == 0) return;
    std::string digits;
    append_padded(digits, ns, 9);
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
    out.push_back('.');
    out += digits;
}

// Reads exactly n digits at pos.
bool read_digits(std::string_view t, size_t& pos, size_t n, int64_t& value)
{
    // On failure pos is not moved, though value may be partly written.
    if (pos + n > t.size()) return false;
    value = 0;
    for (size_t i = 0; i < n; ++i) {
        char c = t[pos + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    pos += n;
    return true;
}

// Reads a fraction ".ddd" (or ",ddd") as nanoseconds; digits beyond the ninth are ignored.
bool read_fraction(std::string_view t, size_t& pos, int64_t& ns)
{
    ns = 0;
    // An absent fraction is not an error: ns stays 0 and pos is unchanged. A separator with no
    // digits after it fails.
    if (pos >= t.size() || (t[pos] != '.' && t[pos] != ',')) return true;
    ++pos;
    size_t start = pos;
    // The first digit is worth 10^8 ns, so ".25" gives 250000000. After nine digits scale reaches
    // 0, and further digits add nothing.
    int64_t scale = 100000000;
    while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
        ns += (t[pos] - '0') * scale;
        scale /= 10;
        ++pos;
    }
    return pos > start;
}

// Computes a*b+c and returns false if either the multiplication or the addition overflows.
bool checked_mul_add(int64_t a, int64_t b, int64_t c, int64_t& out)
{
    int64_t m;
    if (__builtin_mul_overflow(a, b, &m)) return false;
    return !__builtin_add_overflow(m, c, &out);
}

} // namespace

// Standard base64 with '=' padding, where each 3 bytes become 4 characters. A single zero byte
// gives "AA==", and two bytes give three characters plus one '='.
std::string base64_encode(const unsigned char* data, size_t size)
{
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < size; i += 3) {
        uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        out.push_back(kBase64Alphabet[(v >> 18) & 63]);
        out.push_back(kBase64Alphabet[(v >> 12) & 63]);
        out.push_back(kBase64Alphabet[(v >> 6) & 63]);
        out.push_back(kBase64Alphabet[v & 63]);
    }
    if (i < size) {
        uint32_t v = uint32_t(data[i]) << 16;
        if (i + 1 < size) v |= uint32_t(data[i + 1]) << 8;
        out.push_back(kBase64Alphabet[(v >> 18) & 63]);
        out.push_back(kBase64Alphabet[(v >> 12) & 63]);
        out.push_back(i + 1 < size ? kBase64Alphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// The length must be a multiple of 4, and empty text decodes to no bytes. '=' counts as a zero
// digit only in the padding positions of the final group; anywhere else base64_digit rejects it.
// Each group yields three bytes and the padding bytes are cut at the end, so "AA==" gives one zero
// byte.
std::optional<std::vector<unsigned char>> base64_decode(std::string_view text)
{
    if (text.size() % 4 != 0) return std::nullopt;
    size_t padding = 0;
    if (!text.empty() && text.back() == '=') ++padding;
    if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
    std::vector<unsigned char> out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k) {
            char c = text[i + k];
            int d;
            if (c == '=' && i + 4 == text.size() && k >= 4 - padding) {
                d = 0;
            } else {
                d = base64_digit(c);
                if (d < 0) return std::nullopt;
            }
            v = (v << 6) | static_cast<uint32_t>(d);
        }
        out.push_back(static_cast<unsigned char>(v >> 16));
        out.push_back(static_cast<unsigned char>(v >> 8));
        out.push_back(static_cast<unsigned char>(v));
    }
    out.resize(out.size() - padding);
    return out;
}

// Divides with floor twice, first into seconds and a fraction in [0, 1e9), then into days and a
// second of the day in [0, 86400), so times before 1970 get correct fields. For ns=-1 this gives
// 1969-12-31T23:59:59.999999999Z.
std::string format_iso8601_time(int64_t ns)
{
    int64_t seconds = ns / kNsPerSecond;
    int64_t fraction = ns % kNsPerSecond;
    if (fraction < 0) {
        fraction += kNsPerSecond;
        --seconds;
    }
    int64_t days = seconds / kSecondsPerDay;
    int64_t secondOfDay = seconds % kSecondsPerDay;
    if (secondOfDay < 0) {
        secondOfDay += kSecondsPerDay;
        --days;
    }
    int64_t y;
    unsigned m, d;
    civil_from_days(days, y, m, d);
    std::string out;
    out.reserve(32);
    // Negative years get a '-' and a magnitude of at least four digits. Output always ends in 'Z',
    // as UTC.
    if (y < 0) {
        out.push_back('-');
        append_padded(out, static_cast<uint64_t>(-y), 4);
    } else {
        append_padded(out, static_cast<uint64_t>(y), 4);
    }
    out.push_back('-');
    append_padded(out, m, 2);
    out.push_back('-');
    append_padded(out, d, 2);
    out.push_back('T');
    append_padded(out, static_cast<uint64_t>(secondOfDay / 3600), 2);
    out.push_back(':');
    append_padded(out, static_cast<uint64_t>(secondOfDay / 60 % 60), 2);
    out.push_back(':');
    append_padded(out, static_cast<uint64_t>(secondOfDay % 60), 2);
    append_fraction(out, static_cast<uint64_t>(fraction));
    out.push_back('Z');
    return out;
}

// The largest unit is the day, since years and months vary in length, and zero units are left out.
// 90061500000000 ns gives "P1DT1H1M1.5S", and exact days give "P2D" with no 'T'.
std::string format_iso8601_duration(int64_t ns)
{
    if (ns == 0) return "PT0S";
    std::string out;
    // Magnitude as unsigned, so that the most negative value works too.
    uint64_t total = ns < 0 ? 0 - static_cast<uint64_t>(ns) : static_cast<uint64_t>(ns);
    if (ns < 0) out.push_back('-');
    out.push_back('P');
    const uint64_t nsPerSecond = kNsPerSecond;
    uint64_t seconds = total / nsPerSecond;
    uint64_t fraction = total % nsPerSecond;
    uint64_t days = seconds / kSecondsPerDay;
    uint64_t hours = seconds / 3600 % 24;
    uint64_t minutes = seconds / 60 % 60;
    uint64_t secs = seconds % 60;
    if (days) {
        append_padded(out, days, 1);
        out.push_back('D');
    }
    if (hours || minutes || secs || fraction) {
        out.push_back('T');
        if (hours) {
            append_padded(out, hours, 1);
            out.push_back('H');
        }
        if (minutes) {
            append_padded(out, minutes, 1);
            out.push_back('M');
        }
        if (secs || fraction) {
            append_padded(out, secs, 1);
            append_fraction(out, fraction);
            out.push_back('S');
        }
    }
    return out;
}

// Accepts a four-digit year, 'T' or 't', an optional fraction with '.' or ',', then 'Z', 'z' or an
// offset of ±hh:mm or ±hhmm, with nothing after it.
std::optional<int64_t> parse_iso8601_time(std::string_view t)
{
    size_t pos = 0;
    int64_t year, month, day, hour, minute, second, fraction;
    if (!read_digits(t, pos, 4, year) || pos >= t.size() || t[pos++] != '-') return std::nullopt;
    if (!read_digits(t, pos, 2, month) || pos >= t.size() || t[pos++] != '-') return std::nullopt;
    if (!read_digits(t, pos, 2, day) || pos >= t.size()) return std::nullopt;
    if (t[pos] != 'T' && t[pos] != 't') return std::nullopt;
    ++pos;
    if (!read_digits(t, pos, 2, hour) || pos >= t.size() || t[pos++] != ':') return std::nullopt;
    if (!read_digits(t, pos, 2, minute) || pos >= t.size() || t[pos++] != ':') return std::nullopt;
    if (!read_digits(t, pos, 2, second) || !read_fraction(t, pos, fraction)) return std::nullopt;
    // Second 60 passes and is counted into the next minute by the arithmetic below, so 00:00:60Z
    // equals 00:01:00Z.
    if (month < 1 || month > 12 || day < 1 ||
        day > static_cast<int64_t>(days_in_month(year, static_cast<unsigned>(month))) || hour > 23 || minute > 59 ||
        second > 60)
        return std::nullopt;
    int64_t offsetSeconds = 0;
    if (pos >= t.size()) return std::nullopt;
    if (t[pos] == 'Z' || t[pos] == 'z') {
        ++pos;
    } else if (t[pos] == '+' || t[pos] == '-') {
        int sign = t[pos++] == '-' ? -1 : 1;
        int64_t oh, om;
        if (!read_digits(t, pos, 2, oh)) return std::nullopt;
        if (pos < t.size() && t[pos] == ':') ++pos;
        if (!read_digits(t, pos, 2, om) || oh > 23 || om > 59) return std::nullopt;
        offsetSeconds = sign * (oh * 3600 + om * 60);
    } else {
        return std::nullopt;
    }
    if (pos != t.size()) return std::nullopt;
    int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // The offset is subtracted to reach UTC, so 10:00:00+02:00 becomes 08:00:00 UTC.
    int64_t seconds = days * kSecondsPerDay + hour * 3600 + minute * 60 + second - offsetSeconds;
    // Borrow a second for negative times, so that the earliest representable time does not
    // overflow on the way.
    if (seconds < 0 && fraction > 0) {
        // For example, seconds -1 with fraction 500000000 becomes seconds 0 with fraction
        // -500000000, which is still -500000000 ns in total.
        seconds += 1;
        fraction -= kNsPerSecond;
    }
    int64_t result;
    if (!checked_mul_add(seconds, kNsPerSecond, fraction, result)) return std::nullopt;
    return result;
}

// Accepts an optional sign, weeks and days before 'T', and hours, minutes and seconds after it,
// with no years or months. A 'T' must be followed by something, "P" alone fails, and nothing may
// follow the seconds. For example, "-PT1.5S" gives -1500000000.
std::optional<int64_t> parse_iso8601_duration(std::string_view t)
{
    size_t pos = 0;
    bool negative = false;
    if (pos < t.size() && (t[pos] == '-' || t[pos] == '+')) negative = t[pos++] == '-';
    if (pos >= t.size() || t[pos] != 'P') return std::nullopt;
    ++pos;
    bool inTime = false;
    bool any = false;
    bool secondsSeen = false;
    int64_t total = 0;
    while (pos < t.size()) {
        if (t[pos] == 'T') {
            if (inTime) return std::nullopt;
            inTime = true;
            ++pos;
            if (pos >= t.size()) return std::nullopt;
            continue;
        }
        if (secondsSeen) return std::nullopt;
        int64_t number = 0;
        size_t start = pos;
        while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
            if (!checked_mul_add(number, 10, t[pos] - '0', number)) return std::nullopt;
            ++pos;
        }
        if (pos == start) return std::nullopt;
        int64_t fraction = 0;
        bool hasFraction = pos < t.size() && (t[pos] == '.' || t[pos] == ',');
        if (hasFraction && !read_fraction(t, pos, fraction)) return std::nullopt;
        if (pos >= t.size()) return std::nullopt;
        char unit = t[pos++];
        int64_t unitSeconds;
        if (!inTime && unit == 'W')
            unitSeconds = 7 * kSecondsPerDay;
        else if (!inTime && unit == 'D')
            unitSeconds = kSecondsPerDay;
        else if (inTime && unit == 'H')
            unitSeconds = 3600;
        else if (inTime && unit == 'M')
            unitSeconds = 60;
        else if (inTime && unit == 'S')
            unitSeconds = 1, secondsSeen = true;
        else
            return std::nullopt;
        // Only seconds may carry a fraction, so "PT1.5M" fails.
        if (hasFraction && unit != 'S') return std::nullopt;
        int64_t part;
        // unitSeconds times 1e9 is at most 604800e9 for a week and cannot overflow; only number
        // times that product is checked.
        if (!checked_mul_add(number, unitSeconds * kNsPerSecond, fraction, part)) return std::nullopt;
        // Accumulate with the sign, so that the most negative duration reads back too.
        if (negative ? __builtin_sub_overflow(total, part, &total) : __builtin_add_overflow(total, part, &total))
            return std::nullopt;
        any = true;
    }
    if (!any) return std::nullopt;
    return total;
}

// The names match what parse_double reads. to_chars without a precision writes the shortest text
// that reads back to the same double, so 0.1 gives "0.1".
std::string format_double(double value)
{
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    return std::string(buf, end);
}

// Accepts only the three names and texts starting with a digit or '.', optionally after '-'. Texts
// such as "+1", " 1" and "inf" fail, and the whole text must be consumed.
std::optional<double> parse_double(std::string_view text)
{
    if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (text == "Infinity") return std::numeric_limits<double>::infinity();
    if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
    if (text.empty()) return std::nullopt;
    // from_chars also reads "inf" and "nan" spellings; only the names above are ours.
    char c = text[0] == '-' ? (text.size() > 1 ? text[1] : '\0') : text[0];
    if (!((c >= '0' && c <= '9') || c == '.')) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size()) return std::nullopt;
    // from_chars reports both overflow and underflow as out of range. The text counts as huge when
    // a nonzero digit comes before the exponent and the exponent is not negative. So "1e400" gives
    // +infinity, "1e-400" gives 0 and "-1e-400" gives -0.0.
    if (ec == std::errc::result_out_of_range) {
        // Overflow gives the infinity of its sign; underflow gives zero.
        bool huge = false;
        for (char ch : text) {
            if (ch == 'e' || ch == 'E') break;
            if (ch >= '1' && ch <= '9') huge = true;
        }
        size_t e = text.find_first_of("eE");
        if (e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-') huge = false;
        if (!huge) return text[0] == '-' ? -0.0 : 0.0;
        return text[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (ec != std::errc()) return std::nullopt;
    return value;
}

// Only from_chars integer syntax is accepted, an optional '-' then digits, so "+5" and " 5" fail.
// Out-of-range text saturates by its leading sign, so "99999999999999999999" gives INT64_MAX.
std::optional<int64_t> parse_int64_saturating(std::string_view text)
{
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range)
        return text[0] == '-' ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    if (ec != std::errc()) return std::nullopt;
    return value;
}

void append_json_string(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 15]);
            } else {
                out.push_back(ch);
            }
        }
    }
    out.push_back('"');
}

// Truncates towards zero and saturates; NaN gives nothing. For example, 3.99 gives 3 and -1e300
// gives INT64_MIN.
std::optional<int64_t> double_to_int64(double value)
{
    if (std::isnan(value)) return std::nullopt;
    // 2^63 is exactly representable; every double below it truncates into range.
    if (value >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

// Clamps into the int32 range, so -3000000000 gives INT32_MIN.
int32_t saturate_int32(int64_t value)
{
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

} // namespace ZuvoSrv::hosttext

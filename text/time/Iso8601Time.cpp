// ISO 8601 date-time formatting and parsing.
#include "text/time/Iso8601Time.h"

#include "text/time/CivilCalendar.h"
#include "text/time/Iso8601Duration.h"

#include <array>
#include <limits>
#include <stdexcept>

namespace ZuvoSrv {

namespace {

constexpr std::int64_t ticksPerSecond = 10'000'000;
// 86 400 seconds of 10^7 ticks each.
constexpr std::int64_t ticksPerDay = 864'000'000'000;
constexpr std::int64_t nsPerSecond = 1'000'000'000;
constexpr std::int64_t nsPerDay = 86'400 * nsPerSecond;

// The fraction digits of a resolution and the count of its units in a second.
int fraction_digits(TimeResolution resolution) { return resolution == TimeResolution::Ticks ? 7 : 9; }
std::int64_t units_per_second(TimeResolution resolution)
{
    return resolution == TimeResolution::Ticks ? ticksPerSecond : nsPerSecond;
}

// "00".."99" for the two-digit fields (the year is written as two of them).
constexpr std::array<std::array<char, 2>, 100> twoDigitTexts = [] {
    // Index i holds its tens digit and its units digit: 7 gives "07".
    std::array<std::array<char, 2>, 100> texts{};
    for (int i = 0; i < 100; ++i) {
        texts[i] = {static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10)};
    }
    return texts;
}();

// value must be in 0..99, since it indexes the table directly.
void append_two(std::string& text, int value) { text.append(twoDigitTexts[value].data(), 2); }

// `count` digits with leading zeros (7 for ticks, 9 for nanoseconds), trailing zeros dropped;
// fraction is above 0 and below 10^count.
void append_fraction(std::string& text, std::int64_t fraction, int count = 7)
{
    // Fills from the last digit backwards, so leading zeros come first: 1234500 with count 7 gives
    // "1234500", trimmed to "12345". count may be at most 9.
    char digits[9];
    for (int i = count - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    int length = count;
    // Keeps at least one digit.
    while (length > 1 && digits[length - 1] == '0') {
        --length;
    }
    text.append(digits, static_cast<std::size_t>(length));
}

// Field-by-field reader over the text; every accessor checks the end first.
class TimeTextReader {
public:
    // Holds a view of the text, which must outlive the reader.
    explicit TimeTextReader(std::string_view text) : text_(text) {}

    bool at_end() const { return pos_ >= text_.size(); }
    char peek() const { return at_end() ? '\0' : text_[pos_]; }
    bool is_digit_next() const { return !at_end() && text_[pos_] >= '0' && text_[pos_] <= '9'; }
    void skip() { ++pos_; }
    bool take(char c)
    {
        // At the end peek gives '\0', so the end test stops take('\0') from succeeding there.
        if (peek() != c || at_end()) {
            return false;
        }
        ++pos_;
        return true;
    }
    // Exactly `count` digits.
    bool digits(int count, int& value)
    {
        // value is written only when all digits are present. The position still moves over the
        // digits read before a failure.
        int result = 0;
        for (int i = 0; i < count; ++i) {
            if (!is_digit_next()) {
                return false;
            }
            result = result * 10 + (text_[pos_++] - '0');
        }
        value = result;
        return true;
    }
    // At least one digit: the first `digits` count (fewer are scaled), the next one rounds half
    // up, further digits are skipped. The result may reach one whole second.
    bool fraction(int digits, std::int64_t& units)
    {
        // Example with 7 digits: ".5" reads 5 and is scaled to 5000000. ".99999995" reads 9999999,
        // and its eighth digit 5 rounds it to 10000000, a whole second.
        if (!is_digit_next()) {
            return false;
        }
        std::int64_t value = 0;
        int count = 0;
        while (is_digit_next()) {
            const int digit = text_[pos_++] - '0';
            if (count < digits) {
                value = value * 10 + digit;
            } else if (count == digits && digit > 4) {
                ++value; // the first digit beyond the resolution rounds the last one half up
            }
            ++count;
        }
        for (int i = count; i < digits; ++i) {
            value *= 10;
        }
        units = value;
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// The readers fill these fields, and instant_in_range then turns them into an instant. An absent
// offset (sign 0) counts as zero offset.
struct TimeFields {
    int year = 0;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int fractionDigits = 7;    // of the resolution read
    std::int64_t fraction = 0; // units of the resolution, up to one whole second after rounding
    int offsetSign = 0;        // +1 east of UTC, -1 west, 0 none
    int offsetHours = 0;
    int offsetMinutes = 0;
};

bool valid_month(int month) { return month >= 1 && month <= 12; }

// Zone designator or offset at the reader's position, then the end of the text. With
// colonAllowed the minutes may follow a ':' (extended layout).
bool read_zone(TimeTextReader& in, TimeFields& f, bool colonAllowed)
{
    if (in.at_end()) {
        // No zone at all is accepted and leaves offsetSign at 0.
        return true;
    }
    if (in.take('Z')) {
        return in.at_end();
    }
    const char sign = in.peek();
    if (sign != '+' && sign != '-') {
        return false;
    }
    in.skip();
    f.offsetSign = sign == '+' ? 1 : -1;
    // Hours alone ("+05") are a complete offset. 14 is the largest hour, and at 14 the minutes
    // must be 00.
    if (!in.digits(2, f.offsetHours) || f.offsetHours > 14) {
        return false;
    }
    if (in.at_end()) {
        return true;
    }
    if (colonAllowed) {
        // The colon is optional even here, so "+05:30" and "+0530" both read.
        in.take(':');
    }
    if (!in.digits(2, f.offsetMinutes) || f.offsetMinutes > 59 || (f.offsetHours == 14 && f.offsetMinutes != 0)) {
        return false;
    }
    return in.at_end();
}

bool read_fraction_and_zone(TimeTextReader& in, TimeFields& f, bool colonAllowed)
{
    if (!in.fraction(f.fractionDigits, f.fraction)) {
        return false;
    }
    const char next = in.peek();
    // After the fraction only the end of the text or the start of a zone may follow.
    if (!in.at_end() && next != 'Z' && next != '+' && next != '-') {
        return false;
    }
    return read_zone(in, f, colonAllowed);
}

bool is_decimal_sign(char c) { return c == '.' || c == ','; }

// After the year and its '-': MM-DD[Thh[:mm[:ss]][.f][zone]].
bool read_extended(TimeTextReader& in, TimeFields& f)
{
    // The day is checked against the month length of the year read, so 2023-02-29 fails and
    // 2024-02-29 passes.
    if (!in.digits(2, f.month) || !valid_month(f.month) || !in.take('-') || !in.digits(2, f.day) || f.day < 1 ||
        f.day > days_in_month(f.year, f.month)) {
        return false;
    }
    if (in.at_end()) {
        return true;
    }
    if (!in.take('T') || !in.digits(2, f.hour) || f.hour > 24) {
        return false;
    }
    // After the hour and after the minute: ':' and the next field, a fraction, or the zone.
    int* const fields[] = {&f.minute, &f.second};
    const int maxima[] = {59, 60};
    // Example "2024-01-02T10:20Z": after the hour a ':' leads to minute 20. Then 'Z' is not ':',
    // so read_zone takes it.
    for (int i = 0; i < 2; ++i) {
        if (in.at_end()) {
            return true;
        }
        if (is_decimal_sign(in.peek())) {
            in.skip();
            return read_fraction_and_zone(in, f, true);
        }
        if (!in.take(':')) {
            return read_zone(in, f, true);
        }
        if (!in.digits(2, *fields[i]) || *fields[i] > maxima[i]) {
            return false;
        }
    }
    // peek gives '\0' at the end, which is no decimal sign, so the at_end test adds nothing to the
    // first one.
    if (is_decimal_sign(in.peek()) && !in.at_end()) {
        in.skip();
        return read_fraction_and_zone(in, f, true);
    }
    if (in.is_digit_next() || in.peek() == ':') {
        return false;
    }
    return read_zone(in, f, true);
}

// After the year: MMDD[Thh[mm[ss]][.f][zone]], zone offsets without ':'.
bool read_basic(TimeTextReader& in, TimeFields& f)
{
    if (!in.digits(2, f.month) || !valid_month(f.month) || !in.digits(2, f.day) || f.day < 1 ||
        f.day > days_in_month(f.year, f.month)) {
        return false;
    }
    if (in.at_end()) {
        return true;
    }
    if (!in.take('T') || !in.digits(2, f.hour) || f.hour > 24) {
        return false;
    }
    // Minutes and seconds are optional, but seconds only follow minutes: "T1020" is 10:20 and
    // "T102030" adds 30 seconds.
    if (in.is_digit_next()) {
        if (!in.digits(2, f.minute) || f.minute > 59) {
            return false;
        }
        if (in.is_digit_next() && (!in.digits(2, f.second) || f.second > 60)) {
            return false;
        }
    }
    if (is_decimal_sign(in.peek()) && !in.at_end()) {
        in.skip();
        return read_fraction_and_zone(in, f, false);
    }
    return read_zone(in, f, false);
}

bool instant_in_range(const TimeFields& f, TimeTextForm form, std::int64_t& out);
bool parse_rfc3339_time(std::string_view text, std::int64_t& out, TimeTextForm form);

bool parse_time(std::string_view text, std::int64_t& out, TimeTextForm form)
{
    if (form.layout == TimeLayout::Rfc3339) {
        return parse_rfc3339_time(text, out, form);
    }
    TimeTextReader in(text);
    TimeFields f;
    f.fractionDigits = fraction_digits(form.resolution);
    // A year alone is refused. The character after it picks the layout: '-' for extended, a digit
    // for basic.
    if (!in.digits(4, f.year) || in.at_end()) {
        return false;
    }
    bool ok = false;
    if (in.peek() == '-') {
        in.skip();
        ok = read_extended(in, f);
    } else if (in.is_digit_next()) {
        ok = read_basic(in, f);
    }
    if (!ok) {
        return false;
    }
    // Hour 24 is accepted only as exactly 24:00:00 with no fraction. instant_in_range then turns
    // it into midnight of the next day through the extra 1440 minutes.
    if (f.hour == 24 && (f.minute != 0 || f.second != 0 || f.fraction != 0)) {
        return false;
    }
    if (!is_valid_fraction(f.fraction, f.hour, f.second)) {
        return false;
    }
    return instant_in_range(f, form, out);
}

// The full date-time of RFC 3339: YYYY-MM-DDThh:mm:ss[.f] ("," also for the fraction) and "Z" or
// an offset ("+hh:mm", "+hhmm", hours up to 23); "T" and "Z" in either case; second 60 also with a
// fraction. Digits of the fraction beyond the resolution are skipped.
bool parse_rfc3339_time(std::string_view text, std::int64_t& out, TimeTextForm form)
{
    TimeTextReader in(text);
    TimeFields f;
    // Unlike the other layouts, every field is required here and the separators are fixed.
    if (!in.digits(4, f.year) || !in.take('-') || !in.digits(2, f.month) || !in.take('-') || !in.digits(2, f.day) ||
        in.at_end() || (in.peek() != 'T' && in.peek() != 't')) {
        return false;
    }
    in.skip();
    if (!in.digits(2, f.hour) || !in.take(':') || !in.digits(2, f.minute) || !in.take(':') || !in.digits(2, f.second)) {
        return false;
    }
    if (in.peek() == '.' || in.peek() == ',') {
        in.skip();
        const int digits = fraction_digits(form.resolution);
        if (!in.is_digit_next()) {
            return false;
        }
        int count = 0;
        while (in.is_digit_next()) {
            const int digit = in.peek() - '0';
            in.skip();
            // Digits beyond the resolution are dropped without the rounding of
            // TimeTextReader::fraction, so ".99999999" with ticks stays 9999999.
            if (count < digits) {
                f.fraction = f.fraction * 10 + digit;
            }
            ++count;
        }
        for (int i = count; i < digits; ++i) {
            f.fraction *= 10;
        }
    }
    // Ranges are checked only after all fields are read. The hour stops at 23 here, while second
    // 60 is accepted.
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > days_in_month(f.year, f.month) || f.hour > 23 ||
        f.minute > 59 || f.second > 60 || in.at_end()) {
        return false;
    }
    if (in.peek() == 'Z' || in.peek() == 'z') {
        in.skip();
    } else if (in.peek() == '+' || in.peek() == '-') {
        f.offsetSign = in.peek() == '-' ? -1 : 1;
        in.skip();
        if (!in.digits(2, f.offsetHours)) {
            return false;
        }
        // Minutes are required in the offset, with or without the colon, so "+05" alone fails.
        if (!in.at_end() && in.peek() == ':') {
            in.skip();
        }
        if (!in.digits(2, f.offsetMinutes) || f.offsetHours > 23 || f.offsetMinutes > 59) {
            return false;
        }
    } else {
        return false;
    }
    return in.at_end() && instant_in_range(f, form, out);
}

// Four-digit years keep the count far inside 128 bits, so the instant is computed exactly (offset
// included) and then held against the range of the resolution.
bool instant_in_range(const TimeFields& f, TimeTextForm form, std::int64_t& out)
{
    // The offset is subtracted to reach UTC: 2000-01-01T00:00:00+01:00 gives minutes -60 and
    // seconds 10957 * 86400 - 3600 = 946681200.
    const std::int64_t minutes = f.hour * 60 + f.minute - f.offsetSign * (f.offsetHours * 60 + f.offsetMinutes);
    const std::int64_t seconds = days_from_civil(f.year, f.month, f.day) * 86400 + minutes * 60 + f.second;
    const __int128 units = static_cast<__int128>(seconds) * units_per_second(form.resolution) + f.fraction;
    const bool ticks = form.resolution == TimeResolution::Ticks;
    const std::int64_t lowest = ticks ? iso8601LowerLimit : std::numeric_limits<std::int64_t>::min();
    const std::int64_t highest = ticks ? iso8601UpperLimit : std::numeric_limits<std::int64_t>::max();
    // The result is always in nanoseconds; ticks are scaled by 100 after the exact sum.
    const __int128 nanoseconds = ticks ? units * 100 : units;
    if (nanoseconds < lowest || nanoseconds > highest) {
        if (form.range == TimeRange::Refuse) {
            return false;
        }
        // With any range other than Refuse, the instant is clamped to the nearer limit.
        out = nanoseconds < lowest ? lowest : highest;
        return true;
    }
    out = static_cast<std::int64_t>(nanoseconds);
    return true;
}

template <typename T>
char* write_digits_backwards(char* end, T value, bool skipTrailingZeros)
{
    // Writes from end towards the front and returns the first character written, so the caller's
    // buffer must hold every digit.
    char* pos = end;
    if (value == 0) {
        *--pos = '0';
        return pos;
    }
    bool skipping = skipTrailingZeros;
    while (value != 0) {
        const int digit = static_cast<int>(value % 10);
        value /= 10;
        // Skips zeros only until the first non-zero digit: with skipping, 1200 gives "12" while
        // 1020 gives "102".
        if (skipping && digit == 0) {
            continue;
        }
        skipping = false;
        *--pos = static_cast<char>('0' + (digit < 0 ? -digit : digit));
    }
    return pos;
}

} // namespace

std::string format_iso8601_time(std::int64_t nanoseconds, TimeResolution resolution)
{
    const bool inTicks = resolution == TimeResolution::Ticks;
    // Only the ticks resolution clamps; nanoseconds are formatted at any value.
    if (inTicks && nanoseconds > iso8601UpperLimit) {
        nanoseconds = iso8601UpperLimit;
    } else if (inTicks && nanoseconds < iso8601LowerLimit) {
        nanoseconds = iso8601LowerLimit;
    }
    // Units of the resolution, split into days and the non-negative time of day.
    const std::int64_t perSecond = units_per_second(resolution);
    const std::int64_t perDay = inTicks ? ticksPerDay : nsPerDay;
    // The division truncates towards zero, so -150 ns becomes -1 tick.
    const std::int64_t units = inTicks ? nanoseconds / 100 : nanoseconds;
    std::int64_t days = units / perDay;
    std::int64_t timeOfDay = units % perDay;
    // Moves a negative remainder into the previous day: -1 ns gives days -1 and timeOfDay
    // 86399999999999. That is written "1969-12-31T23:59:59.999999999Z".
    if (timeOfDay < 0) {
        timeOfDay += perDay;
        --days;
    }
    const CivilDate date = civil_from_days(days);
    const std::int64_t fraction = timeOfDay % perSecond;
    const std::int64_t secondOfDay = timeOfDay / perSecond;

    std::string text;
    // Room for the longest ticks text: 19 characters, a point, seven digits and "Z".
    text.reserve(28);
    const auto year = static_cast<int>(date.year);
    // The year is written as two two-digit fields, which needs a year in 0..9999.
    append_two(text, year / 100);
    append_two(text, year % 100);
    text.push_back('-');
    append_two(text, date.month);
    text.push_back('-');
    append_two(text, date.day);
    text.push_back('T');
    append_two(text, static_cast<int>(secondOfDay / 3600));
    text.push_back(':');
    append_two(text, static_cast<int>(secondOfDay / 60 % 60));
    text.push_back(':');
    append_two(text, static_cast<int>(secondOfDay % 60));
    if (fraction != 0) {
        text.push_back('.');
        append_fraction(text, fraction, fraction_digits(resolution));
    }
    text.push_back('Z');
    return text;
}

bool try_parse_iso8601_time(std::string_view text, std::int64_t& out, TimeTextForm form)
{
    return parse_time(text, out, form);
}

bool try_parse_iso8601(const char* text, std::int64_t& out)
{
    if (text == nullptr || text[0] == '\0') {
        return false;
    }
    // Only a leading 'P' selects a duration. Any other text, "-P1D" included, goes to the
    // date-time reader, which refuses it because it does not start with four digits. Both kinds of
    // result are nanoseconds in an int64.
    if (text[0] == 'P') {
        return try_parse_iso8601_duration(text, out);
    }
    return parse_time(text, out, TimeTextForm{});
}

// c_str makes the text end at its first NUL character.
std::int64_t parse_iso8601(const std::string& text) { return parse_iso8601_text(text.c_str()); }

std::int64_t parse_iso8601_text(const char* text)
{
    std::int64_t value = 0;
    if (!try_parse_iso8601(text, value)) {
        throw std::runtime_error("invalid argument");
    }
    return value;
}

char* write_fraction_digits(char* end, int value, bool skipTrailingZeros)
{
    return write_digits_backwards(end, value, skipTrailingZeros);
}

char* write_fraction_digits(char* end, std::int64_t value, bool skipTrailingZeros)
{
    return write_digits_backwards(end, value, skipTrailingZeros);
}

std::string iso8601_template(std::int64_t fractionTicks)
{
    // A fraction of zero or less gives the template without a fractional part.
    if (fractionTicks <= 0) {
        return "yyyy-MM-ddTHH:mm:ssZ";
    }
    std::string text = "yyyy-MM-ddTHH:mm:ss.";
    // The fraction appears as its own digits, not as placeholders: 1234500 ticks gives
    // "yyyy-MM-ddTHH:mm:ss.12345Z". The modulo drops any whole seconds in fractionTicks.
    append_fraction(text, fractionTicks % ticksPerSecond);
    text.push_back('Z');
    return text;
}

} // namespace ZuvoSrv

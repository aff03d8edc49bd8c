// ISO 8601 duration formatting and parsing.
#include "text/time/Iso8601Duration.h"

#include <limits>
#include <stdexcept>

namespace ZuvoSrv {

namespace {

constexpr std::uint64_t nsPerSecond = 1'000'000'000;
constexpr std::uint64_t nsPerMinute = 60 * nsPerSecond;
constexpr std::uint64_t nsPerHour = 60 * nsPerMinute;
// 86 400 * 10^9 fits well inside 64 bits.
constexpr std::uint64_t nsPerDay = 24 * nsPerHour;

// Unit ranks in the order they must appear.
enum Rank { None = -1, Years = 0, Months = 1, Days = 2, Hours = 3, Minutes = 4, Seconds = 5 };

// Holds the numbers as written, before any unit conversion; weeks are kept apart from days.
struct DurationFields {
    std::uint64_t years = 0;
    std::uint64_t months = 0;
    std::uint64_t weeks = 0;
    std::uint64_t days = 0;
    std::uint64_t hours = 0;
    std::uint64_t minutes = 0;
    std::uint64_t seconds = 0;
    std::uint64_t fractionNs = 0;
};

bool read_fields(const std::string& text, DurationFields& f, bool& negative)
{
    std::size_t pos = 0;
    // Only '-' is taken as a sign.
    negative = !text.empty() && text[0] == '-';
    pos += negative ? 1 : 0;
    if (pos >= text.size() || text[pos] != 'P') {
        return false;
    }
    ++pos;
    if (pos >= text.size()) {
        return false;
    }
    int last = None;
    bool inTime = false;
    bool haveNumber = false;
    std::uint64_t number = 0;
    // A designator needs digits before it and a rank above the last one, so "P1D1Y" and "P1Y2Y"
    // fail. On success the pending digits are reset for the next unit.
    auto assign = [&](int rank, std::uint64_t& field) {
        if (!haveNumber || rank <= last) {
            return false;
        }
        field = number;
        last = rank;
        haveNumber = false;
        number = 0;
        return true;
    };
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c >= '0' && c <= '9') {
            const auto digit = static_cast<std::uint64_t>(c - '0');
            // Refuses, before multiplying, the digit that would take the number past 2^64 - 1.
            if (number > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                return false;
            }
            number = number * 10 + digit;
            haveNumber = true;
            continue;
        }
        bool ok = false;
        switch (c) {
        case 'Y': ok = !inTime && assign(Years, f.years); break;
        // Before the T an 'M' means months, after it minutes; their ranks still keep the order.
        case 'M': ok = inTime ? assign(Minutes, f.minutes) : assign(Months, f.months); break;
        case 'W':
            // Only as the first and only unit.
            ok = !inTime && last == None && pos + 1 == text.size() && assign(Seconds, f.weeks);
            break;
        case 'D': ok = !inTime && assign(Days, f.days); break;
        case 'T':
            // Digits written just before it are ignored.
            ok = !inTime && last < Hours && pos + 1 < text.size();
            inTime = true;
            haveNumber = false;
            number = 0;
            break;
        case 'H': ok = assign(Hours, f.hours); break;
        case 'S': ok = inTime && assign(Seconds, f.seconds); break;
        case '.':
        case ',': {
            // The digits before the point are stored as the whole seconds, so ".5S" without them
            // fails.
            if (!inTime || !assign(Seconds, f.seconds)) {
                return false;
            }
            std::uint64_t fraction = 0;
            int count = 0;
            // Digits beyond the ninth are consumed without counting, which truncates below a
            // nanosecond.
            while (pos + 1 < text.size() && text[pos + 1] >= '0' && text[pos + 1] <= '9') {
                ++pos;
                if (count < 9) {
                    fraction = fraction * 10 + static_cast<std::uint64_t>(text[pos] - '0');
                    ++count;
                }
            }
            // The fraction must be followed directly by 'S'.
            if (count == 0 || pos + 1 >= text.size() || text[pos + 1] != 'S') {
                return false;
            }
            // Scales to nanoseconds: "PT1.5S" reads 5 with count 1 and becomes 500000000.
            for (int i = count; i < 9; ++i) {
                fraction *= 10;
            }
            f.fractionNs = fraction;
            ++pos; // the 'S'
            ok = true;
            break;
        }
        default: return false;
        }
        if (!ok) {
            return false;
        }
    }
    // Rejects trailing digits without a designator ("P5") and a text with no unit at all.
    return !haveNumber && last != None;
}

// The decimal digits of value and the unit's designator.
void append_unit(std::string& text, std::uint64_t value, char designator)
{
    text.append(std::to_string(value)).push_back(designator);
}

} // namespace

std::string format_iso8601_duration(std::int64_t nanoseconds)
{
    // The magnitude in unsigned arithmetic: -INT64_MIN has no signed form.
    const std::uint64_t magnitude = nanoseconds < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(nanoseconds)
                                                    : static_cast<std::uint64_t>(nanoseconds);
    std::string text = nanoseconds < 0 ? "-P" : "P";
    // Days are the largest unit written: 90061.5 seconds gives "P1DT1H1M1.5S".
    const std::uint64_t days = magnitude / nsPerDay;
    if (days > 0) {
        append_unit(text, days, 'D');
    }
    const std::uint64_t rest = magnitude % nsPerDay;
    const std::uint64_t hours = rest / nsPerHour;
    const std::uint64_t minutes = rest % nsPerHour / nsPerMinute;
    const std::uint64_t secondsNs = rest % nsPerMinute;
    // A value of whole days, such as one day, gives "P1D" without a time part. Zero takes this
    // branch and becomes "PT0S".
    if (hours > 0 || minutes > 0 || secondsNs > 0 || magnitude == 0) {
        text.push_back('T');
        if (hours > 0) {
            append_unit(text, hours, 'H');
        }
        if (minutes > 0) {
            append_unit(text, minutes, 'M');
        }
        if (secondsNs > 0 || magnitude == 0) {
            // Whole seconds, then the nanoseconds as nine digits without the trailing zeros.
            text.append(std::to_string(secondsNs / nsPerSecond));
            if (const std::uint64_t fraction = secondsNs % nsPerSecond; fraction > 0) {
                std::string digits = std::to_string(fraction);
                // 5000 ns pads to "000005000", and dropping the trailing zeros leaves "000005".
                digits.insert(0, 9 - digits.size(), '0');
                digits.erase(digits.find_last_not_of('0') + 1);
                text.append(".").append(digits);
            }
            text.push_back('S');
        }
    }
    return text;
}

bool try_parse_iso8601_duration(const std::string& text, std::int64_t& out)
{
    DurationFields f;
    bool negative = false;
    if (!read_fields(text, f, negative)) {
        return false;
    }
    // Every field is below 2^64, so the exact total stays far inside 128 bits.
    using Wide = unsigned __int128;
    // One month is 43830 minutes, which is 30.4375 days of 1440 minutes.
    const Wide totalMinutes = (static_cast<Wide>(f.years) * 12 + f.months) * 43830 +
                              ((static_cast<Wide>(f.weeks) * 7 + f.days) * 24 + f.hours) * 60 + f.minutes;
    const Wide total = (totalMinutes * 60 + f.seconds) * nsPerSecond + f.fractionNs;
    // The limit is one higher for a negative total, so "-PT9223372036.854775808S" maps to the most
    // negative value.
    const Wide limit = static_cast<Wide>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    if (total > limit) {
        return false;
    }
    const auto magnitude = static_cast<std::uint64_t>(total);
    // Negating in unsigned arithmetic makes a magnitude of 2^63 become the most negative value
    // after the cast.
    out = negative ? static_cast<std::int64_t>(std::uint64_t{0} - magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

std::int64_t parse_iso8601_duration(const std::string& text)
{
    std::int64_t value = 0;
    if (!try_parse_iso8601_duration(text, value)) {
        throw std::runtime_error("invalid iso duration format");
    }
    return value;
}

} // namespace ZuvoSrv

// Readers of HTTP date texts.
#include "support/time/HttpDates.h"

#include "text/time/CivilCalendar.h"

#include <cctype>
#include <string_view>

namespace ZuvoSrv {

namespace {

// The array order gives the month number: the index plus one.
constexpr std::string_view monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct DateFields {
    unsigned day = 0;
    int month = 0; // 1..12, 0 when the name is unknown
    unsigned year = 0;
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;
};

// A small scanf: "%u" reads an unsigned number of at most nine digits (so it cannot overflow),
// "%3s" up to three non-space characters, ' ' any white space; both conversions skip leading
// white space like scanf; every other character must match itself.
class DateScanner {
public:
    explicit DateScanner(std::string_view text) : text_(text) {}

    void skip_space()
    {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) {
            ++pos_;
        }
    }
    bool number(unsigned& out)
    {
        skip_space();
        std::size_t digits = 0;
        unsigned value = 0;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            // Nine digits reach at most 999999999, which fits in unsigned. A tenth digit fails
            // instead of wrapping.
            if (++digits > 9) {
                return false;
            }
            value = value * 10 + static_cast<unsigned>(text_[pos_++] - '0');
        }
        out = value;
        // out is written even when no digit was read, but the false result makes the caller give
        // -1.
        return digits > 0;
    }
    bool word(std::string_view& out)
    {
        skip_space();
        const std::size_t start = pos_;
        // Reading stops after three bytes or at white space. "Nov-94" yields "Nov" and leaves
        // "-94"; "November" yields "Nov" and leaves "ember", so the next conversion fails.
        while (pos_ < text_.size() && pos_ - start < 3 && !std::isspace(static_cast<unsigned char>(text_[pos_]))) {
            ++pos_;
        }
        out = text_.substr(start, pos_ - start);
        return pos_ > start;
    }
    bool literal(char c)
    {
        // Unlike number and word, a literal does not skip white space, so "08 :49" fails at the
        // ':'.
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

int month_from_name(std::string_view name)
{
    for (int i = 0; i < 12; ++i) {
        // The comparison is exact and case-sensitive, so "nov" gives 0 and the date is rejected
        // later.
        if (monthNames[i] == name) {
            return i + 1;
        }
    }
    return 0;
}

std::int64_t seconds_since_epoch(const DateFields& f)
{
    // A month of 0 comes from an unknown name, and a year of 0 is refused along with out-of-range
    // hours, minutes and seconds.
    if (f.second >= 60 || f.minute >= 60 || f.hour >= 24 || f.day > 32 || f.year == 0 || f.month == 0) {
        return -1;
    }
    // For 1994-11-06 08:49:37, day 9075 gives 9075*86400 + 8*3600 + 49*60 + 37 = 784111777.
    return static_cast<std::int64_t>(f.hour) * 3600 +
           days_from_civil(f.year, f.month, static_cast<int>(f.day)) * 86400 +
           static_cast<std::int64_t>(f.minute) * 60 + f.second;
}

} // namespace

std::int64_t parse_rfc850_date(const std::string& text)
{
    DateFields f;
    std::string_view name;
    const auto comma = text.find(',');
    const auto g = text.find('G');
    if (comma != std::string::npos && g != std::string::npos) {
        // "%u-%3s-%u %u:%u:%u" on the text from two bytes after the ',' up to the 'G'.
        if (comma + 2 > g) {
            return -1;
        }
        // The two bytes skipped are the comma and the following space, and the 'G' of "GMT" ends
        // the scanned part.
        DateScanner in(std::string_view{text}.substr(comma + 2, g - comma - 2));
        unsigned shortYear = 0;
        if (!in.number(f.day) || !in.literal('-') || !in.word(name) || !in.literal('-') || !in.number(shortYear) ||
            !in.number(f.hour) || !in.literal(':') || !in.number(f.minute) || !in.literal(':') ||
            !in.number(f.second)) {
            return -1;
        }
        // Two-digit years use a 70 pivot: 94 gives 1994 and 05 gives 2005.
        f.year = shortYear < 70 ? 2000 + shortYear : 1900 + shortYear;
    } else {
        // asctime: "%3s %u %u:%u:%u %u" after the weekday.
        if (text.size() < 5) {
            return -1;
        }
        // The first four bytes ("Sun ") are skipped. The doubled space in "Nov  6" is absorbed by
        // number's white-space skip.
        DateScanner in(std::string_view{text}.substr(4));
        if (!in.word(name) || !in.number(f.day) || !in.number(f.hour) || !in.literal(':') || !in.number(f.minute) ||
            !in.literal(':') || !in.number(f.second) || !in.number(f.year)) {
            return -1;
        }
    }
    f.month = month_from_name(name);
    return seconds_since_epoch(f);
}

std::int64_t parse_rfc1123_date(const std::string& text)
{
    // "GMT" may appear anywhere in the text; the scanner itself never reads it.
    if (text.find("GMT") == std::string::npos) {
        return -1;
    }
    const auto comma = text.find(',');
    // Without a comma the scan starts at the beginning, so "06 Nov 1994 08:49:37 GMT" is also
    // accepted.
    DateScanner in(comma == std::string::npos ? std::string_view{text} : std::string_view{text}.substr(comma + 1));
    DateFields f;
    std::string_view name;
    if (!in.number(f.day) || !in.word(name) || !in.number(f.year) || !in.number(f.hour) || !in.literal(':') ||
        !in.number(f.minute) || !in.literal(':') || !in.number(f.second)) {
        return -1;
    }
    f.month = month_from_name(name);
    return seconds_since_epoch(f);
}

} // namespace ZuvoSrv

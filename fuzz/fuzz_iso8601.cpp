// Fuzzes the ISO 8601 readers of date-times and durations: any text gives a value or a refusal;
// a date-time read is within the limits and its text reads back to the same 100-nanosecond tick,
// and a duration's text reads back to the same duration.
#include "fuzz/FuzzSupport.h"
#include "text/time/Iso8601Duration.h"
#include "text/time/Iso8601Time.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace ZuvoSrv;
    const std::string text(ZuvoFuzz::as_text(data, size));

    // The date-time reader takes a C string: the text up to the first NUL.
    std::int64_t time = 0;
    if (try_parse_iso8601(text.c_str(), time)) {
        ZuvoFuzz::require(time >= iso8601LowerLimit && time <= iso8601UpperLimit, "a date-time beyond the limits");
        const std::string written = format_iso8601_time(time);
        std::int64_t again = 0;
        ZuvoFuzz::require(try_parse_iso8601(written.c_str(), again), "a written date-time does not read");
        ZuvoFuzz::require(again / 100 == time / 100, "a written date-time reads as another tick");
        ZuvoFuzz::require(format_iso8601_time(again) == written, "a date-time's text changes when read again");
    }

    std::int64_t duration = 0;
    if (try_parse_iso8601_duration(text, duration)) {
        const std::string written = format_iso8601_duration(duration);
        std::int64_t again = 0;
        ZuvoFuzz::require(try_parse_iso8601_duration(written, again), "a written duration does not read");
        ZuvoFuzz::require(again == duration, "a written duration reads as another one");
    }
    return 0;
}

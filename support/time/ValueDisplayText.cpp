// Display text of host values and the locale cache.
#include "support/time/ValueDisplayText.h"

#include "host/api/Alarm.h"
#include "host/api/Event.h"
#include "host/api/Message.h"
#include "text/time/Iso8601Duration.h"
#include "text/time/Iso8601Time.h"

#include <iomanip>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace ZuvoSrv {

namespace {

// Prints the container's own address, zero-padded to 16 lowercase hex digits (an address 0x1a0
// becomes 00000000000001a0), so the text tells objects apart but shows none of their elements.
void write_address(std::ostream& out, const char* label, const void* address)
{
    out << label << std::hex << std::nouppercase << std::setfill('0') << std::setw(16)
        << reinterpret_cast<std::uintptr_t>(address) << std::dec << " ELEMENTS]";
}

template <typename T>
void write_integer(std::ostream& out, T number, unsigned flags)
{
    // The "0x" is written by hand because showbase is not set; std::dec afterwards keeps later
    // output decimal.
    if ((flags & DisplayHexIntegers) != 0) {
        out << "0x" << std::hex << number << std::dec;
    } else {
        out << number;
    }
}

} // namespace

// The lock is held while the locale is built, so two callers asking for the same new name create
// it once. A name that fails is cached as the classic locale and not tried again; entries are
// never removed.
std::locale cached_locale(const std::string& name)
{
    static std::mutex mutex;
    static std::map<std::string, std::locale> cache;
    const std::lock_guard lock(mutex);
    if (const auto it = cache.find(name); it != cache.end()) {
        return it->second;
    }
    std::locale locale = std::locale::classic();
    try {
        locale = std::locale(name.c_str());
    } catch (const std::runtime_error&) {
        // Host locale names ("en-US") are not system locale names; numbers then use the
        // classic formatting instead of failing the whole display.
    }
    cache.emplace(name, locale);
    return locale;
}

std::string value_to_display_text(const Context& context, const Value& value, unsigned flags)
{
    std::ostringstream out;
    // The session's locale sets the decimal point and digit grouping of every number written
    // below, integers included.
    out.imbue(cached_locale(context.session().locale()));
    if ((flags & DisplayScientific) != 0) {
        out << std::scientific;
    } else {
        out << std::fixed;
    }
    // DisplayPrecision2 wins over DisplayPrecision4: flags 6 give two digits. Notation and
    // precision affect only doubles here; with no flags 3.14159 prints as 3.141590.
    out << std::setprecision((flags & DisplayPrecision2) != 0 ? 2 : (flags & DisplayPrecision4) != 0 ? 4 : 6);

    switch (value.type()) {
    case ValueType::Null: out << "[NULL]"; break;
    case ValueType::Bool: out << (value.as_bool() ? "true" : "false"); break;
    case ValueType::Int: write_integer(out, value.as_int(), flags); break;
    case ValueType::Int64: write_integer(out, value.as_int64(), flags); break;
    case ValueType::Double: out << value.as_double(); break;
    case ValueType::String:
    case ValueType::Any: out << value.text(); break;
    // Struct shares the map accessor; only the label differs.
    case ValueType::Vector: write_address(out, "[ARRAY: 0x", &value.as_vector()); break;
    case ValueType::Map: write_address(out, "[NAMEDARRAY: 0x", &value.as_map()); break;
    case ValueType::Struct: write_address(out, "[STRUCT: 0x", &value.as_map()); break;
    case ValueType::Binary: {
        const Binary* bytes = value.binary();
        out << "[BINARY: " << (bytes != nullptr ? bytes->size() : 0) << " BYTES]";
        break;
    }
    case ValueType::DateTime: out << format_iso8601_time(value.as_timestamp().nanoseconds()); break;
    case ValueType::TimeSpan: out << format_iso8601_duration(value.as_timespan().nanoseconds()); break;
    case ValueType::Event: out << value.as_event().name(); break;
    case ValueType::Message: out << value.as_message().name(); break;
    case ValueType::Alarm: out << value.as_alarm().name(); break;
    }
    return out.str();
}

std::string value_to_display_text(const Context& context, const Value& value)
{
    // Doubles print in fixed notation with two digits, so 3.14159 gives 3.14.
    return value_to_display_text(context, value, DisplayPrecision2);
}

} // namespace ZuvoSrv

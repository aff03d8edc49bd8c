// Value::convert and the readings as_*: the conversion table of host/README.md. The text forms
// are the text codings' (text/), compiled into this library with hidden symbols.
#include "host/api/Alarm.h"
#include "host/api/Event.h"
#include "host/api/Message.h"
#include "host/api/Value.h"
#include "text/numbers/NumberText.h"
#include "text/strings/Base64.h"
#include "text/strings/JsonString.h"
#include "text/time/Iso8601Duration.h"
#include "text/time/Iso8601Time.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace ZuvoSrv {

namespace {

// Nanoseconds in one millisecond. ms_to_ns multiplies by it and floor_ms divides by it, because
// numbers read as times count milliseconds while Timestamp and Timespan hold nanoseconds.
constexpr int64_t kNsPerMs = 1000000;

// The host reads the full date-time of RFC 3339, its times keep their nanoseconds in text, and a
// text beyond their range is no time.
constexpr TimeTextForm kHostTimeText{
    .layout = TimeLayout::Rfc3339, .resolution = TimeResolution::Nanoseconds, .range = TimeRange::Refuse};

// Saturating conversions of a double (truncated towards zero); nothing for NaN.
std::optional<int64_t> double_to_int64(double value)
{
    // NaN compares false against both bounds below, so without this check it would reach the cast,
    // which has no defined result for NaN.
    if (std::isnan(value)) {
        return std::nullopt;
    }
    // 2^63 is exactly representable; every double below it truncates into range.
    if (value >= 9223372036854775808.0) {
        return std::numeric_limits<int64_t>::max();
    }
    if (value <= -9223372036854775808.0) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(value);
}

// Clamps an int64 into the int32 range, so read_int can build on read_int64. For example,
// 3000000000 gives 2147483647.
int32_t saturate_int32(int64_t value)
{
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

// Compares only ASCII letters without regard to case, with no locale. Every other byte must match
// exactly, so "TRUE" and "tRuE" both equal "true".
bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

// Milliseconds (possibly fractional) to nanoseconds, saturating; nothing for NaN.
std::optional<int64_t> ms_to_ns(double ms)
{
    if (std::isnan(ms)) {
        return std::nullopt;
    }
    // The scaling is done in double, so fractional milliseconds keep their sub-millisecond part:
    // 1.5 ms becomes 1500000 ns. Results past the int64 range saturate through double_to_int64.
    return double_to_int64(ms * 1e6);
}

// The integer overload for Int and Int64 values multiplies exactly. Because kNsPerMs is positive,
// the sign of ms alone picks the limit on overflow, so anything above about 9.22e12 ms gives
// INT64_MAX.
std::optional<int64_t> ms_to_ns(int64_t ms)
{
    int64_t ns;
    if (__builtin_mul_overflow(ms, kNsPerMs, &ns)) {
        return ms < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    return ns;
}

// Whole milliseconds of a nanosecond count, towards negative infinity for times.
int64_t floor_ms(int64_t ns)
{
    // C++ division truncates towards zero, so a negative ns with a remainder leaves q one too
    // high. For -1 ns, q is 0 and the remainder is -1, so the result is -1 ms, the millisecond
    // that contains the instant.
    int64_t q = ns / kNsPerMs;
    return (ns % kNsPerMs < 0) ? q - 1 : q;
}

// Reads exactly eight bytes as a little-endian two's-complement int64; any other length gives
// nothing. The loop starts at the last byte and shifts it to the top, so p[0] ends as the lowest
// byte, which is the layout the Int64 case of read_binary writes.
std::optional<int64_t> int64_from_le_bytes(const unsigned char* p, size_t n)
{
    if (n != 8) {
        return std::nullopt;
    }
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i) {
        u = (u << 8) | p[i];
    }
    return static_cast<int64_t>(u);
}

// A number text as int64: a decimal integer (saturating) or a floating-point text (truncated,
// saturating).
std::optional<int64_t> text_to_int64(std::string_view text)
{
    // Integer parsing is tried first, so integer texts above 2^53 are not rounded through a
    // double. Texts such as "2.7" or "1e3" fail it and fall through to the double path, giving 2
    // and 1000.
    if (auto i = parse_int64_saturating(text)) {
        return i;
    }
    if (auto d = parse_double(text)) {
        return double_to_int64(*d);
    }
    return std::nullopt;
}

} // namespace

// An empty result means no conversion; as_bool and convert build on it. Null reads as false and
// numbers are true when nonzero. Texts accept only true or false in any letter case, or exactly
// "1" and "0". Every other type gives nothing.
std::optional<bool> Value::read_bool() const
{
    switch (type_) {
    case ValueType::Null: return false;
    case ValueType::Bool: return u_.b;
    case ValueType::Int: return u_.i32 != 0;
    case ValueType::Int64: return u_.i64 != 0;
    case ValueType::Double: {
        double d = u_.d;
        // NaN is treated as neither zero nor nonzero, so it does not convert. -0.0 compares equal
        // to 0.0 and reads as false.
        if (std::isnan(d)) {
            return std::nullopt;
        }
        return d != 0.0;
    }
    case ValueType::String:
    case ValueType::Any: {
        std::string_view t = u_.str;
        // There is no trimming or wider vocabulary: " true", "yes" and "2" all give nothing.
        if (equals_ignoring_case(t, "true") || t == "1") {
            return true;
        }
        if (equals_ignoring_case(t, "false") || t == "0") {
            return false;
        }
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

std::optional<int64_t> Value::read_int64() const
{
    switch (type_) {
    case ValueType::Null: return 0;
    case ValueType::Bool: return u_.b ? 1 : 0;
    case ValueType::Int: return u_.i32;
    case ValueType::Int64: return u_.i64;
    case ValueType::Double: return double_to_int64(u_.d);
    case ValueType::String:
    case ValueType::Any: {
        std::string_view t = u_.str;
        // A decimal text never holds "=", so the 12-character base64 form is unambiguous.
        if (auto v = int64_from_base64(t)) {
            return v;
        }
        return text_to_int64(t);
    }
    case ValueType::Binary: {
        const Binary& b = u_.bin;
        // A Binary reads only when it holds exactly eight bytes, taken as little-endian.
        return int64_from_le_bytes(b.data(), b.size());
    }
    // A DateTime becomes whole milliseconds floored, so one nanosecond before the zero time reads
    // as -1. A TimeSpan below uses the span's own millisecond reading instead.
    case ValueType::DateTime: return floor_ms(u_.ts.nanoseconds());
    case ValueType::TimeSpan: return u_.span.milliseconds();
    default: return std::nullopt;
    }
}

// Binary is refused here even though read_int64 reads eight-byte binaries. Int is returned
// directly, and every other type goes through read_int64 and is clamped, so Int64 5000000000 and
// double 1e10 both give 2147483647.
std::optional<int32_t> Value::read_int() const
{
    if (type_ == ValueType::Binary) {
        return std::nullopt;
    }
    if (type_ == ValueType::Int) {
        return u_.i32;
    }
    auto v = read_int64();
    if (!v) {
        return std::nullopt;
    }
    return saturate_int32(*v);
}

// DateTime and TimeSpan give fractional milliseconds, so 1500000 ns becomes 1.5. Int64 values
// above 2^53 may round. Text goes only through parse_double, without the base64 step of
// read_int64. Binary and containers give nothing.
std::optional<double> Value::read_double() const
{
    switch (type_) {
    case ValueType::Null: return 0.0;
    case ValueType::Bool: return u_.b ? 1.0 : 0.0;
    case ValueType::Int: return static_cast<double>(u_.i32);
    case ValueType::Int64: return static_cast<double>(u_.i64);
    case ValueType::Double: return u_.d;
    case ValueType::String:
    case ValueType::Any: return parse_double(u_.str);
    case ValueType::DateTime: return static_cast<double>(u_.ts.nanoseconds()) / 1e6;
    case ValueType::TimeSpan: return static_cast<double>(u_.span.nanoseconds()) / 1e6;
    default: return std::nullopt;
    }
}

// Null gives an empty Binary, and text must be strict base64. Int64 gives its eight bytes in
// little-endian order, the form int64_from_le_bytes reads back. Bool, Int, Double, times and
// containers give nothing.
std::optional<Binary> Value::read_binary() const
{
    switch (type_) {
    case ValueType::Null: return Binary();
    case ValueType::Binary: return u_.bin;
    case ValueType::String:
    case ValueType::Any: {
        auto bytes = base64_decode_strict(u_.str);
        if (!bytes) {
            return std::nullopt;
        }
        return Binary(std::move(*bytes));
    }
    case ValueType::Int64: {
        unsigned char bytes[8];
        uint64_t u = static_cast<uint64_t>(u_.i64);
        for (int i = 0; i < 8; ++i) {
            bytes[i] = static_cast<unsigned char>(u >> (8 * i));
        }
        return Binary(bytes, 8);
    }
    default: return std::nullopt;
    }
}

// Numbers count milliseconds and are scaled to nanoseconds, texts must follow kHostTimeText, and
// Bool, Binary and containers give nothing.
std::optional<Timestamp> Value::read_timestamp() const
{
    std::optional<int64_t> ns;
    switch (type_) {
    case ValueType::Null: return Timestamp();
    case ValueType::DateTime: return u_.ts;
    case ValueType::Int: ns = ms_to_ns(static_cast<int64_t>(u_.i32)); break;
    case ValueType::Int64: ns = ms_to_ns(u_.i64); break;
    case ValueType::Double: ns = ms_to_ns(u_.d); break;
    case ValueType::String:
    case ValueType::Any: {
        int64_t parsed = 0;
        if (!try_parse_iso8601_time(u_.str, parsed, kHostTimeText)) {
            return std::nullopt;
        }
        ns = parsed;
        break;
    }
    default: return std::nullopt;
    }
    // Only the Double case can leave ns empty here, for NaN; the integer overload of ms_to_ns
    // always yields a value.
    if (!ns) {
        return std::nullopt;
    }
    return Timestamp(*ns);
}

// Follows the same table as read_timestamp, except that text is read as an ISO 8601 duration.
std::optional<Timespan> Value::read_timespan() const
{
    std::optional<int64_t> ns;
    switch (type_) {
    case ValueType::Null: return Timespan();
    case ValueType::TimeSpan: return u_.span;
    case ValueType::Int: ns = ms_to_ns(static_cast<int64_t>(u_.i32)); break;
    case ValueType::Int64: ns = ms_to_ns(u_.i64); break;
    case ValueType::Double: ns = ms_to_ns(u_.d); break;
    case ValueType::String:
    case ValueType::Any: {
        int64_t parsed = 0;
        if (!try_parse_iso8601_duration(u_.str, parsed)) {
            return std::nullopt;
        }
        ns = parsed;
        break;
    }
    default: return std::nullopt;
    }
    if (!ns) {
        return std::nullopt;
    }
    return Timespan(*ns);
}

// The json flag selects JSON output. In that mode texts are quoted and escaped and Null is written
// as null instead of nothing, while Bool, Int and finite Double stay bare. as_string and convert
// call this with json false; append_container_text calls it with json true for leaves.
void Value::append_text(std::string& out, ConvertFlags flags, bool json) const
{
    auto text = [&](std::string_view t) {
        if (json) {
            append_json_string(out, t, JsonEscapeDigits::Lower);
        } else {
            out += t;
        }
    };
    switch (type_) {
    case ValueType::Null:
        // Outside JSON, Null contributes nothing, so as_string of Null is empty.
        if (json) {
            out += "null";
        }
        break;
    case ValueType::Bool: out += u_.b ? "true" : "false"; break;
    case ValueType::Int: out += std::to_string(u_.i32); break;
    case ValueType::Int64: {
        int64_t v = u_.i64;
        // With Int64AsBase64 the integer is written as base64 text, quoted in JSON, which is the
        // form read_int64 tries first.
        if ((static_cast<unsigned>(flags) & static_cast<unsigned>(ConvertFlags::Int64AsBase64)) != 0) {
            text(int64_to_base64(v));
        } else {
            out += std::to_string(v);
        }
        break;
    }
    case ValueType::Double: {
        double d = u_.d;
        // Finite doubles are bare JSON numbers. NaN and the infinities have no JSON number form,
        // so in JSON their names are quoted as strings; plain text leaves them unquoted.
        if (json && !std::isfinite(d)) {
            text(format_double(d));
        } else {
            out += format_double(d);
        }
        break;
    }
    case ValueType::String:
    case ValueType::Any: text(u_.str); break;
    case ValueType::Binary: {
        const Binary& b = u_.bin;
        text(base64_encode(std::span<const std::uint8_t>(b.data(), b.size())));
        break;
    }
    case ValueType::DateTime: text(format_iso8601_time(u_.ts.nanoseconds(), kHostTimeText.resolution)); break;
    case ValueType::TimeSpan: text(format_iso8601_duration(u_.span.nanoseconds())); break;
    // Containers are written in JSON form even when json is false, so as_string of a vector gives
    // JSON text.
    case ValueType::Vector:
    case ValueType::Map:
    case ValueType::Struct: append_container_text(out, flags); break;
    case ValueType::Event: text(as_event().name()); break;
    case ValueType::Message: text(as_message().name()); break;
    case ValueType::Alarm: text(as_alarm().name()); break;
    }
}

// Walks nested containers with an explicit stack instead of recursion, so depth is bounded by heap
// memory rather than the call stack. Each loop pass either writes one child or closes the
// innermost container. Vectors use brackets and any other container uses braces.
void Value::append_container_text(std::string& out, ConvertFlags flags) const
{
    // The open containers, innermost last, each with the position of its next child.
    struct OpenContainer {
        const Value* container;
        size_t next;
    };
    auto openContainer = [&out](const Value& container, std::vector<OpenContainer>& open) {
        out.push_back(container.type_ == ValueType::Vector ? '[' : '{');
        open.push_back({&container, 0});
    };
    std::vector<OpenContainer> open;
    openContainer(*this, open);
    while (!open.empty()) {
        const Value& container = *open.back().container;
        // next is advanced before the child is handled, so pushing a child container cannot stall
        // the parent. Tracing [1,[2]]: "[" then "1", then "," and "[" for the inner vector, "2",
        // then "]" when the inner index reaches its size, and finally "]" for the outer one.
        const size_t index = open.back().next++;
        const bool vector = container.type_ == ValueType::Vector;
        if (index == container.size()) {
            out.push_back(vector ? ']' : '}');
            open.pop_back();
            continue;
        }
        if (index != 0) {
            out.push_back(',');
        }
        const Value* child;
        if (vector) {
            child = &container.u_.vec[index];
        } else {
            const auto& entry = container.u_.map.entries()[index];
            // Each entry is written as an escaped JSON name and a colon, followed by its value.
            append_json_string(out, entry.name, JsonEscapeDigits::Lower);
            out.push_back(':');
            child = &entry.value;
        }
        if (child->type_ == ValueType::Vector || child->holds_map()) {
            openContainer(*child, open);
        } else {
            // Leaves are written with json true so that texts are quoted, and flags are passed
            // down so Int64AsBase64 applies inside containers too.
            child->append_text(out, flags, true);
        }
    }
}

// These readings turn "no conversion" into the zero or empty default, so a failed reading looks
// like a real zero; the read_* forms keep that difference.
bool Value::as_bool() const { return read_bool().value_or(false); }
int32_t Value::as_int() const { return read_int().value_or(0); }
int64_t Value::as_int64() const { return read_int64().value_or(0); }
double Value::as_double() const { return read_double().value_or(0.0); }
Binary Value::as_binary() const { return read_binary().value_or(Binary()); }
Timestamp Value::as_timestamp() const { return read_timestamp().value_or(Timestamp()); }
Timespan Value::as_timespan() const { return read_timespan().value_or(Timespan()); }

// String and Any text is returned unchanged; any other type is rendered as plain, non-JSON text.
std::string Value::as_string(ConvertFlags flags) const
{
    if (type_ == ValueType::String || type_ == ValueType::Any) {
        return u_.str;
    }
    std::string out;
    append_text(out, flags, false);
    return out;
}

// Converts this value in place and returns whether it worked. When the target is not a type number
// or the reading fails, every path returns false before assigning, so the value is left as it was.
// Converting to the current type returns true without change.
bool Value::convert(ValueType target, ConvertFlags flags)
{
    // target may have been cast from a plain integer, so numbers outside the enum are refused
    // here.
    if (!is_value_type(static_cast<int>(target))) {
        return false;
    }
    if (target == type_) {
        return true;
    }
    switch (target) {
    case ValueType::Null: set_type(ValueType::Null); return true;
    case ValueType::Bool:
        if (auto v = read_bool()) {
            return *this = Value(*v), true;
        }
        return false;
    case ValueType::Int:
        if (auto v = read_int()) {
            return *this = Value(static_cast<int>(*v)), true;
        }
        return false;
    case ValueType::Int64:
        if (auto v = read_int64()) {
            return *this = Value(*v), true;
        }
        return false;
    case ValueType::Double:
        if (auto v = read_double()) {
            return *this = Value(*v), true;
        }
        return false;
    case ValueType::String:
    case ValueType::Any:
        // Between String and Any only the type tag changes and the text is kept. Otherwise the
        // plain text form is built, and the tag is set after construction so that a conversion to
        // Any ends as Any.
        if (type_ == ValueType::String || type_ == ValueType::Any) {
            type_ = target;
        } else {
            std::string t;
            append_text(t, flags, false);
            *this = Value(std::move(t));
            type_ = target;
        }
        return true;
    case ValueType::Binary:
        if (auto v = read_binary()) {
            return *this = Value(std::move(*v)), true;
        }
        return false;
    case ValueType::DateTime:
        if (auto v = read_timestamp()) {
            return *this = Value(*v), true;
        }
        return false;
    case ValueType::TimeSpan:
        if (auto v = read_timespan()) {
            return *this = Value(*v), true;
        }
        return false;
    // A Vector can be made only from Null, giving an empty vector, or from a value for which
    // map_if yields a map. In the second case the values are moved in map order and the names are
    // dropped.
    case ValueType::Vector: {
        if (type_ == ValueType::Null) {
            return set_type(ValueType::Vector), true;
        }
        auto* map = map_if();
        if (!map) {
            return false;
        }
        Value result(ValueType::Vector);
        auto& vec = result.as_vector();
        vec.reserve(map->size());
        for (auto it = map->begin(); it != map->end(); ++it) {
            vec.add(std::move(*it));
        }
        *this = std::move(result);
        return true;
    }
    // Null gives an empty container, and between Map and Struct only the tag changes. A vector
    // becomes entries named by index, so [a,b] becomes {"0":a,"1":b}.
    case ValueType::Map:
    case ValueType::Struct: {
        if (type_ == ValueType::Null) {
            return set_type(target), true;
        }
        if (type_ == ValueType::Map || type_ == ValueType::Struct) {
            return type_ = target, true;
        }
        auto* vec = vector_if();
        if (!vec) {
            return false;
        }
        Value result(target);
        auto& map = result.as_map();
        map.reserve(vec->size());
        size_t i = 0;
        for (Value& v : *vec) {
            map.add(std::to_string(i++), std::move(v));
        }
        *this = std::move(result);
        return true;
    }
    // Event, Message and Alarm can be made only from Null; every other source is refused.
    case ValueType::Event:
    case ValueType::Message:
    case ValueType::Alarm:
        if (type_ == ValueType::Null) {
            return set_type(target), true;
        }
        return false;
    }
    return false;
}

} // namespace ZuvoSrv

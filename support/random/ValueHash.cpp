/*
 * Computes 32-bit hashes by folding numbers into a seed with hash_combine, one field after
 * another, so field order is part of every result. Texts and byte runs are first reduced by the
 * multiply-by-101 hash, and 64-bit numbers by their two halves. hash_value walks a value by its
 * type, recursing into vector, map and struct elements and into events, messages and alarms
 * through the record helpers. hash_command applies hash_value to a command's read and write
 * values.
 */
#include "support/random/ValueHash.h"

#include "host/api/Alarm.h"
#include "host/api/Command.h"
#include "host/api/Event.h"
#include "host/api/Message.h"

#include <bit>

namespace ZuvoSrv {

namespace {

constexpr std::uint32_t textHashStart = 534543;

// Keeps only the low 32 bits, so ids or enum numbers that differ only above bit 31 hash alike.
std::uint32_t as_u32(std::int64_t v) { return static_cast<std::uint32_t>(v); }

std::uint32_t event_hash(const Event& event)
{
    std::uint32_t h = 0;
    // Fields are combined in a fixed order, and hash_combine is not symmetric, so reordering these
    // lines changes every event hash.
    hash_combine(h, text_hash(event.name()));
    hash_combine(h, hash_value(event.payload()));
    hash_combine(h, text_hash(event.domain()));
    hash_combine_int64(h, static_cast<std::uint64_t>(event.time_received().nanoseconds()));
    return h;
}

std::uint32_t message_hash(const Message& message)
{
    std::uint32_t h = 0;
    hash_combine(h, text_hash(message.name()));
    hash_combine_int64(h, static_cast<std::uint64_t>(message.time_raised().nanoseconds()));
    hash_combine(h, text_hash(message.domain()));
    hash_combine(h, as_u32(static_cast<int>(message.severity())));
    hash_combine(h, hash_value(message.parameters()));
    return h;
}

std::uint32_t alarm_hash(const Alarm& alarm)
{
    std::uint32_t h = 0;
    hash_combine(h, as_u32(alarm.id()));
    hash_combine(h, text_hash(alarm.name()));
    hash_combine(h, as_u32(static_cast<int>(alarm.confirmation_state())));
    hash_combine_int64(h, static_cast<std::uint64_t>(alarm.time_cleared().nanoseconds()));
    hash_combine_int64(h, static_cast<std::uint64_t>(alarm.time_raised().nanoseconds()));
    hash_combine(h, text_hash(alarm.domain()));
    hash_combine(h, as_u32(static_cast<int>(alarm.severity())));
    hash_combine(h, hash_value(alarm.parameters()));
    return h;
}

} // namespace

std::uint32_t hash_combine(std::uint32_t& seed, std::uint32_t value)
{
    // Example: seed 0 and value 0 give 0x9e3779b9. The shifted copies of seed make the result
    // depend on the order of combination.
    seed ^= value + 0x9e3779b9u + (seed << 6) + (seed >> 2);
    return seed;
}

std::uint32_t hash_combine_int64(std::uint32_t& seed, std::uint64_t value)
{
    hash_combine(seed, static_cast<std::uint32_t>(value >> 32));
    return hash_combine(seed, static_cast<std::uint32_t>(value));
}

std::uint32_t hash_combine_text(std::uint32_t& seed, const char* text) { return hash_combine(seed, text_hash(text)); }

std::uint32_t text_hash(const char* text)
{
    std::uint32_t h = textHashStart;
    if (text == nullptr) {
        return h;
    }
    // Bytes are read as unsigned, so bytes above 127 add 128..255. Example: "a" gives 534543 * 101
    // + 97 = 53988940.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        h = h * 101u + *p;
    }
    return h;
}

std::uint32_t bytes_hash(const void* data, std::size_t size)
{
    std::uint32_t h = textHashStart;
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        h = h * 101u + p[i];
    }
    return h;
}

std::uint32_t hash_string(const std::string& text)
{
    std::uint32_t seed = 0;
    // Combining 0 first turns seed into 0x9e3779b9, so hash_string of a text differs both from its
    // text_hash and from combining that hash into a seed of 0.
    hash_combine(seed, 0);
    return hash_combine(seed, bytes_hash(text.data(), text.size()));
}

std::uint32_t hash_int64(std::uint64_t value)
{
    std::uint32_t seed = 0;
    return hash_combine_int64(seed, value);
}

std::uint32_t hash_value(const Value& value)
{
    std::uint32_t seed = 0;
    // The type number goes in first, so equal content of different types gives different hashes.
    hash_combine(seed, as_u32(static_cast<int>(value.type())));
    switch (value.type()) {
    case ValueType::Null: hash_combine(seed, 0xffffffffu); break;
    case ValueType::Bool: hash_combine(seed, value.as_bool() ? 1u : 0u); break;
    case ValueType::Int:
    // Both cases hash the 64-bit pattern of as_double(), so an Int is hashed by its double form.
    case ValueType::Double: hash_combine_int64(seed, std::bit_cast<std::uint64_t>(value.as_double())); break;
    case ValueType::String: {
        std::string_view text = value.text();
        hash_combine(seed, bytes_hash(text.data(), text.size()));
        break;
    }
    case ValueType::Binary: {
        const Binary* bytes = value.binary();
        // A missing binary hashes as textHashStart, which is also the bytes_hash of zero bytes, so
        // it matches an empty binary.
        hash_combine(seed, bytes ? bytes_hash(bytes->data(), bytes->size()) : textHashStart);
        break;
    }
    case ValueType::Int64: hash_combine_int64(seed, static_cast<std::uint64_t>(value.as_int64())); break;
    case ValueType::DateTime:
        hash_combine_int64(seed, static_cast<std::uint64_t>(value.as_timestamp().nanoseconds()));
        break;
    case ValueType::TimeSpan:
        hash_combine_int64(seed, static_cast<std::uint64_t>(value.as_timespan().nanoseconds()));
        break;
    case ValueType::Vector:
        for (auto it = value.begin_vector(); it != value.end_vector(); ++it) {
            hash_combine(seed, hash_value(*it));
        }
        break;
    case ValueType::Map:
    case ValueType::Struct: {
        std::uint32_t mapHash = 0;
        // Each element's hash and then its name go into a separate mapHash. The iteration order
        // therefore decides the result, not just the set of names and values.
        for (auto it = value.begin(); it != value.end(); ++it) {
            hash_combine(mapHash, hash_value(*it));
            hash_combine(mapHash, bytes_hash(it.name_string().data(), it.name_string().size()));
        }
        hash_combine(seed, mapHash);
        break;
    }
    case ValueType::Event: hash_combine(seed, event_hash(value.as_event())); break;
    case ValueType::Message: hash_combine(seed, message_hash(value.as_message())); break;
    case ValueType::Alarm: hash_combine(seed, alarm_hash(value.as_alarm())); break;
    case ValueType::Any: hash_combine(seed, text_hash(value.c_str())); break;
    }
    return seed;
}

std::uint32_t hash_command(const Command& command)
{
    std::uint32_t h = 0;
    hash_combine(h, as_u32(static_cast<int>(command.result())));
    hash_combine(h, command.extension_result());
    hash_combine(h, command.options());
    hash_combine(h, hash_value(*command.read_value()));
    hash_combine(h, hash_value(*command.write_value()));
    std::uint32_t maxEntries = 0;
    if (command.has_paging()) {
        // as_int is cut to its low 32 bits by as_u32.
        maxEntries = as_u32(command.paging()["maxEntries"].as_int());
    }
    hash_combine(h, maxEntries);
    return h;
}

} // namespace ZuvoSrv

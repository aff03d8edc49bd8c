// Value hashes: the fixed arithmetic, and equal values giving equal hashes.
#include "support/random/ValueHash.h"

#include "host/api/Alarm.h"
#include "host/api/Command.h"
#include "host/api/Event.h"
#include "host/api/Message.h"

#include <gtest/gtest.h>

namespace ZuvoSrv {
namespace value_hash_test {

TEST(ValueHash, FixedArithmetic)
{
    // text_hash starts at 534543 and, for each byte, multiplies by 101 and adds the byte: "a"
    // gives 534543*101+97 = 53988940. bytes_hash reads past an embedded zero.
    EXPECT_EQ(text_hash(""), 534543u);
    EXPECT_EQ(text_hash("a"), 53988940u);
    EXPECT_EQ(bytes_hash("a\0b", 3), (53988940u * 101u + 0u) * 101u + 98u);
    std::uint32_t seed = 0;
    // hash_combine updates the seed in place and also returns it; combining 0 into 0 gives
    // 0x9e3779b9.
    EXPECT_EQ(hash_combine(seed, 0), 0x9e3779b9u);
    EXPECT_EQ(seed, 0x9e3779b9u);
    std::uint32_t expected = 0x9e3779b9u;
    hash_combine(expected, text_hash("ab"));
    // hash_string combines text_hash into a seed that starts at 0x9e3779b9.
    EXPECT_EQ(hash_string("ab"), expected);
    std::uint32_t halves = 0;
    hash_combine(halves, 0x01234567u);
    hash_combine(halves, 0x89abcdefu);
    // hash_int64 combines the high 32-bit half into 0 and then the low half.
    EXPECT_EQ(hash_int64(0x0123456789abcdefULL), halves);
}

TEST(ValueHash, NullAndNumbers)
{
    // Null hashes as 0xffffffff combined into 0x9e3779b9.
    std::uint32_t null = 0x9e3779b9u;
    hash_combine(null, 0xffffffffu);
    EXPECT_EQ(hash_value(Value()), null);

    // The int 5 and the double 5.0 share their content part and differ by type alone.
    auto content = [](std::uint32_t type) {
        std::uint32_t seed = 0;
        hash_combine(seed, type);
        // 0x4014000000000000 is the IEEE-754 bit pattern of 5.0. Combining the type code 2 or 3
        // first is the only difference between the two hashes.
        hash_combine_int64(seed, 0x4014000000000000ULL);
        return seed;
    };
    EXPECT_EQ(hash_value(Value(5)), content(2));
    EXPECT_EQ(hash_value(Value(5.0)), content(3));
    EXPECT_NE(hash_value(Value(5)), hash_value(Value(5.0)));
}

TEST(ValueHash, EqualValuesHashEqual)
{
    // The value nests every kind of content: a binary with a zero byte, time values, a large int,
    // a vector holding a map, a message inside an event, and an alarm.
    auto build = [] {
        Value value(ValueType::Struct);
        value.insert("text", Value("abc"));
        value.insert("bytes", Value(Binary("\x00\x01", 2)));
        value.insert("time", Value(Timestamp(77)));
        value.insert("span", Value(Timespan(-3)));
        value.insert("big", Value(static_cast<int64_t>(1) << 50));
        Value& list = value.insert("list", Value(ValueType::Vector));
        list.append(Value(true));
        list.append(Value(ValueType::Map));
        Message message(Severity::Error, "M", "D");
        message.parameters().insert("0", Value(1));
        Event event;
        event.set_name("E");
        event.set_payload(Value(message));
        value.insert("event", Value(event));
        Alarm alarm;
        alarm.set_id(9);
        value.insert("alarm", Value(alarm));
        return value;
    };
    Value a = build();
    Value b = build();
    EXPECT_EQ(hash_value(a), hash_value(b));
    // A nested bool, an alarm id, and a conversion from Struct to Map each change the hash.
    b.find("list")->find(size_t(0))->set(false);
    EXPECT_NE(hash_value(a), hash_value(b));
    Value c = build();
    c.find("alarm")->as_alarm().set_id(10);
    EXPECT_NE(hash_value(a), hash_value(c));
    Value map = a;
    map.convert(ValueType::Map);
    EXPECT_NE(hash_value(a), hash_value(map)) << "map and struct differ by type";
}

TEST(ValueHash, Commands)
{
    Command a;
    a.set_options(3);
    a.set_write_value(Value(1));
    Command b = a;
    EXPECT_EQ(hash_command(a), hash_command(b));
    // A paging map with maxEntries 10 changes the command hash, while maxEntries 0 hashes the same
    // as no paging.
    Value paging(ValueType::Map);
    paging.insert("maxEntries", Value(10));
    b.set_paging(paging);
    EXPECT_NE(hash_command(a), hash_command(b));
    paging.find("maxEntries")->set(0);
    b.set_paging(paging);
    EXPECT_EQ(hash_command(a), hash_command(b)) << "maxEntries 0 folds like no paging";
}

} // namespace value_hash_test
} // namespace ZuvoSrv

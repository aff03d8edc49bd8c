// Values that are easy to get wrong, against the node-opcua peer's Demo.Edge folder: element and
// whole-array writes, shapes that do not fit their node, numbers that do not fit their type,
// nested Variants, values the client cannot decode, failed read-backs, times and matrices.
#include "tests/extension/SymbolCommandFixture.h"
#include "tests/host/HostValueBuilders.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace edge_values_peer_test {

using ZuvoSrv::Value;
using ZuvoSrv::ValueType;
using ZuvoTest::any_text;
using ZuvoTest::ints;
using ZuvoTest::struct_of;
using ZuvoTest::vector_of;

// Result a write gets when its value or shape does not fit the node; the cases below expect it for
// wrong types, out-of-range numbers, unparsable times and shapes that do not match.
constexpr std::uint32_t kInvalid = 269;
// Result a read gets for a vector index outside the node's array, negative indexes included.
constexpr std::uint32_t kMemberMissing = 0x10006;

// A write, what it answers, and what the node holds afterwards.
struct WriteCase {
    const char* name;
    const char* path;
    Value write;
    // Result the write command should answer with.
    std::uint32_t result;
    // Value the node should hold when read in a separate command after the write, whether the
    // write succeeded or not.
    Value after;
};

// Each helper sends exactly one command per group on namespace A, through the fixture's run and
// at.
class EdgeValuesPeer : public ZuvoTest::SymbolCommandTest {
protected:
    // Cases run in order against the same nodes, so each case's expected after value builds on the
    // writes of the cases before it.
    void check_writes(const std::vector<WriteCase>& cases)
    {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(one(c.path, c.write).first, c.result);
            // A separate read command, so this checks what the server holds and not the write's
            // own read-back.
            const Value after = read(c.path);
            EXPECT_EQ(after, c.after) << after.to_string();
        }
    }

    // One command on namespace A: its result and read value.
    std::pair<std::uint32_t, Value> one(const std::string& path, Value write = {})
    {
        // The string behind path.c_str() lives until this function returns, which covers the whole
        // run call.
        ZuvoSrv::CommandGroup group = run({{"Root::A", path.c_str(), std::move(write)}});
        return {at(group, 0).extension_result(), *at(group, 0).read_value()};
    }
    Value read(const std::string& path)
    {
        // A failed read is reported but not fatal: the value is still returned, so the caller's
        // own comparison can also fail.
        const auto [result, value] = one(path);
        EXPECT_EQ(result, 0u) << path;
        return value;
    }
};

TEST_F(EdgeValuesPeer, ElementWritesChangeOneElementAndShapesMustFit)
{
    // Sets known starting contents; the cases below depend on these and on each other in order.
    ASSERT_EQ(one("Demo::Edge::OpenArray", ints({10, 20, 30, 40})).first, 0u);
    ASSERT_EQ(one("Demo::Edge::FixedArray", ints({1, 2, 3})).first, 0u);
    ASSERT_EQ(one("Demo::Edge::Int32", Value(0)).first, 0u);
    const struct {
        const char* name;
        const char* path;
        Value write;
        std::uint32_t result;
        Value answer;     // the command's read value
        const char* node; // read afterwards
        Value after;
    } cases[] = {
        {"element", "Demo::Edge::OpenArray[1]", Value(99), 0, Value(99), "Demo::Edge::OpenArray",
         ints({10, 99, 30, 40})},
        {"last element", "Demo::Edge::FixedArray[2]", Value(7), 0, Value(7), "Demo::Edge::FixedArray", ints({1, 2, 7})},
        {"element past the end", "Demo::Edge::FixedArray[3]", Value(5), kInvalid, Value(), "Demo::Edge::FixedArray",
         ints({1, 2, 7})},
        {"element of the wrong type", "Demo::Edge::OpenArray[0]", Value("x"), kInvalid, Value(),
         "Demo::Edge::OpenArray", ints({10, 99, 30, 40})},
        {"scalar over an array", "Demo::Edge::OpenArray", Value(5), kInvalid, Value(), "Demo::Edge::OpenArray",
         ints({10, 99, 30, 40})},
        {"array over a scalar", "Demo::Edge::Int32", ints({1, 2}), kInvalid, Value(), "Demo::Edge::Int32", Value(0)},
        {"shorter array of fixed length", "Demo::Edge::FixedArray", ints({1, 2}), kInvalid, Value(),
         "Demo::Edge::FixedArray", ints({1, 2, 7})},
        {"longer open array", "Demo::Edge::OpenArray", ints({1, 2, 3, 4, 5}), 0, ints({1, 2, 3, 4, 5}),
         "Demo::Edge::OpenArray", ints({1, 2, 3, 4, 5})},
        {"shorter open array", "Demo::Edge::OpenArray", ints({6}), 0, ints({6}), "Demo::Edge::OpenArray", ints({6})},
        {"same length, fixed", "Demo::Edge::FixedArray", ints({4, 5, 6}), 0, ints({4, 5, 6}), "Demo::Edge::FixedArray",
         ints({4, 5, 6})},
        {"element of a double array", "Demo::Edge::DoubleArray[1]", Value(2.5), 0, Value(2.5),
         "Demo::Edge::DoubleArray", vector_of({Value(0.5), Value(2.5)})},
    };
    // Each case checks the command's answer and then reads the whole node, so a failed element
    // write is seen to leave every element as it was.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [result, answer] = one(c.path, c.write);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(answer, c.answer) << answer.to_string();
        EXPECT_EQ(read(c.node), c.after) << "nothing else changed";
    }
}

TEST_F(EdgeValuesPeer, NumbersMustFitTheirTypeExactly)
{
    // Expected after values carry over between cases: "fraction text to Int32" expects 2 because
    // the case before wrote 2.0. UInt64 reads back as 8 little-endian bytes. High 1 and Low -1
    // give 0x1FFFFFFFF, bytes FF FF FF FF 01 00 00 00. Int64 High -1 and Low -2 give
    // 0xFFFFFFFFFFFFFFFE, which is -2. The double 9223372036854775808.0 is 2^63, one past the
    // largest Int64.
    check_writes({
        {"fraction to Int32", "Demo::Edge::Int32", Value(1.5), kInvalid, Value(0)},
        {"integral double to Int32", "Demo::Edge::Int32", Value(2.0), 0, Value(2)},
        {"fraction text to Int32", "Demo::Edge::Int32", any_text("3.5"), kInvalid, Value(2)},
        {"negative High to UInt64", "Demo::Edge::UInt64", struct_of({{"High", Value(-1)}, {"Low", Value(0)}}), kInvalid,
         Value(ZuvoSrv::Binary(std::vector<unsigned char>(8, 0)))},
        {"largest UInt64 as Any text", "Demo::Edge::UInt64", any_text("18446744073709551615"), 0,
         Value(ZuvoSrv::Binary(std::vector<unsigned char>(8, 0xFF)))},
        {"UInt64 from High and Low", "Demo::Edge::UInt64", struct_of({{"High", Value(1)}, {"Low", Value(-1)}}), 0,
         Value(ZuvoSrv::Binary(std::vector<unsigned char>{0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}))},
        {"Int64 High beyond range", "Demo::Edge::Int64", struct_of({{"High", Value(4294967295.0)}, {"Low", Value(0)}}),
         kInvalid, Value(std::int64_t{0})},
        {"Int64 beyond range as a double", "Demo::Edge::Int64", Value(9223372036854775808.0), kInvalid,
         Value(std::int64_t{0})},
        {"Int64 negative halves", "Demo::Edge::Int64", struct_of({{"High", Value(-1)}, {"Low", Value(-2)}}), 0,
         Value(std::int64_t{-2})},
    });
    // Puts the three nodes back to zero, the values the first cases of the table expect before any
    // write.
    ASSERT_EQ(one("Demo::Edge::Int32", Value(0)).first, 0u);
    ASSERT_EQ(one("Demo::Edge::UInt64", Value(0)).first, 0u);
    ASSERT_EQ(one("Demo::Edge::Int64", Value(0)).first, 0u);
}

TEST_F(EdgeValuesPeer, BaseDataTypeValuesAndUndecodableValuesFailOnlyTheirOwnCommand)
{
    const auto point = [](double x, double y) { return struct_of({{"X", Value(x)}, {"Y", Value(y)}}); };
    ASSERT_EQ(one("Demo::Edge::Int32", Value(0)).first, 0u);
    // Seven commands in one group; the two TooDeep reads fail with a decoding error while the
    // commands between and after them still succeed.
    ZuvoSrv::CommandGroup group = run({
        {"Root::A", "Demo::Edge::NestedVariant", {}},
        {"Root::A", "Demo::Edge::VariantArray", {}},
        {"Root::A", "Demo::Edge::StructureArray", {}},
        {"Root::A", "Demo::Edge::TooDeep", {}},
        {"Root::A", "Demo::Edge::Int32", Value(7)},
        {"Root::A", "Demo::Edge::VariantArray[1]", {}},
        {"Root::A", "Demo::Edge::TooDeep", {}},
    });
    EXPECT_EQ(at(group, 0).extension_result(), 0u);
    EXPECT_EQ(*at(group, 0).read_value(), Value(5)) << "a Variant inside a Variant reads as the inner value";
    EXPECT_EQ(at(group, 1).extension_result(), 0u);
    EXPECT_EQ(*at(group, 1).read_value(), vector_of({Value(1), Value("two"), Value(3.5)}));
    EXPECT_EQ(at(group, 2).extension_result(), 0u);
    EXPECT_EQ(*at(group, 2).read_value(), vector_of({point(1, 2), point(3, 4)}))
        << at(group, 2).read_value()->to_string();
    EXPECT_EQ(at(group, 3).extension_result(), OpcUa_BadDecodingError & 0xCFFF0000u) << "nested deeper than decoded";
    EXPECT_EQ(at(group, 4).extension_result(), 0u) << "another command's failed read stops no write";
    EXPECT_EQ(*at(group, 4).read_value(), Value(7));
    EXPECT_EQ(at(group, 5).extension_result(), 0u);
    // Indexing into a Variant array picks out one element whatever its type: index 1 is the text
    // element of {1, "two", 3.5}.
    EXPECT_EQ(*at(group, 5).read_value(), Value("two"));
    EXPECT_EQ(at(group, 6).extension_result(), OpcUa_BadDecodingError & 0xCFFF0000u);
    EXPECT_EQ(read("Demo::Edge::Int32"), Value(7));
}

TEST_F(EdgeValuesPeer, AFailedReadBackAnswersItsStatusAndNoOldValue)
{
    // The write goes through but its read-back fails, so the command answers the read-back's
    // status rather than 0.
    const auto [result, answer] = one("Demo::Edge::ReadBackFails", Value(9));
    EXPECT_EQ(result, OpcUa_BadResourceUnavailable & 0xCFFF0000u);
    EXPECT_FALSE(answer.isset()) << answer.to_string();
    // A later read of the same node succeeds with the written value, so only the write's own
    // read-back fails.
    EXPECT_EQ(read("Demo::Edge::ReadBackFails"), Value(9)) << "the write itself took place";
}

TEST_F(EdgeValuesPeer, VectorElementsBeyondTheEndAreMissingMembers)
{
    for (const char* path : {"Demo::Arrays::Int32[3]", "Demo::Arrays::Int32[-1]", "Demo::Arrays::Int32[10]"}) {
        SCOPED_TRACE(path);
        const auto [result, answer] = one(path);
        EXPECT_EQ(result, kMemberMissing);
        EXPECT_FALSE(answer.isset()) << answer.to_string();
    }
    EXPECT_EQ(one("Demo::Arrays::Int32[2]"), std::make_pair(0u, Value(30)));
}

TEST_F(EdgeValuesPeer, TimesAreWrittenFromTextAndTimestampsAndTheEarliestTimeReadsAsNull)
{
    const ZuvoSrv::Timestamp may = ZuvoSrv::Timestamp::from_milliseconds(1715065689500); // 2024-05-07T07:08:09.5Z
    const ZuvoSrv::Timestamp june = ZuvoSrv::Timestamp::from_seconds(1717200000);        // 2024-06-01T00:00:00Z
    // The +02:00 text names the same instant as the Z text, so both read back as may; the rejected
    // cases leave may in place because the case before wrote it.
    check_writes({
        {"ISO 8601 text", "Demo::Edge::DateTime", Value("2024-05-07T07:08:09.5Z"), 0, Value(may)},
        {"a date-time", "Demo::Edge::DateTime", Value(june), 0, Value(june)},
        {"text with an offset", "Demo::Edge::UtcTime", Value("2024-05-07T09:08:09.5+02:00"), 0, Value(may)},
        {"text that is no time", "Demo::Edge::UtcTime", Value("yesterday"), kInvalid, Value(may)},
        {"a number", "Demo::Edge::UtcTime", Value(5), kInvalid, Value(may)},
    });
    // A node holding the earliest time reads as a Null value with result 0, not as a timestamp.
    const auto [result, earliest] = one("Demo::Edge::Earliest");
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(earliest.type(), ValueType::Null) << earliest.to_string();
}

TEST_F(EdgeValuesPeer, MatricesAreNestedVectorsRowByRow)
{
    // A 2x3 matrix is written and read as a vector of two rows of three.
    ASSERT_EQ(one("Demo::Edge::Matrix", vector_of({ints({1, 2, 3}), ints({4, 5, 6})})).first, 0u);
    EXPECT_EQ(read("Demo::Edge::Matrix"), vector_of({ints({1, 2, 3}), ints({4, 5, 6})}));
    EXPECT_EQ(read("Demo::Edge::StringMatrix"),
              vector_of({vector_of({Value("a"), Value("b")}), vector_of({Value("c"), Value("d")})}));
    // The first index picks the row, the second the column: row 1, column 2 of {{1,2,3},{4,5,6}}
    // is 6.
    EXPECT_EQ(one("Demo::Edge::Matrix[1][2]"), std::make_pair(0u, Value(6)));

    const Value written = vector_of({ints({7, 8, 9}), ints({10, 11, 12})});
    EXPECT_EQ(one("Demo::Edge::Matrix", written), std::make_pair(0u, written));
    // An element write replaces only that cell and answers the written value, so row 0 becomes {7,
    // 80, 9}.
    EXPECT_EQ(one("Demo::Edge::Matrix[0][1]", Value(80)), std::make_pair(0u, Value(80)));
    EXPECT_EQ(read("Demo::Edge::Matrix"), vector_of({ints({7, 80, 9}), ints({10, 11, 12})}));
    // One row, a 2x2 matrix, a flat six-element vector and a scalar each fail to match the node's
    // 2x3 shape.
    for (const Value& wrong :
         {vector_of({ints({1, 2, 3})}), vector_of({ints({1, 2}), ints({3, 4})}), ints({1, 2, 3, 4, 5, 6}), Value(1)}) {
        SCOPED_TRACE(wrong.to_string());
        EXPECT_EQ(one("Demo::Edge::Matrix", wrong).first, kInvalid);
    }
    // Each rejected write left the matrix untouched, so it still holds the last successful element
    // write.
    EXPECT_EQ(read("Demo::Edge::Matrix"), vector_of({ints({7, 80, 9}), ints({10, 11, 12})})) << "nothing written";
}

} // namespace edge_values_peer_test

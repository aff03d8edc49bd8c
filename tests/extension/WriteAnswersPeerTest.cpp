// What writes and reads answer where the plain road ends, against the node-opcua peer: element
// writes that keep another client's change to another element, a server that refuses index
// ranges, nodes nobody may read, arrays and texts as long as a message holds and no longer, parts
// a value does not have, failures that carry no value, arrays of structures written whole, and
// NodeId numbers outside their range.
#include "tests/extension/SymbolCommandFixture.h"
#include "tests/host/HostValueBuilders.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace write_answers_peer_test {

using ZuvoSrv::Value;
using ZuvoSrv::ValueType;
using ZuvoTest::ints;
using ZuvoTest::struct_of;
using ZuvoTest::vector_of;

constexpr std::uint32_t kMask = 0xCFFF0000u;
constexpr std::uint32_t kInvalid = 269;
constexpr std::uint32_t kMemberMissing = 0x10006;
constexpr const char* kWrittenNotReadable = "written; the value cannot be read back (BadNotReadable)";

class WriteAnswersPeer : public ZuvoTest::SymbolCommandTest {
protected:
    // One command on namespace A: its result and read value.
    std::pair<std::uint32_t, Value> one(const std::string& path, Value write = {})
    {
        ZuvoSrv::CommandGroup group = run({{"Root::A", path.c_str(), std::move(write)}});
        return {at(group, 0).extension_result(), *at(group, 0).read_value()};
    }
    Value read(const std::string& path)
    {
        const auto [result, value] = one(path);
        EXPECT_EQ(result, 0u) << path;
        return value;
    }
    // A text and a binary of `count` bytes.
    static Value text(std::size_t count) { return Value(std::string(count, 'x')); }
    static Value bytes(std::size_t count) { return Value(ZuvoSrv::Binary(std::vector<unsigned char>(count, 0xA5))); }
    // A vector of `count` Int32 values 0, 1, 2, ...
    static Value counting(std::size_t count)
    {
        Value values(ValueType::Vector);
        values.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            values.append(Value(static_cast<int>(i % 100000)));
        }
        return values;
    }
};

TEST_F(WriteAnswersPeer, AnElementWriteKeepsAnotherClientsChangeToAnotherElement)
{
    // The peer plays the other client: when a Write of Contended arrives, element 0 has just
    // been changed, after this client last read the array.
    const Value before = read("Demo::Edge::Contended");
    ASSERT_EQ(before.size(), 4u) << before.to_string();
    EXPECT_EQ(one("Demo::Edge::Contended[2]", Value(99)), std::make_pair(0u, Value(99)));
    const Value after = read("Demo::Edge::Contended");
    ASSERT_EQ(after.size(), 4u) << after.to_string();
    EXPECT_EQ(after[std::size_t{0}], Value(before[std::size_t{0}].as_int() + 1))
        << "the other client's change stays: " << after.to_string();
    EXPECT_EQ(after[std::size_t{2}], Value(99));
}

TEST_F(WriteAnswersPeer, AServerThatRefusesIndexRangesGetsTheWholeArray)
{
    ASSERT_EQ(one("Demo::Edge::WholeOnly", ints({1, 2, 3})).first, 0u);
    EXPECT_EQ(one("Demo::Edge::WholeOnly[1]", Value(20)), std::make_pair(0u, Value(20)));
    EXPECT_EQ(read("Demo::Edge::WholeOnly"), ints({1, 20, 3}));
    EXPECT_EQ(one("Demo::Edge::WholeOnly[3]", Value(4)).first, kInvalid) << "outside the array";
}

TEST_F(WriteAnswersPeer, NodesNobodyMayReadAreWrittenAndTheAnswerSaysSo)
{
    ZuvoSrv::CommandGroup group = run({
        {"Root::A", "Demo::Edge::WriteOnly", Value(5)},
        {"Root::A", "Demo::Edge::WriteOnlyArray", ints({7, 8, 9})},
        {"Root::A", "Demo::Edge::WriteOnlyArray[1]", Value(80)},
        {"Root::A", "Demo::Edge::WriteOnly", {}},
        {"Root::A", "Demo::Edge::WriteOnly", Value("five")},
    });
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(at(group, i).extension_result(), 0u);
        EXPECT_STREQ(at(group, i).result_string(), kWrittenNotReadable);
        EXPECT_FALSE(at(group, i).read_value()->isset());
    }
    EXPECT_EQ(at(group, 3).extension_result(), OpcUa_BadNotReadable & kMask) << "a read stays a failed read";
    EXPECT_EQ(at(group, 4).extension_result(), kInvalid) << "the value must still fit the node's type";
    EXPECT_EQ(read("Demo::Edge::WriteOnlySeen"), Value(5));
    EXPECT_EQ(read("Demo::Edge::WriteOnlyArraySeen"), ints({7, 80, 9})) << "the element alone, by its index range";
}

TEST_F(WriteAnswersPeer, ArraysAsLongAsAMessageHoldsAreWrittenAndReadBack)
{
    // Longer than the 1,048,576 elements the client once decoded at most; 8 MB on the wire.
    const auto [result, answer] = one("Demo::Edge::Bulk", counting(2'000'000));
    EXPECT_EQ(result, 0u);
    ASSERT_EQ(answer.size(), 2'000'000u);
    EXPECT_EQ(answer[std::size_t{1'999'999}], Value(99'999));
    EXPECT_EQ(one("Demo::Edge::Bulk[1999999]"), std::make_pair(0u, Value(99'999)));
    ASSERT_EQ(one("Demo::Edge::Bulk", ints({0})).first, 0u);
}

TEST_F(WriteAnswersPeer, TextsLongerThanSixteenMebibytesAreWrittenAndReadBack)
{
    // One byte beyond the 16 MiB that the client once decoded at most, while it sent longer
    // texts: the write answered 0 and every read of the node BadDecodingError.
    constexpr std::size_t kLength = 16 * 1024 * 1024 + 1;
    for (const auto& [path, value] :
         {std::pair{"Demo::Edge::Text", text(kLength)}, {"Demo::Edge::Bytes", bytes(kLength)}}) {
        SCOPED_TRACE(path);
        const auto [result, answer] = one(path, value);
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(answer.size(), kLength);
        EXPECT_TRUE(answer == value) << "the value read back after the write";
        const auto [readResult, read] = one(path);
        EXPECT_EQ(readResult, 0u);
        EXPECT_TRUE(read == value) << "a later read";
        ASSERT_EQ(one(path, value.is(ValueType::String) ? text(0) : bytes(0)).first, 0u);
    }
}

TEST_F(WriteAnswersPeer, PartsAValueDoesNotHaveAndFailuresCarryNoValue)
{
    ZuvoSrv::CommandGroup group = run({
        {"Root::A", "Demo::Edge::Int32::Foo", {}},
        {"Root::A", "Demo::Edge::Int32[0]", {}},
        {"Root::A", "Demo::Structures::Point", struct_of({{"x", Value(1.0)}})}, // the field is "X"
        {"Root::A", "Demo::Edge::XmlArray", {}},
        {"Root::A", "Demo::Methods::BrokenArguments", {}},
    });
    const std::uint32_t expected[] = {kMemberMissing, kMemberMissing, kMemberMissing, 272,
                                      OpcUa_BadTypeMismatch & kMask};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(at(group, i).extension_result(), expected[i]);
        EXPECT_FALSE(at(group, i).read_value()->isset()) << at(group, i).read_value()->to_string();
    }
}

// A vector written to an array of structures is the new array, as for every other array: of any
// length where the node leaves the length open, of exactly the node's length otherwise (269,
// nothing sent). An element changes the members it names of the element at its index; one past
// the current array starts from the structure's defaults. Every answer is the array read back.
TEST_F(WriteAnswersPeer, AVectorWrittenToAnArrayOfStructuresIsTheWholeArray)
{
    const auto point = [](double x, double y) { return struct_of({{"X", Value(x)}, {"Y", Value(y)}}); };
    const auto xOnly = [](double x) { return struct_of({{"X", Value(x)}}); };
    const auto yOnly = [](double y) { return struct_of({{"Y", Value(y)}}); };
    const Value three = vector_of({point(1, 2), point(3, 4), point(5, 6)});
    const Value none(ValueType::Vector);
    const char* const open = "Demo::Answers::Points";       // ArrayDimensions [0]
    const char* const fixed = "Demo::Answers::FixedPoints"; // ArrayDimensions [3]
    const struct {
        const char* label;
        const char* path;
        Value write;
        std::uint32_t result;
        Value expected; // the array afterwards
    } cases[] = {
        {"one element", open, vector_of({point(9, 9)}), 0, vector_of({point(9, 9)})},
        {"no element", open, none, 0, none},
        {"elements naming some members, one past the array", open,
         vector_of({xOnly(7), yOnly(8), xOnly(0.5), yOnly(1)}), 0,
         vector_of({point(7, 2), point(3, 8), point(0.5, 6), point(0, 1)})},
        {"the fixed length, elements naming some members", fixed,
         vector_of({xOnly(7), yOnly(8), Value(ValueType::Struct)}), 0,
         vector_of({point(7, 2), point(3, 8), point(5, 6)})},
        {"shorter than the fixed length", fixed, vector_of({point(9, 9)}), kInvalid, three},
        {"longer than the fixed length", fixed, vector_of({point(9, 9), point(9, 9), point(9, 9), point(9, 9)}),
         kInvalid, three},
        {"empty for the fixed length", fixed, none, kInvalid, three},
        {"an element that is no structure", open, vector_of({point(9, 9), Value(5)}), kInvalid, three},
        {"an element naming no field", open, vector_of({struct_of({{"Z", Value(1.0)}})}), kMemberMissing, three},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(one(c.path, three), std::make_pair(0u, three));
        const auto [result, answer] = one(c.path, c.write);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(answer, c.result == 0 ? c.expected : Value()) << answer.to_string();
        const Value after = read(c.path);
        EXPECT_EQ(after, c.expected) << after.to_string();
    }
}

// A numeric NodeId identifier is 0 to 4294967295 and a namespace index 0 to 65535: a negative
// number (whose bits would name another node) or one beyond the range is refused and nothing is
// written, for a NodeId variable and for an element or the whole of a NodeId array; so for a
// QualifiedName's namespace index.
TEST_F(WriteAnswersPeer, NodeIdNumbersOutsideTheirRangeAreRefused)
{
    const auto nodeId = [](Value identifier, Value ns) {
        return struct_of({{"IdentifierType", Value(0)}, {"NamespaceIndex", ns}, {"Identifier", identifier}});
    };
    const char* const scalar = "Demo::Shapes::LargestNumericId";
    const char* const array = "Demo::Arrays::NodeId";
    const struct {
        const char* label;
        const char* path;
        const char* whole;
        Value write;
    } cases[] = {
        {"identifier -1", scalar, scalar, nodeId(Value(-1), Value(1))},
        {"identifier -2 as int64", scalar, scalar, nodeId(Value(std::int64_t{-2}), Value(1))},
        {"identifier 2^32", scalar, scalar, nodeId(Value(std::int64_t{4294967296}), Value(1))},
        {"namespace index -1", scalar, scalar, nodeId(Value(5), Value(-1))},
        {"namespace index 65536", scalar, scalar, nodeId(Value(5), Value(65536))},
        {"identifier -1 as an array element", "Demo::Arrays::NodeId[1]", array, nodeId(Value(-1), Value(1))},
        {"identifier -1 in a whole array", array, array,
         vector_of({nodeId(Value(85), Value(0)), nodeId(Value(-1), Value(1))})},
        {"QualifiedName namespace index -1", "Demo::Scalars::QualifiedName", "Demo::Scalars::QualifiedName",
         struct_of({{"Name", Value("q")}, {"NamespaceIndex", Value(-1)}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Value before = read(c.whole);
        const auto [result, answer] = one(c.path, c.write);
        EXPECT_EQ(result, kInvalid);
        EXPECT_FALSE(answer.isset()) << answer.to_string();
        EXPECT_EQ(read(c.whole), before) << "nothing written";
    }
    const Value largest = nodeId(Value(std::int64_t{4294967295}), Value(1));
    EXPECT_EQ(read(scalar), largest);
}

// A peer whose messages hold at most 1 MiB: arrays of more than 1,048,576 elements are not sent.
class SmallMessagePeer : public WriteAnswersPeer {
protected:
    static void SetUpTestSuite()
    {
        peer = new UaTest::PeerProcess();
        peerError = peer->start({"--max-message-size", "1048576"});
    }
};

TEST_F(SmallMessagePeer, ArraysLongerThanAMessageHoldsAreNotSent)
{
    ASSERT_EQ(one("Demo::Edge::Bulk", ints({1, 2})).first, 0u);
    EXPECT_EQ(one("Demo::Edge::Bulk", counting(1'048'577)).first, kInvalid) << "more elements than bytes";
    EXPECT_EQ(one("Demo::Edge::Bulk", counting(300'000)).first, OpcUa_BadRequestTooLarge & kMask)
        << "1.2 MB: more bytes than a message holds";
    EXPECT_EQ(read("Demo::Edge::Bulk"), ints({1, 2})) << "nothing was written";
}

TEST_F(SmallMessagePeer, TextsLongerThanAMessageHoldsAreNotSent)
{
    for (const auto& [path, value] :
         {std::pair{"Demo::Edge::Text", text(1'048'577)}, {"Demo::Edge::Bytes", bytes(1'048'577)}}) {
        SCOPED_TRACE(path);
        const Value before = read(path);
        EXPECT_EQ(one(path, value).first, kInvalid) << "more bytes than a message";
        EXPECT_EQ(read(path), before) << "nothing was written";
    }
}

} // namespace write_answers_peer_test

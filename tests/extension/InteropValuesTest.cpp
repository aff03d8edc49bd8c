// Values as other server implementations publish them, through the main object against the
// node-opcua peer (its Demo::Interop folder): enumerations without strings, Variant nodes,
// optional fields and unions written back as read, method arguments of fixed length, arguments
// refused before the call, parts below a method that call nothing, arrays of enumerations.
#include "tests/extension/SymbolCommandFixture.h"
#include "tests/host/HostValueBuilders.h"

#include <gtest/gtest.h>

namespace interop_values_test {

using ZuvoSrv::Value;
using ZuvoSrv::ValueType;
using ZuvoTest::doubles;
using ZuvoTest::ints;
using ZuvoTest::struct_of;
using ZuvoTest::vector_of;

class InteropValuesTest : public ZuvoTest::SymbolCommandTest {
protected:
    // One command on namespace "A": its result and read value.
    std::pair<std::uint32_t, Value> one(const char* path, Value write = {})
    {
        ZuvoSrv::CommandGroup group = run({{"Root::A", path, std::move(write)}});
        const ZuvoSrv::Command& command = *group.begin_vector();
        return {command.extension_result(), *command.read_value()};
    }
};

TEST_F(InteropValuesTest, ArrayArgumentsOfFixedLengthAreCheckedBeforeTheCall)
{
    EXPECT_EQ(one("Demo::Interop::SumFive", struct_of({{"values", doubles({1, 2, 3, 4, 5})}})),
              std::make_pair(0u, struct_of({{"sum", Value(15.0)}})));
    for (const Value& values : {doubles({1, 2, 3}), doubles({1, 2, 3, 4, 5, 6}), doubles({})}) {
        const auto [result, output] = one("Demo::Interop::SumFive", struct_of({{"values", values}}));
        EXPECT_EQ(result, 269u) << values.to_string();
        EXPECT_FALSE(output.isset()) << "no call is made";
    }
}

// Arguments that cannot be sent as they are given are refused before the call: a single value
// for an array argument (269, as for an array variable; the server would answer
// BadInvalidArgument), and any value for an argument of the abstract BaseDataType (272).
TEST_F(InteropValuesTest, ArgumentsThatCannotBeSentAreRefusedBeforeTheCall)
{
    const struct {
        const char* path;
        Value write;
        std::uint32_t expected;
    } cases[] = {
        {"Demo::Interop::SumFive", struct_of({{"values", Value(1.0)}}), 269u},
        {"Demo::Answers::TakesAny", struct_of({{"value", Value(1)}}), 272u},
        {"Demo::Answers::TakesAny", struct_of({{"value", Value("text")}}), 272u},
    };
    for (const auto& c : cases) {
        const auto [result, output] = one(c.path, c.write);
        EXPECT_EQ(result, c.expected) << c.path << " " << c.write.to_string();
        EXPECT_FALSE(output.isset()) << "no call is made";
    }
}

// A part of the path below a method selects from its outputs, and is checked against the
// method's OutputArguments before the call: a name they lack, an index where the declared output
// has none (a number; past a fixed length), or a part below a number answer 0x10006 and the method
// is not run (the peer counts the calls of the methods beside Calls); nor is it when its
// OutputArguments cannot be read as arguments. What the declaration leaves open (an index into an
// open-length output) is answered after the call.
TEST_F(InteropValuesTest, PartsBelowAMethodThatItsOutputsLackCallNothing)
{
    const auto calls = [this] {
        const auto [result, count] = one("Demo::Interop::Methods::Calls");
        EXPECT_EQ(result, 0u);
        return count.is(ValueType::Int) ? count.as_int() : -1;
    };
    constexpr std::uint32_t kMissing = 0x10006;
    constexpr std::uint32_t kBadInvalidState = 0x80AF0000;
    constexpr std::uint32_t kBadTypeMismatch = 0x80740000;
    const struct {
        const char* path;
        std::uint32_t result;
        Value answer;
        bool called;
    } cases[] = {
        {"NoArgs::Nope", kMissing, Value(), false},
        {"NoArgs[0]", kMissing, Value(), false},
        {"NoArgs::answer::x", kMissing, Value(), false},
        {"NoArgs::answer[0]", kMissing, Value(), false},
        {"NoArgs::Answer", kMissing, Value(), false},
        {"Fail::x", kMissing, Value(), false},
        {"Series::values[3]", kMissing, Value(), false},
        {"Series::values[-1]", kMissing, Value(), false},
        {"Series::values::x", kMissing, Value(), false},
        {"Series::values[1][0]", kMissing, Value(), false},
        {"BrokenOutputs::done", kBadTypeMismatch, Value(), false},
        {"NoArgs", 0, struct_of({{"answer", Value(42)}}), true},
        {"NoArgs::answer", 0, Value(42), true},
        {"Fail", kBadInvalidState, Value(), true},
        {"Fail::code", kBadInvalidState, Value(), true},
        {"Series::values[1]", 0, Value(2), true},
        {"Series::open[3]", 0, Value(7), true},
        {"Series::open[4]", kMissing, Value(), true},
        {"Series::label::Text", 0, Value("three"), true},
    };
    for (const auto& c : cases) {
        const std::string path = std::string("Demo::Interop::Methods::") + c.path;
        const int before = calls();
        const auto [result, answer] = one(path.c_str());
        EXPECT_EQ(result, c.result) << c.path;
        EXPECT_EQ(answer, c.answer) << c.path << ": " << answer.to_string();
        EXPECT_EQ(calls(), before + (c.called ? 1 : 0)) << c.path << (c.called ? " calls once" : " calls nothing");
    }
}

// An array of an enumeration follows the array rule: a vector of another length becomes the new
// array where the node leaves the length open (ArrayDimensions [0]), and is refused with 269 where
// it fixes one; with and without the enumeration's names. So does an array of a type derived from
// a built-in type.
TEST_F(InteropValuesTest, EnumerationArraysTakeAnotherLengthOnlyWhereItIsOpen)
{
    const struct {
        const char* node;
        Value write;
        std::uint32_t result;
    } cases[] = {
        {"Enums::NoNamesArray", ints({2, 1, 0, 7}), 0},
        {"Enums::NoNamesArray", ints({5}), 0},
        {"Enums::NoNamesArray", ints({}), 0},
        {"Enums::NoNamesArray", ints({3, 4}), 0},
        {"Enums::NoNamesArray", ints({6, 6}), 0},
        {"Enums::ColorArray", ints({2, 0, 1, 2}), 0},
        {"Enums::ColorArray", ints({}), 0},
        {"Enums::NoNamesFixed", ints({1}), 269},
        {"Enums::NoNamesFixed", ints({1, 2, 3, 4}), 269},
        {"Enums::NoNamesFixed", ints({}), 269},
        {"Enums::NoNamesFixed", ints({3, 2, 1}), 0},
        {"Enums::NoNamesArray", vector_of({Value(1), Value("x")}), 269},
        {"Durations", doubles({2.5, 3.5, 4.5}), 0},
        {"Durations", doubles({}), 0},
    };
    for (const auto& c : cases) {
        const std::string path = std::string("Demo::Interop::") + c.node;
        const auto [readResult, before] = one(path.c_str());
        ASSERT_EQ(readResult, 0u) << path;
        const auto [result, answer] = one(path.c_str(), c.write);
        EXPECT_EQ(result, c.result) << c.node << " := " << c.write.to_string();
        EXPECT_EQ(one(path.c_str()).second, c.result == 0 ? c.write : before)
            << c.node << " := " << c.write.to_string() << (c.result == 0 ? " is the new array" : " writes nothing");
        if (c.result == 0) {
            EXPECT_EQ(answer, c.write) << "the write answers the array read back";
        }
    }
}

TEST_F(InteropValuesTest, OptionalFieldsAndUnionsWriteBackAsRead)
{
    const Value optional = struct_of({{"A", Value(5)}, {"B", Value(1.5)}, {"C", Value()}});
    const Value choice = struct_of({{"OptionA", Value(2.5)}, {"OptionB", Value()}});
    ASSERT_EQ(one("Demo::Interop::Optional"), std::make_pair(0u, optional));
    ASSERT_EQ(one("Demo::Interop::Choice"), std::make_pair(0u, choice));

    // Each write, then the whole value read back. (A union with no choice at all is left out: the
    // peer accepts it but then fails encoding it.)
    const char* const optionalPath = "Demo::Interop::Optional";
    const char* const choicePath = "Demo::Interop::Choice";
    const struct {
        const char* wholePath;
        const char* path;
        Value write;
        Value expected;
    } cases[] = {
        {optionalPath, optionalPath, optional, optional},
        {optionalPath, optionalPath, struct_of({{"B", Value()}, {"C", Value("c")}}),
         struct_of({{"A", Value(5)}, {"B", Value()}, {"C", Value("c")}})},
        {optionalPath, optionalPath, struct_of({{"A", Value(7)}, {"C", Value()}}),
         struct_of({{"A", Value(7)}, {"B", Value()}, {"C", Value()}})},
        {choicePath, choicePath, choice, choice},
        {choicePath, choicePath, struct_of({{"OptionA", Value()}, {"OptionB", Value("b")}}),
         struct_of({{"OptionA", Value()}, {"OptionB", Value("b")}})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(one(c.path, c.write).first, 0u) << c.path << " " << c.write.to_string();
        const Value whole = one(c.wholePath).second;
        EXPECT_EQ(whole, c.expected) << c.path << " " << c.write.to_string() << ": " << whole.to_string();
    }
}

// The standard ServerState, stripped by the peer of its EnumStrings and definition.
TEST_F(InteropValuesTest, EnumerationsWithoutStringsAreIntegers)
{
    EXPECT_EQ(one("Demo::Interop::State"), std::make_pair(0u, Value(0)));
    EXPECT_EQ(one("Demo::Interop::State", Value(1)), std::make_pair(0u, Value(1)));
    EXPECT_EQ(one("Demo::Interop::State", Value("Failed")).first, 269u);
    EXPECT_EQ(one("Demo::Interop::State"), std::make_pair(0u, Value(1)));
}

// Variant nodes (DataType BaseDataType) keep the type they hold when the host value fits it.
TEST_F(InteropValuesTest, VariantNodesTakeTheirCurrentTypeOrTheHostValuesOwn)
{
    const struct {
        const char* path;
        Value write;
        Value expected;
    } cases[] = {
        {"Demo::Interop::AnyDouble", Value(7), Value(7.0)},
        {"Demo::Interop::AnyDouble", Value("seven"), Value("seven")},
        {"Demo::Interop::AnyInt16", Value(100), Value(100)},
        {"Demo::Interop::AnyInt16", Value(1e6), Value(1e6)},
        {"Demo::Interop::AnyText", Value("other"), Value("other")},
        {"Demo::Interop::AnyText", doubles({1.5, 2.5}), doubles({1.5, 2.5})},
    };
    for (const auto& c : cases) {
        const auto [result, value] = one(c.path, c.write);
        EXPECT_EQ(result, 0u) << c.path << " " << c.write.to_string();
        EXPECT_EQ(value, c.expected) << c.path << " " << c.write.to_string() << ": " << value.to_string();
    }
    EXPECT_EQ(one("Demo::Interop::AnyText", struct_of({{"x", Value(1)}})).first, 269u);
}

} // namespace interop_values_test

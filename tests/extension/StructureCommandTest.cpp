// Structures, enumerations, object trees and method calls through the main object against the
// node-opcua peer: what a host sees in its commands' read values and extension results.
#include "tests/extension/SymbolCommandFixture.h"
#include "tests/host/HostValueBuilders.h"

#include <gtest/gtest.h>

namespace structure_command_test {

using ZuvoSrv::Value;
using ZuvoSrv::ValueType;
using ZuvoTest::struct_of;
using ZuvoTest::vector_of;

// One command of a test: a path below namespace A's root and the value to write; the tests pass an
// unset Value when they only read.
struct Request {
    const char* path;
    Value write;
};

// The host struct a Sample structure reads as; only the name and x vary, so sample("whole", 4) has
// Position {4, -4}, Values {4, 8, 12}, and always Color 2 and Mode 5.
Value sample(const char* name, double x)
{
    return struct_of({{"Name", Value(name)},
                      {"Position", struct_of({{"X", Value(x)}, {"Y", Value(-x)}})},
                      {"Values", vector_of({Value(x), Value(x * 2), Value(x * 3)})},
                      {"Color", Value(2)},
                      {"Mode", Value(5)}});
}

// The symbol-command fixture, with the extension's log messages going to this test's host.
class StructureCommandTest : public ZuvoTest::SymbolCommandTest {
protected:
    // The host's API is set before the base fixture starts the extension, so log messages written
    // during that start also reach host_, where the log test looks for them.
    void SetUp() override
    {
        ZuvoSrv::initialize_api(&host_);
        ZuvoTest::SymbolCommandTest::SetUp();
    }

    // The base fixture shuts the extension down first, since shutdown may still log; only then is
    // the API pointer cleared, so nothing is logged to a host that is gone.
    void TearDown() override
    {
        ZuvoTest::SymbolCommandTest::TearDown();
        ZuvoSrv::initialize_api(nullptr);
    }

    // Commands on namespace "A" from its root.
    ZuvoSrv::CommandGroup run(const std::vector<Request>& requests)
    {
        // Every command gets the mapping "Root::A", so each request path is resolved from
        // namespace A's root.
        std::vector<ZuvoTest::Request> commands;
        for (const Request& request : requests) {
            commands.push_back({"Root::A", request.path, request.write});
        }
        return ZuvoTest::SymbolCommandTest::run(commands);
    }

    // One command: its result and read value.
    std::pair<std::uint32_t, Value> one(const char* path, Value write = {})
    {
        // The group holds one command, so the first entry of its vector is that command; its read
        // value is returned even on failure, and callers check that it stays unset.
        ZuvoSrv::CommandGroup group = run({{path, std::move(write)}});
        const ZuvoSrv::Command& command = *group.begin_vector();
        return {command.extension_result(), *command.read_value()};
    }
};

TEST_F(StructureCommandTest, StructuresAndEnumerationsAreReadThroughTheirDefinitions)
{
    // The server's initial Sample is the one sample("first", 1) builds.
    const auto [result, value] = one("Demo::Structures::Sample");
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(value, sample("first", 1)) << value.to_string();

    const auto [arrayResult, array] = one("Demo::Structures::SampleArray");
    EXPECT_EQ(arrayResult, 0u);
    EXPECT_EQ(array, vector_of({sample("a", 1), sample("b", 2)})) << array.to_string();

    // Element 1 is sample("b", 2), so its Position X is 2.0, selected inside the decoded array.
    const auto [memberResult, member] = one("Demo::Structures::SampleArray[1]::Position::X");
    EXPECT_EQ(memberResult, 0u);
    EXPECT_EQ(member, Value(2.0)) << "sub-elements select inside the decoded structures";

    // Color and Mode are separate enumeration variables, so they read 1 and 10, not the 2 and 5
    // inside Sample.
    EXPECT_EQ(one("Demo::Structures::Color"), std::make_pair(0u, Value(1)));
    EXPECT_EQ(one("Demo::Structures::Mode"), std::make_pair(0u, Value(10)));
}

// The writes build on one another, so their order matters: each expectation below includes every
// earlier write.
TEST_F(StructureCommandTest, StructureWritesChangeWhatTheyNameAndKeepTheRest)
{
    // The whole structure, then one member, then a nested member, then an array field of
    // another length.
    Value whole = sample("whole", 4);
    EXPECT_EQ(one("Demo::Structures::Sample", whole), std::make_pair(0u, whole));
    EXPECT_EQ(one("Demo::Structures::Sample::Name", Value("renamed")), std::make_pair(0u, Value("renamed")));
    EXPECT_EQ(one("Demo::Structures::Sample::Position::Y", Value(0.5)), std::make_pair(0u, Value(0.5)));
    EXPECT_EQ(one("Demo::Structures::Sample::Values", vector_of({Value(7.0), Value(8.0)})),
              std::make_pair(0u, vector_of({Value(7.0), Value(8.0)})));
    // Combines every write above: the whole write with x = 4, the new name, Y = 0.5, and the
    // two-element Values.
    Value expected = sample("renamed", 4);
    *expected.find("Position")->find("Y") = Value(0.5);
    *expected.find("Values") = vector_of({Value(7.0), Value(8.0)});
    EXPECT_EQ(one("Demo::Structures::Sample").second, expected) << "members not written keep their values";

    // A struct naming only some fields changes those.
    EXPECT_EQ(one("Demo::Structures::Sample", struct_of({{"Mode", Value(10)}})).first, 0u);
    *expected.find("Mode") = Value(10);
    // The struct naming only Mode left every other member as expected had it.
    EXPECT_EQ(one("Demo::Structures::Sample").second, expected);

    // Enumerations are written as Int32.
    EXPECT_EQ(one("Demo::Structures::Color", Value(2)), std::make_pair(0u, Value(2)));
    // Writing 5 restores the value the server started with, so later tests see the same Mode.
    EXPECT_EQ(one("Demo::Structures::Mode", Value(5)), std::make_pair(0u, Value(5)));
}

TEST_F(StructureCommandTest, StructureArrayWritesByElementAndWhole)
{
    EXPECT_EQ(one("Demo::Structures::SampleArray[1]::Name", Value("second")), std::make_pair(0u, Value("second")));
    // Only element 0's Color changes; its other members stay those of sample("a", 1).
    EXPECT_EQ(one("Demo::Structures::SampleArray[0]", struct_of({{"Color", Value(0)}})).first, 0u);
    Value first = sample("a", 1);
    *first.find("Color") = Value(0);
    // Element 1 was sample("b", 2) and was renamed by the write above.
    Value second = sample("second", 2);
    EXPECT_EQ(one("Demo::Structures::SampleArray").second, vector_of({first, second}));

    const Value replacement = vector_of({sample("x", 3), sample("y", 4), sample("z", 5)});
    // Three host structs replace an array of two, so the array grows to three.
    EXPECT_EQ(one("Demo::Structures::SampleArray", replacement), std::make_pair(0u, replacement))
        << "a longer host vector adds elements";
}

// A write of an element past the end of an array of structures writes nothing and says so in
// the log, by its message name, with the namespace, as the extension's other log lines do.
TEST_F(StructureCommandTest, AnElementPastTheEndOfAStructureArrayIsLoggedWithItsNamespace)
{
    const Value before = one("Demo::Structures::SampleArray").second;
    // Index 9 must be past the end for the write below to count as out of range.
    ASSERT_TRUE(before.is(ValueType::Vector) && before.size() < 9u) << before.to_string();
    // The write is refused, and the array read next must equal the one read before.
    EXPECT_EQ(one("Demo::Structures::SampleArray[9]", struct_of({{"Mode", Value(1)}})).first, 269u);
    EXPECT_EQ(one("Demo::Structures::SampleArray").second, before);
    const auto logged = host_.logged("OPCUA_STRUCTURE_ARRAY_TOO_SMALL");
    ASSERT_EQ(logged.size(), 1u) << host_.all_logged_text();
    EXPECT_EQ(logged[0].severity, ZuvoSrv::Severity::Diagnostics);
    // The expected parameters are the namespace, the index, the array's size and the message text,
    // in that order.
    const std::string size = std::to_string(before.size());
    EXPECT_EQ(logged[0].parameters,
              (std::vector<std::string>{
                  "A", "9", size, "element 9 is not in the array of " + size + " structures; nothing is written"}));
}

TEST_F(StructureCommandTest, ArraysOfStructuresInsideAStructureAreVectorsOfStructs)
{
    const auto point = [](double x, double y) { return struct_of({{"X", Value(x)}, {"Y", Value(y)}}); };
    const auto [result, route] = one("Demo::Structures::Route");
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(route, struct_of({{"Name", Value("route")}, {"Points", vector_of({point(1, 2), point(3, 4)})}}))
        << route.to_string();

    // Points is now [(1, 2), (9, 4)].
    EXPECT_EQ(one("Demo::Structures::Route::Points[1]::X", Value(9.0)), std::make_pair(0u, Value(9.0)));
    // The one-element vector becomes all of Points: its element takes Y = 6 and keeps X = 1 from
    // the old element 0, so Points reads [(1, 6)].
    EXPECT_EQ(one("Demo::Structures::Route::Points", vector_of({struct_of({{"Y", Value(6.0)}})})).first, 0u)
        << "the vector is the field's new array; its element keeps the members it does not name";
    EXPECT_EQ(one("Demo::Structures::Route").second,
              struct_of({{"Name", Value("route")}, {"Points", vector_of({point(1, 6)})}}));
    // A struct naming only Points replaces that field's array and leaves Name as "route".
    EXPECT_EQ(one("Demo::Structures::Route", struct_of({{"Points", vector_of({point(5, 6), point(7, 8)})}})).first, 0u);
    EXPECT_EQ(one("Demo::Structures::Route").second,
              struct_of({{"Name", Value("route")}, {"Points", vector_of({point(5, 6), point(7, 8)})}}));
}

TEST_F(StructureCommandTest, RejectedStructureWritesWriteNothing)
{
    // Every case below must leave Sample as read here.
    const Value before = one("Demo::Structures::Sample").second;
    const struct {
        const char* label;
        const char* path;
        Value write;
        std::uint32_t expected;
    } cases[] = {
        {"member naming no field", "Demo::Structures::Sample", struct_of({{"Nope", Value(1)}}), 0x10006u},
        {"sub-element naming no field", "Demo::Structures::Sample::Nope", Value(1), 0x10006u},
        {"member of the wrong type", "Demo::Structures::Sample", struct_of({{"Name", vector_of({Value(1)})}}), 269u},
        {"not a struct", "Demo::Structures::Sample", Value(5), 269u},
        {"enumeration from text", "Demo::Structures::Color", Value("Blue"), 269u},
        {"element beyond the array", "Demo::Structures::SampleArray[7]", struct_of({{"Mode", Value(1)}}), 269u},
        {"index that is no number", "Demo::Structures::SampleArray::x", struct_of({{"Mode", Value(1)}}), 269u},
        {"array from a non-vector", "Demo::Structures::SampleArray", struct_of({{"Mode", Value(1)}}), 269u},
    };
    // The refused writes target Sample, Color and SampleArray, but only Sample is compared
    // afterwards.
    for (const auto& c : cases) {
        EXPECT_EQ(one(c.path, c.write).first, c.expected) << c.label;
    }
    EXPECT_EQ(one("Demo::Structures::Sample").second, before);
}

TEST_F(StructureCommandTest, ObjectsAreReadAsTreesOfTheirChildren)
{
    const auto [result, motor] = one("Demo::Motor");
    EXPECT_EQ(result, 0u);
    // Each child of the Motor object becomes a member of the same name, and the child object
    // Bearing becomes a nested struct.
    EXPECT_EQ(motor, struct_of({{"Speed", Value(1450.5)},
                                {"Running", Value(true)},
                                {"SerialNumber", Value("SN-0001")},
                                {"Bearing", struct_of({{"Temperature", Value(42.25)}})}}))
        << motor.to_string();

    const auto [methodsResult, methods] = one("Demo::Methods");
    EXPECT_EQ(methodsResult, 0u);
    // The members are the three methods, each with an unset value.
    EXPECT_EQ(methods, struct_of({{"Add", Value()}, {"Scale", Value()}, {"BrokenArguments", Value()}}))
        << "methods are null members";

    const auto [rawResult, raw] = one("Demo::Structures::RawRecord");
    EXPECT_EQ(rawResult, 0u);
    EXPECT_EQ(raw, struct_of({{"Id", Value(7)}, {"Label", Value("raw")}}))
        << "a structure without definition is the tree of its children: " << raw.to_string();

    const auto [loopResult, loop] = one("Demo::Loop");
    EXPECT_EQ(loopResult, 0u);
    // Browse order is the server's: compare member by member.
    ASSERT_EQ(loop.size(), 1u) << loop.to_string();
    // Inner has two members, Level and Loop.
    EXPECT_EQ(loop["Inner"].size(), 2u) << loop.to_string();
    EXPECT_EQ(loop["Inner"]["Level"], Value(1));
    // Loop refers back to the start node, so it reads as an empty struct instead of the tree
    // again.
    EXPECT_EQ(loop["Inner"]["Loop"], Value(ValueType::Struct))
        << "the reference back to the start node is not followed: " << loop.to_string();
}

TEST_F(StructureCommandTest, ObjectWritesGoToTheChildrenOfTheSameName)
{
    // Unknown names no child; the write still succeeds, and the children it does not name, such as
    // Running, keep their values.
    const Value write = struct_of(
        {{"Speed", Value(1000.0)}, {"Bearing", struct_of({{"Temperature", Value(50.0)}})}, {"Unknown", Value(1)}});
    const auto [result, motor] = one("Demo::Motor", write);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(motor["Speed"], Value(1000.0));
    EXPECT_EQ(motor["Bearing"]["Temperature"], Value(50.0));
    EXPECT_EQ(motor["Running"], Value(true));

    // Naming a method in an object write answers 0x1000B instead of success.
    EXPECT_EQ(one("Demo::Methods", struct_of({{"Add", Value(1)}})).first, 0x1000Bu) << "a member naming a method";
}

TEST_F(StructureCommandTest, MethodCallsTakeArgumentsByNameAndAnswerFailures)
{
    // The arguments are matched by name, not by order: factor 3 times value 2.5 gives result 7.5,
    // and text "x3".
    const auto [scaleResult, scaled] =
        one("Demo::Methods::Scale", struct_of({{"factor", Value(3)}, {"value", Value(2.5)}}));
    EXPECT_EQ(scaleResult, 0u);
    EXPECT_EQ(scaled, struct_of({{"result", Value(7.5)}, {"text", Value("x3")}})) << scaled.to_string();

    // b comes before a and extra is ignored; 2.0 + 1.25 gives sum 3.25.
    const auto [addResult, sum] =
        one("Demo::Methods::Add", struct_of({{"b", Value(1.25)}, {"a", Value(2.0)}, {"extra", Value("ignored")}}));
    EXPECT_EQ(addResult, 0u);
    EXPECT_EQ(sum, struct_of({{"sum", Value(3.25)}}));
    // Add belongs to Methods and to Shared: the object is the one the path goes through.
    EXPECT_EQ(one("Demo::Shared::Add", struct_of({{"a", Value(1.0)}, {"b", Value(1.0)}})),
              std::make_pair(0u, struct_of({{"sum", Value(2.0)}})));

    // A status the server answers comes back masked with 0xCFFF0000; arguments the extension
    // cannot build answer 269 before any call is made.
    const struct {
        const char* label;
        Value write;
        std::uint32_t expected;
    } failures[] = {
        {"server rejects factor 0", struct_of({{"value", Value(1.0)}, {"factor", Value(0)}}),
         OpcUa_BadInvalidArgument & 0xCFFF0000u},
        {"missing argument", struct_of({{"value", Value(1.0)}}), 269u},
        {"argument that does not convert", struct_of({{"value", Value(1.0)}, {"factor", Value("three")}}), 269u},
        {"no arguments at all", Value(), 269u},
    };
    for (const auto& failure : failures) {
        const auto [result, value] = one("Demo::Methods::Scale", failure.write);
        EXPECT_EQ(result, failure.expected) << failure.label;
        // A failed call leaves the command's read value unset.
        EXPECT_FALSE(value.isset()) << failure.label << ": the read value stays as it was";
    }
}

} // namespace structure_command_test

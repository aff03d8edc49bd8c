// Structure values, object trees and method arguments against the node-opcua peer: types
// derived from built-in types over several levels, option sets, arrays of structures inside a
// structure, trees bounded in depth and size, and argument lists.
#include "mapping/methods/MethodArguments.h"
#include "mapping/objects/ObjectTree.h"
#include "mapping/structures/StructureValues.h"

#include "connections/services/UaServiceHelper.h"
#include "tests/connections/PeerTestSupport.h"
#include "tests/mapping/PeerSessionSuite.h"
#include "tests/host/HostValueBuilders.h"
#include "tests/mapping/results/ResultTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace peer_structure_values_test {

using ZuvoSrv::Value;
using ZuvoSrv::ValueType;
using ZuvoTest::demo_node;
using ZuvoTest::result_code;

// Fixture over the suite's shared peer session. Its helpers are static so that case tables, whose
// initializers run inside a test body, can call them. Each helper drops the status of its service
// call, so a failed lookup shows only as an empty or null result.
class PeerMappingTest : public ZuvoTest::PeerSessionSuite {
protected:
    // Reads the node's Value attribute into a default variant; when the read fails, the caller
    // sees whatever the helper left in it.
    static UaVariant read_value(const UaNodeId& node)
    {
        UaVariant value;
        ZuvoOpcUa::UaServiceHelper().read_value_attribute(*session, node, value);
        return value;
    }
    // Takes the NodeId held by the first value the DataType read returns; no values, or a first
    // value without a NodeId, yields a null UaNodeId.
    static UaNodeId data_type(const UaNodeId& node)
    {
        UaDataValues values;
        ZuvoOpcUa::UaServiceHelper().read_data_type(*session, node, values);
        const UaNodeId* type = values.empty() ? nullptr : values.front().value.scalar_if<OpcUaType_NodeId>();
        return type ? *type : UaNodeId();
    }
    // Finds the InputArguments property of a demo method when input is true and OutputArguments
    // otherwise; a method without one leaves node null, which the tests check with is_null.
    static UaNodeId arguments_node(const char* method, bool input)
    {
        UaNodeId node;
        const ZuvoOpcUa::UaServiceHelper helper;
        if (input) {
            helper.find_input_arguments_node(*session, demo_node(method), node);
        } else {
            helper.find_output_arguments_node(*session, demo_node(method), node);
        }
        return node;
    }
};

TEST_F(PeerMappingTest, DerivedTypesAndOptionSetsConvertAsTheirBuiltInType)
{
    // Each used to convert nothing and report success when more than one step below its
    // built-in type, or an option set.
    // clang-format off
    const struct {
        const char* label;
        UaNodeId dataType;
        // Plain integers and doubles here stand for the option set and the enumeration too, so the
        // expected variant pins the built-in type the encoder must pick, not only the number.
        Value value;
        UaVariant expected;
    } cases[] = {
        {"Duration, one step below Double", UaNodeId(290u), Value(2.5), [] { UaVariant v; v.set_double(2.5); return v; }()},
        {"ImageBMP, two steps below ByteString", UaNodeId(2000u), Value(ZuvoSrv::Binary(std::vector<unsigned char>{1, 2})),
         [] { UaVariant v; v.set_byte_string(UaByteString(std::vector<std::uint8_t>{1, 2})); return v; }()},
        {"AccessLevelType, an option set on Byte", UaNodeId(15031u), Value(3),
         [] { UaVariant v; v.set_byte(3); return v; }()},
        {"ColorEnum, an enumeration", data_type(demo_node("Structures.Color")), Value(2),
         [] { UaVariant v; v.set_int32(2); return v; }()},
    };
    // clang-format on
    for (const auto& c : cases) {
        // A fresh target per row: comparing the variant as well as the code catches an encode that
        // answers 0 yet writes nothing, leaving the target empty.
        UaVariant target;
        EXPECT_EQ(result_code(ZuvoOpcUa::encode_structure_value(*session, c.dataType, c.value, UaNodeId(), target, {})),
                  0)
            << c.label;
        EXPECT_EQ(target, c.expected) << c.label;
    }
    UaVariant target;
    // With no source node and an empty path, the data type alone decides the layout; here the
    // encode answers 272 and must leave the empty target as it was.
    EXPECT_EQ(result_code(ZuvoOpcUa::encode_structure_value(*session, UaNodeId(22u), Value(1), UaNodeId(), target, {})),
              272)
        << "the abstract Structure type has no layout to convert into";
    EXPECT_TRUE(target.is_empty());
}

TEST_F(PeerMappingTest, ArraysOfStructuresInsideAStructureReadAsVectors)
{
    // The Route node holds a Name and a Points array of X/Y structures. It is read whole, by one
    // field and written by an element path, and each result is decoded with the node's own
    // DataType.
    const UaNodeId route = demo_node("Structures.Route");
    Value out;
    ASSERT_EQ(
        result_code(ZuvoOpcUa::structure_to_value(*session, data_type(route), read_value(route), {}, out, nullptr)), 0);
    // A Vector rather than one opaque value shows each array element was decoded with its own
    // field layout; element 1 holds X 3 and Y 4.
    ASSERT_TRUE(out["Points"].is(ValueType::Vector)) << out.to_string();
    ASSERT_EQ(out["Points"].size(), 2u) << out.to_string();
    EXPECT_EQ(out["Points"][1]["X"], Value(3.0));
    EXPECT_EQ(out["Points"][1]["Y"], Value(4.0));

    // A field path descends into the structure.
    Value name;
    // With the path {"Name"} the result is the bare string, not a Struct holding it.
    ASSERT_EQ(result_code(ZuvoOpcUa::structure_to_value(*session, data_type(route), read_value(route), {"Name"}, name,
                                                        nullptr)),
              0);
    EXPECT_EQ(name, Value("route"));

    // Written element-wise, encoded back, the result decodes again.
    UaVariant target = read_value(route);
    // The path names a field, then an array index given as text, then a field. Target starts as
    // the read value and route is passed as the source, so only Points[0].Y should change.
    ASSERT_EQ(result_code(ZuvoOpcUa::encode_structure_value(*session, data_type(route), Value(-1.0), route, target,
                                                            {"Points", "0", "Y"}, nullptr)),
              0);
    Value back;
    // Decoding the encoded target again shows the write produced a decodable structure, not just a
    // status of 0.
    ASSERT_EQ(result_code(ZuvoOpcUa::structure_to_value(*session, data_type(route), target, {}, back, nullptr)), 0);
    EXPECT_EQ(back["Points"][0]["Y"], Value(-1.0));
    // Element 1 still equals the first read, so the element-wise write touched nothing outside
    // Points[0].
    EXPECT_EQ(back["Points"][1], out["Points"][1]);
}

// An optional field written null by its member path is left absent, as a null member of the
// whole structure leaves it; a union given two choices is refused with the target untouched.
TEST_F(PeerMappingTest, OptionalFieldsByMemberPathAndUnionsWithOneChoice)
{
    const UaNodeId optional = demo_node("Interop.Optional");
    const UaNodeId optionalType = data_type(optional);
    const struct {
        const char* label;
        std::vector<std::string> path;
        Value write;
        Value expected;
    } cases[] = {
        {"member path", {"B"}, Value(), ZuvoTest::struct_of({{"A", Value(5)}, {"B", Value()}, {"C", Value()}})},
        {"whole structure",
         {},
         ZuvoTest::struct_of({{"B", Value()}}),
         ZuvoTest::struct_of({{"A", Value(5)}, {"B", Value()}, {"C", Value()}})},
        {"member path, set",
         {"C"},
         Value("c"),
         ZuvoTest::struct_of({{"A", Value(5)}, {"B", Value(1.5)}, {"C", Value("c")}})},
    };
    // Each row starts from an empty target, yet A comes back as 5 in every row without being
    // written, and B as 1.5 in the last row. Those values therefore come from the optional node
    // passed as the source, while a null write of B leaves it null in both the member-path and the
    // whole-structure row.
    for (const auto& c : cases) {
        UaVariant target;
        ASSERT_EQ(
            result_code(ZuvoOpcUa::encode_structure_value(*session, optionalType, c.write, optional, target, c.path)),
            0)
            << c.label;
        Value back;
        ASSERT_EQ(result_code(ZuvoOpcUa::structure_to_value(*session, optionalType, target, {}, back, nullptr)), 0)
            << c.label;
        EXPECT_EQ(back, c.expected) << c.label << ": " << back.to_string();
    }

    const UaNodeId choice = demo_node("Interop.Choice");
    UaVariant target = read_value(choice);
    // Copy kept to show the refused union write leaves the target as read.
    const UaVariant before = target;
    // OptionA and OptionB both set are two choices for one union, which the encoder refuses with
    // 269.
    EXPECT_EQ(result_code(ZuvoOpcUa::encode_structure_value(
                  *session, data_type(choice), ZuvoTest::struct_of({{"OptionA", Value(1.5)}, {"OptionB", Value("x")}}),
                  choice, target, {})),
              269);
    EXPECT_EQ(target, before);
    // The same target with OptionA null and OptionB set counts as one choice and answers 0.
    EXPECT_EQ(result_code(ZuvoOpcUa::encode_structure_value(
                  *session, data_type(choice), ZuvoTest::struct_of({{"OptionA", Value()}, {"OptionB", Value("x")}}),
                  choice, target, {})),
              0)
        << "one choice, the other null as a read gives it";
}

// A tree within the depth limit is read whole; one beyond it is refused with a clear status
// rather than answered cut short.
TEST_F(PeerMappingTest, TreeReadsBeyondTheDepthLimitAreRefused)
{
    Value tree(ValueType::Struct);
    // Deep.20 is both the node read and the root passed to read_node_tree; its subtree lies within
    // the depth limit and comes back whole.
    ASSERT_EQ(result_code(ZuvoOpcUa::read_node_tree(*session, demo_node("Deep.20"), tree, demo_node("Deep.20"), nullptr,
                                                    nullptr, false)),
              0);
    // Counts Next links from the top Struct: each nested level found adds one, so Deep.20 down to
    // Deep.39 gives 19.
    int depth = 0;
    const Value* level = &tree;
    while (const Value* next = level->find(std::string_view("Next"))) {
        level = next;
        ++depth;
    }
    EXPECT_EQ(depth, 19) << "the levels below Deep.20, down to Deep.39";

    Value deep(ValueType::Struct);
    // Starting at Deep instead, the 40 levels exceed the limit and the read answers kTreeTooLarge.
    EXPECT_EQ(result_code(ZuvoOpcUa::read_node_tree(*session, demo_node("Deep"), deep, demo_node("Deep"), nullptr,
                                                    nullptr, false)),
              result_code(ZuvoOpcUa::kTreeTooLarge))
        << "40 levels on the server";
    // The output ends unset, holding none of the levels read before the refusal.
    EXPECT_FALSE(deep.isset()) << "no part of the tree beside the failure";
    // The mask 0xCFFF0000 keeps the top two bits and bits 16 to 27 of BadResponseTooLarge, and
    // clears bits 28, 29 and the low 16. kTreeTooLarge's code must equal that status with those
    // bits cleared.
    EXPECT_EQ(result_code(ZuvoOpcUa::kTreeTooLarge), static_cast<int>(OpcUa_BadResponseTooLarge & 0xCFFF0000u));
}

TEST_F(PeerMappingTest, InputArgumentsFollowThePropertyOrder)
{
    // Methods.Scale's argument list defines value before factor, as the order of the variants
    // below shows.
    const UaNodeId input = arguments_node("Methods.Scale", true);
    ASSERT_FALSE(input.is_null());
    Value write(ValueType::Struct);
    write.insert("factor", Value(3));
    write.insert("extra", Value("ignored"));
    // The Struct lists factor before value and adds extra. The variants come out value first and
    // factor second, with no slot for extra, so order and selection follow the property, not the
    // Struct.
    write.insert("value", Value(1.5));
    std::vector<UaVariant> variants;
    ASSERT_EQ(result_code(ZuvoOpcUa::input_arguments_to_variants(*session, input, write, variants)), 0);
    ASSERT_EQ(variants.size(), 2u);
    EXPECT_EQ(*variants[0].scalar_if<OpcUaType_Double>(), 1.5);
    // factor's 3 becomes an Int32 and value's 1.5 a Double, each by its argument's type.
    EXPECT_EQ(*variants[1].scalar_if<OpcUaType_Int32>(), 3);

    // clang-format off
    const struct { const char* label; Value write; int expected; } rejected[] = {
        {"missing argument", [] { Value v(ValueType::Struct); v.insert("value", Value(1.0)); return v; }(), 269},
        {"Int32 from text", [] {
             Value v(ValueType::Struct);
             v.insert("value", Value(1.0));
             v.insert("factor", Value("three"));
             return v;
         }(), 269},
        {"not a struct", Value(1), 269},
    };
    // clang-format on
    for (const auto& c : rejected) {
        // A fresh vector per row: still empty after each refusal, so no partial list of converted
        // arguments is left behind.
        std::vector<UaVariant> none;
        EXPECT_EQ(result_code(ZuvoOpcUa::input_arguments_to_variants(*session, input, c.write, none)), c.expected)
            << c.label;
        EXPECT_TRUE(none.empty()) << c.label;
    }
    std::vector<UaVariant> none;
    // A null property node stands for a method without input arguments; even a null Value then
    // answers 0.
    EXPECT_EQ(result_code(ZuvoOpcUa::input_arguments_to_variants(*session, UaNodeId(), Value(), none)), 0)
        << "no property";
}

TEST_F(PeerMappingTest, OutputArgumentsAreNamedByTheProperty)
{
    const UaNodeId output = arguments_node("Methods.Scale", false);
    UaVariant result;
    result.set_double(4.0);
    Value out;
    // One result variant is given for the two outputs the property names. With the flag true,
    // result takes the variant's 4.0 and the missing text becomes a null member rather than being
    // dropped.
    EXPECT_EQ(result_code(ZuvoOpcUa::output_arguments_to_value(*session, output, out, {result}, true)), 0);
    ASSERT_TRUE(out.is(ValueType::Struct));
    EXPECT_EQ(out["result"], Value(4.0));
    ASSERT_NE(out.find("text"), nullptr) << "a missing output is a null member";
    EXPECT_FALSE(out["text"].isset());

    Value placeholders;
    // With no variants and the flag false, each output still appears, holding a value of the type
    // its argument declares: Double for result, String for text.
    EXPECT_EQ(result_code(ZuvoOpcUa::output_arguments_to_value(*session, output, placeholders, {}, false)), 0);
    EXPECT_TRUE(placeholders["result"].is(ValueType::Double));
    EXPECT_TRUE(placeholders["text"].is(ValueType::String));

    Value untouched(7);
    // A null property node answers 0 and leaves the output Value, here 7, as it was, even though a
    // result variant is given.
    EXPECT_EQ(result_code(ZuvoOpcUa::output_arguments_to_value(*session, UaNodeId(), untouched, {result}, true)), 0);
    EXPECT_EQ(untouched, Value(7));
}

// A peer with a folder of more children than a tree read takes.
class PeerLargeTreeTest : public ::testing::Test {
protected:
    // Starts one peer per suite whose Wide folder has one child more than kMaxTreeNodes. A failed
    // start is kept in peerError rather than asserted here, and SetUp reports it in each test.
    static void SetUpTestSuite()
    {
        peer = new UaTest::PeerProcess();
        peerError = peer->start({"--wide", std::to_string(ZuvoOpcUa::kMaxTreeNodes + 1)});
        if (peerError.empty()) {
            // A session is opened only when the peer started; otherwise session stays null and
            // SetUp fails each test.
            session = new ZuvoOpcUa::UaSessionPtr(ZuvoTest::observer_session(peer->url()));
        }
    }
    // The session is deleted before the peer it connects to, and both pointers are reset to null.
    static void TearDownTestSuite()
    {
        delete session;
        session = nullptr;
        delete peer;
        peer = nullptr;
    }
    void SetUp() override
    {
        // Fails the test at once if the peer did not start or no session was opened, so the test
        // body never dereferences a null session.
        ASSERT_TRUE(peerError.empty()) << peerError;
        ASSERT_TRUE(session != nullptr && *session != nullptr) << "no session to the peer";
    }

    // inline static lets the class define these shared members without out-of-class definitions;
    // all tests in the suite share the one peer and session.
    inline static UaTest::PeerProcess* peer = nullptr;
    inline static std::string peerError;
    inline static ZuvoOpcUa::UaSessionPtr* session = nullptr;
};

TEST_F(PeerLargeTreeTest, TreeReadsBeyondTheNodeLimitAreRefused)
{
    Value tree(ValueType::Struct);
    // The Wide folder has kMaxTreeNodes + 1 children, one over the node limit, so the read is
    // refused with the same code as the depth limit.
    EXPECT_EQ(result_code(ZuvoOpcUa::read_node_tree(*session, demo_node("Wide"), tree, demo_node("Wide"), nullptr,
                                                    nullptr, false)),
              result_code(ZuvoOpcUa::kTreeTooLarge));
    EXPECT_FALSE(tree.isset());
}

} // namespace peer_structure_values_test

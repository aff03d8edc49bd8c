// Read values and their schemas through the main object against the node-opcua peer (namespace
// "A" described from its Demo folder): every value a read gives validates against the schema
// "GetSchema" gives for it (write-only members, absent optional fields, union choices, an
// enumeration without names, a variable without value, null structures), element writes that
// name no element write nothing, a union is written with one choice only, and NodeIds keep their
// unsigned identifiers.
#include "jsonschema/codec/JsonText.h"
#include "tests/extension/AnswerSchemaCheck.h"
#include "tests/extension/SymbolCommandFixture.h"
#include "tests/host/HostValueBuilders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>

namespace read_shapes_peer_test {

using ZuvoSrv::Value;
using ZuvoTest::struct_of;

// The host's general definitions that the symbol list of the peer refers to, as the host
// server describes its value types (a DateTime, a UInt64 and a ByteString take any value here).
constexpr const char* kGeneralDocument = R"j({"definitions": {
    "Boolean": {"type": "boolean"},
    "INT8": {"type": "integer", "minimum": -128, "maximum": 127},
    "UINT8": {"type": "integer", "minimum": 0, "maximum": 255},
    "INT16": {"type": "integer", "minimum": -32768, "maximum": 32767},
    "UINT16": {"type": "integer", "minimum": 0, "maximum": 65535},
    "INT32": {"type": "integer", "minimum": -2147483648, "maximum": 2147483647},
    "UINT32": {"type": "number", "minimum": 0, "maximum": 4294967295},
    "INT64": {"type": "integer"},
    "UINT64": {},
    "DOUBLE": {"type": "number"},
    "Number": {"type": "number"},
    "String": {"type": "string"},
    "DateTime": {},
    "BINARY": {}
}})j";

class ReadShapesPeerTest : public ZuvoTest::SymbolCommandTest {
protected:
    Value advanced_settings() const override { return ZuvoTest::advanced_entry_from("Demo"); }

    // One command on namespace "A": its result and read value.
    std::pair<std::uint32_t, Value> one(const char* path, Value write = {})
    {
        ZuvoSrv::CommandGroup group = run({{"Root::A", path, std::move(write)}});
        return {at(group, 0).extension_result(), *at(group, 0).read_value()};
    }

    // The "GetSchema" answer for a symbol of namespace "A" (its definitions inside), once the
    // symbol list is described.
    Value schema_of(const std::string& path)
    {
        const bool described = ZuvoTest::eventually(
            [&] {
                const auto connection = extension_->connection_set()->find_connection("A");
                return connection && connection->list_symbols_state() == ZuvoOpcUa::ListSymbolsState::Finished;
            },
            std::chrono::seconds(120));
        EXPECT_TRUE(described) << "the symbol list of A";
        ZuvoSrv::CommandGroup group = run({{"GetSchema", "", Value("Root::A::" + path)}});
        EXPECT_EQ(at(group, 0).extension_result(), 0u) << path << ": " << at(group, 0).result_string();
        return *at(group, 0).read_value();
    }

    // Empty when `value` validates against the schema answered for `path`, else why not.
    std::string validation_failure(const std::string& path, Value value)
    {
        // One document: the answer with the general definitions beside its own, every
        // reference local. (The general document is not registered: the extension in this
        // process shares the schema registry.)
        Value general;
        EXPECT_TRUE(ZuvoSrv::value_from_json_text(kGeneralDocument, general).ok());
        const std::string why = ZuvoTest::schema_validation_failure(schema_of(path), general["definitions"], value,
                                                                    "test:read-shapes:" + std::to_string(++compiled_));
        return why.empty() ? why : why + "\nvalue: " + value.to_string();
    }

    int compiled_ = 0;
};

// Objects, folders and structures read whole, each validated against its own schema: members
// that cannot be read (write-only) are left out, absent optional fields and union choices are
// null members their schema allows, an enumeration without names is an integer.
TEST_F(ReadShapesPeerTest, EveryValueReadValidatesAgainstItsSchema)
{
    const auto [result, device] = one("Shapes::Device");
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(device, struct_of({{"Level", Value(0.5)},
                                 {"Settings", struct_of({{"A", Value(1)}, {"B", Value()}, {"C", Value()}})},
                                 {"Pick", struct_of({{"OptionA", Value()}, {"OptionB", Value("b")}})}}))
        << "write-only members have no value to give: " << device.to_string();

    for (const char* path :
         {"Shapes::Device", "Shapes::Device::Settings", "Shapes::Device::Pick", "Shapes", "Interop", "Interop::State",
          "Interop::Optional", "Interop::Optional::B", "Shapes::Device::Settings::B", "Interop::Choice", "Structures",
          "Motor", "Scalars", "Arrays", "Edge"}) {
        const auto [readResult, value] = one(path);
        ASSERT_EQ(readResult, 0u) << path;
        EXPECT_EQ(validation_failure(path, value), "") << path;
    }
}

// An enumeration whose server gives no names (no EnumStrings, EnumValues or definition) is an
// Int32: its schema says integer rather than listing no value at all.
TEST_F(ReadShapesPeerTest, EnumerationWithoutNamesIsAnInteger)
{
    const Value answer = schema_of("Interop::State");
    const Value* definitions = answer.find("definitions");
    ASSERT_NE(definitions, nullptr) << answer.to_string();
    ASSERT_EQ(definitions->size(), 1u) << answer.to_string();
    EXPECT_EQ(ZuvoSrv::to_json_text(*definitions->begin()), R"({"$ref":"zuvo:general#/definitions/INT32"})");
    for (const Value& value : {Value(0), Value(7)}) {
        EXPECT_EQ(validation_failure("Interop::State", value), "") << value.to_string();
    }
    EXPECT_NE(validation_failure("Interop::State", Value("Running")), "");
}

// An element of a value that is no array cannot be written: 269 and nothing written, whichever
// way the node's type is reached (a Variant node whose server would answer the index range with
// BadIndexRangeNoData, a plain Double, an enumeration), and so for an index outside an array.
TEST_F(ReadShapesPeerTest, ElementWritesThatNameNoElementWriteNothing)
{
    const struct {
        const char* path;
        const char* whole;
        Value expected;
    } cases[] = {
        {"Shapes::AnyScalar[1]", "Shapes::AnyScalar", Value(2.5)},
        {"Edge::Double[1]", "Edge::Double", Value(0.0)},
        {"Interop::State[1]", "Interop::State", Value(0)},
        {"Interop::AnyDouble[0]", "Interop::AnyDouble", Value(2.5)},
        {"Structures::Color[0]", "Structures::Color", Value(1)},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(one(c.whole, c.expected).first, 0u) << c.whole;
        EXPECT_EQ(one(c.path, Value(7)).first, 269u) << c.path;
        EXPECT_EQ(one(c.whole), std::make_pair(0u, c.expected)) << c.path << ": nothing written";
    }
}

// A union holds one choice: a write that sets two is refused and writes nothing; the value as
// read (one choice, the other null) writes back.
TEST_F(ReadShapesPeerTest, UnionWithTwoChoicesIsRefused)
{
    const Value asRead = struct_of({{"OptionA", Value()}, {"OptionB", Value("b")}});
    ASSERT_EQ(one("Shapes::Device::Pick", asRead).first, 0u);
    for (const char* path : {"Shapes::Device::Pick", "Interop::Choice"}) {
        const Value before = one(path).second;
        EXPECT_EQ(one(path, struct_of({{"OptionA", Value(1.5)}, {"OptionB", Value("x")}})).first, 269u) << path;
        EXPECT_EQ(one(path), std::make_pair(0u, before)) << path << ": nothing written";
    }
    EXPECT_EQ(one("Shapes::Device::Pick", asRead), std::make_pair(0u, asRead));
}

// A variable that holds no value is left out of its object's read, as one that cannot be read is
// (an empty struct in its place is refused by the object's own schema); an XmlElement member,
// whose value is not converted, is a null member. Read alone, the variable answers 0 and no value.
TEST_F(ReadShapesPeerTest, AVariableWithoutValueIsLeftOutOfItsObject)
{
    const auto [result, holder] = one("Answers::Holder");
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(holder, struct_of({{"Level", Value(1.5)}, {"Xml", Value()}})) << holder.to_string();
    EXPECT_EQ(validation_failure("Answers::Holder", holder), "");
    EXPECT_NE(validation_failure("Answers::Holder", struct_of({{"Nothing", Value(ZuvoSrv::ValueType::Struct)}})), "")
        << "the schema takes no empty struct for an array";
    EXPECT_EQ(one("Answers::Holder::Nothing"), std::make_pair(0u, Value()));
}

// A null structure (an ExtensionObject without a body) holds no value: alone it answers 0 and no
// value, in an object it is left out, in an array or a matrix of structures it is a null element
// (the array keeps its length, the matrix its shape); each answer validates against its schema.
// Inside an object, arrays and matrices of types that are not converted keep their shape as nulls.
TEST_F(ReadShapesPeerTest, NullStructuresReadAsAVariableWithoutValue)
{
    using ZuvoTest::vector_of;
    const Value range = struct_of({{"Low", Value(0.0)}, {"High", Value(10.0)}});
    const Value nullRow = vector_of({Value(), Value(), Value()});
    const struct {
        const char* path;
        Value expected;
    } cases[] = {
        {"Nulls::Range", Value()},
        {"Nulls::Structures",
         vector_of({Value(), Value(), Value(), Value(), Value(), Value(), Value(), Value(), Value(), Value()})},
        {"Nulls::StructureMatrix", vector_of({nullRow, nullRow})},
        {"Nulls::Ranges", vector_of({range, Value()})},
        {"Nulls::EmptyServers", vector_of({})},
        {"Nulls::Holder",
         struct_of({{"Level", Value(1.5)},
                    {"Ranges", vector_of({Value(), struct_of({{"Low", Value(1.0)}, {"High", Value(2.0)}})})},
                    {"Servers", vector_of({})}})},
    };
    for (const auto& c : cases) {
        const auto [result, value] = one(c.path);
        EXPECT_EQ(result, 0u) << c.path;
        EXPECT_EQ(value, c.expected) << c.path << ": " << value.to_string();
        if (value.type() != ZuvoSrv::ValueType::Null) {
            EXPECT_EQ(validation_failure(c.path, value), "") << c.path;
        }
    }
    const auto [result, nulls] = one("Nulls");
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(nulls.find("Range"), nullptr) << nulls.to_string();
    const Value* xml = nulls.find("XmlMatrix");
    ASSERT_NE(xml, nullptr) << nulls.to_string();
    EXPECT_EQ(*xml, vector_of({vector_of({Value(), Value()}), vector_of({Value(), Value()})}));
    EXPECT_EQ(validation_failure("Nulls", nulls), "");
    EXPECT_NE(validation_failure("Nulls::Ranges", vector_of({range, Value(1)})), "")
        << "an element is a structure or null";
}

// A numeric NodeId identifier is an unsigned 32-bit number: the largest reads as 4294967295 (not
// -1) and writes back as read.
TEST_F(ReadShapesPeerTest, NumericNodeIdIdentifiersAreUnsigned)
{
    const Value largest = struct_of(
        {{"IdentifierType", Value(0)}, {"NamespaceIndex", Value(1)}, {"Identifier", Value(std::int64_t{4294967295})}});
    EXPECT_EQ(one("Shapes::LargestNumericId"), std::make_pair(0u, largest));
    EXPECT_EQ(one("Shapes::LargestNumericId", largest), std::make_pair(0u, largest));
}

} // namespace read_shapes_peer_test

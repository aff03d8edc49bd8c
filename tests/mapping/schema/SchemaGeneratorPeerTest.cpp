// The schema generator against the node-opcua peer: the symbol-list definitions of the peer's
// SchemaTest folder in each definitionNameMode, compared with hand-made expected JSON, and the
// data-type definitions of enumerations, structures and derived types.
#include "jsonschema/codec/JsonText.h"
#include "mapping/results/ResultCodes.h"
#include "mapping/schema/UaSchemaGenerator.h"
#include "tests/connections/PeerTestSupport.h"
#include "tests/mapping/PeerSessionSuite.h"
#include "tests/mapping/results/ResultTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace schema_generator_peer_test {

using ZuvoOpcUa::SchemaResult;
using ZuvoOpcUa::SchemaScope;
using ZuvoSrv::Value;

std::string json(const Value& value) { return ZuvoSrv::to_json_text(value); }

std::string golden_path(int mode)
{
    const char* dir = std::getenv("ZUVO_SOURCE_DIR");
    return std::string(dir != nullptr ? dir : ".") + "/tests/mapping/schema/golden/schema-test-mode" +
           std::to_string(mode) + ".json";
}

class SchemaGeneratorPeerTest : public ZuvoTest::PeerSessionSuite {
protected:
    SchemaScope scope(std::int32_t mode, bool subElements = false)
    {
        auto advanced = std::make_shared<ZuvoOpcUa::AdvancedSettings>();
        advanced->definitionNameMode = mode;
        advanced->browseValueSubelements = subElements;
        advanced->doublePointReplacement = "..";
        SchemaScope s;
        s.session = *session;
        s.namespaceName = "PLC1";
        s.advanced = advanced;
        s.definitions = &definitions_;
        return s;
    }

    ZuvoOpcUa::UaSchemaGenerator generator_;
    Value definitions_{ZuvoSrv::ValueType::Struct};
};

const UaNodeId kSchemaTest(UaString("SchemaTest"), 1);

// Definitions compared one by one (their order is the order of description); inside each,
// member order counts (objects first, then variables).
void expect_same_definitions(const Value& actual, const Value& expected, int mode)
{
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const Value* found = actual.find(it.name());
        if (found == nullptr) {
            ADD_FAILURE() << "mode " << mode << ": missing definition " << it.name();
            continue;
        }
        EXPECT_EQ(json(*found), json(*it)) << "mode " << mode << ": definition " << it.name();
    }
    for (auto it = actual.begin(); it != actual.end(); ++it) {
        EXPECT_NE(expected.find(it.name()), nullptr) << "mode " << mode << ": unexpected definition " << it.name();
    }
}

TEST_F(SchemaGeneratorPeerTest, SchemaTestFolderMatchesTheExpectedListInEveryNameMode)
{
    for (const int mode : {0, 1, 2}) {
        definitions_ = Value(ZuvoSrv::ValueType::Struct);
        ASSERT_EQ(generator_.generate_node_schema(scope(mode), kSchemaTest, UaNodeId(), "", {}), SchemaResult::Ok)
            << mode;
        if (const char* dump = std::getenv("ZUVO_PRINT_SCHEMA")) {
            std::string pretty;
            (void)ZuvoSrv::value_to_json_text(definitions_, pretty, true);
            std::ofstream(std::string(dump) + std::to_string(mode) + ".json") << pretty << "\n";
            continue;
        }
        std::ifstream file(golden_path(mode));
        ASSERT_TRUE(file) << golden_path(mode);
        std::stringstream text;
        text << file.rdbuf();
        Value expected;
        ASSERT_TRUE(ZuvoSrv::value_from_json_text(text.str(), expected).ok()) << golden_path(mode);
        expect_same_definitions(definitions_, expected, mode);
    }
}

// Every "#/definitions/<name>" reference of the definitions names a definition that exists.
void collect_local_refs(const Value& value, std::vector<std::string>& refs, int depth = 0)
{
    ASSERT_LT(depth, 64);
    if (value.is(ZuvoSrv::ValueType::Vector)) {
        for (auto it = value.begin_vector(); it != value.end_vector(); ++it) {
            collect_local_refs(*it, refs, depth + 1);
        }
        return;
    }
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (std::string(it.name()) == "$ref" && it->as_string().starts_with("#/definitions/")) {
            refs.push_back(it->as_string().substr(14));
        } else {
            collect_local_refs(*it, refs, depth + 1);
        }
    }
}

TEST_F(SchemaGeneratorPeerTest, IgnoredNodesAreLeftOutAndNoReferenceDangles)
{
    SchemaScope s = scope(0, true);
    auto advanced = std::make_shared<ZuvoOpcUa::AdvancedSettings>(*s.advanced);
    advanced->ignoreStringNodes = {"SchemaTest.Pump", "SchemaTest.Level"};
    s.advanced = advanced;
    ASSERT_EQ(generator_.generate_node_schema(s, kSchemaTest, UaNodeId(), "", {}), SchemaResult::Ok);
    const Value& properties = definitions_["UA.ID.PLC1.SchemaTest.ZUVO_GENERIC_TYP"]["properties"];
    EXPECT_EQ(properties.find("Pump"), nullptr);
    EXPECT_EQ(properties.find("Level"), nullptr);
    EXPECT_NE(properties.find("Counts"), nullptr);
    // Sub-elements: scalar variables without children of their own get no "_PARTICLES_"
    // property that would point at a definition nobody made.
    EXPECT_EQ(properties.find("Interval_PARTICLES_"), nullptr);
    std::vector<std::string> refs;
    collect_local_refs(definitions_, refs);
    EXPECT_FALSE(refs.empty());
    for (const std::string& ref : refs) {
        EXPECT_NE(definitions_.find(ref), nullptr) << "dangling reference to " << ref;
    }
}

// The peer reports no ArrayDimensions for SchemaTest.Unsized (ValueRank 1): described as an
// array of open length, not as a scalar.
TEST_F(SchemaGeneratorPeerTest, ArrayVariableWithoutArrayDimensionsIsAnArray)
{
    ZuvoOpcUa::UaServiceHelper services;
    ZuvoOpcUa::UaUInt32Array dimensions;
    EXPECT_EQ(
        ZuvoOpcUa::read_array_dimensions(services, *session, UaNodeId(UaString("SchemaTest.Unsized"), 1), dimensions),
        ZuvoOpcUa::ArrayDimensionKind::None);
    EXPECT_EQ(
        ZuvoOpcUa::read_array_dimensions(services, *session, UaNodeId(UaString("SchemaTest.Matrix"), 1), dimensions),
        ZuvoOpcUa::ArrayDimensionKind::Many);
    EXPECT_EQ(dimensions, (ZuvoOpcUa::UaUInt32Array{2, 3}));
    ASSERT_EQ(generator_.generate_node_schema(scope(0), kSchemaTest, UaNodeId(), "", {}), SchemaResult::Ok);
    EXPECT_EQ(json(definitions_["UA.ID.PLC1.SchemaTest.ZUVO_GENERIC_TYP"]["properties"]["Unsized"]),
              R"({"type":"array","items":{"$ref":"#/definitions/UA.Name.PLC1.Int32"}})");
}

// A type derived from a built-in type, as met for a structure field's type, describes itself by
// the built-in's fragment instead of staying empty.
TEST_F(SchemaGeneratorPeerTest, DerivedTypesTakeTheirBuiltinSupertypesFragment)
{
    const SchemaScope s = scope(0);
    EXPECT_EQ(generator_.generate_data_type_definition(s, UaNodeId(290), {}, ""), SchemaResult::Ok);
    EXPECT_EQ(json(definitions_["UA.Name.PLC1.Duration"]),
              R"({"anyOf":[{"$ref":"zuvo:general#/definitions/DOUBLE"},{"enum":["NaN","Infinity","-Infinity"]}]})");
    EXPECT_EQ(generator_.generate_data_type_definition(s, UaNodeId(294), {}, ""), SchemaResult::Ok);
    EXPECT_EQ(json(definitions_["UA.Name.PLC1.UtcTime"]),
              R"({"anyOf":[{"$ref":"zuvo:general#/definitions/DateTime"},{"type":"null"}]})");
    // A subtype of Structure has no built-in fragment.
    definitions_.insert("Target", Value(ZuvoSrv::ValueType::Struct));
    EXPECT_EQ(generator_.resolve_builtin_schema(s, UaNodeId(3010, 2), "Target", {}), SchemaResult::IsStructure);
}

// The peer publishes ServerState without EnumStrings or definition: an Int32 on the wire.
TEST_F(SchemaGeneratorPeerTest, EnumerationWithoutStringsIsAnInteger)
{
    const SchemaScope s = scope(0);
    EXPECT_EQ(generator_.generate_data_type_definition(s, UaNodeId(852), {}, ""), SchemaResult::Ok);
    EXPECT_EQ(json(definitions_["UA.Name.PLC1.ServerState"]), R"({"$ref":"zuvo:general#/definitions/INT32"})");
}

TEST_F(SchemaGeneratorPeerTest, DescribingATypeTwiceKeepsTheFirstDefinition)
{
    const SchemaScope s = scope(0);
    const UaNodeId color = UaNodeId(3001, 2);
    ASSERT_EQ(generator_.generate_data_type_definition(s, color, {}, "C"), SchemaResult::Ok);
    const std::string first = json(definitions_["C"]);
    EXPECT_NE(first.find("Green"), std::string::npos) << first;
    definitions_.insert_or_update("C", Value(ZuvoSrv::ValueType::Struct)).insert("kept", Value(true));
    EXPECT_EQ(generator_.generate_data_type_definition(s, color, {}, "C"), SchemaResult::Ok);
    EXPECT_EQ(json(definitions_["C"]), R"({"kept":true})");
}

// The node attributes cached for a namespace are those its last description read. The server's
// diagnostics of each session it makes (a reconnect's session is a new one) are nodes of their own;
// kept from description to description, they would grow the caches with every reconnect for the
// life of the process.
TEST_F(SchemaGeneratorPeerTest, TheCachedNodesAreThoseOfTheLastDescription)
{
    const UaNodeId sessionsSummary(3707); // Server / ServerDiagnostics / SessionsDiagnosticsSummary
    const auto describe = [this, &sessionsSummary] {
        definitions_ = Value(ZuvoSrv::ValueType::Struct);
        generator_.begin_description("PLC1");
        return generator_.generate_node_schema(scope(0), sessionsSummary, UaNodeId(), "", {});
    };
    ASSERT_EQ(describe(), SchemaResult::Ok);
    const std::size_t observerAlone = generator_.cached_nodes("PLC1");
    for (int i = 0; i < 3; ++i) {
        const ZuvoOpcUa::UaSessionPtr other = ZuvoTest::observer_session(peer->url());
        ASSERT_NE(other, nullptr);
        ASSERT_EQ(describe(), SchemaResult::Ok);
        EXPECT_GT(generator_.cached_nodes("PLC1"), observerAlone) << "the other session's diagnostics are described";
        UaClientSdk::ServiceSettings settings;
        (void)other->disconnect(settings, true);
    }
    ASSERT_EQ(describe(), SchemaResult::Ok);
    EXPECT_EQ(generator_.cached_nodes("PLC1"), observerAlone);
}

// The caches of a namespace no longer configured (renamed or removed) go when the generator is
// told which are: the attributes of its nodes and the names of its data types, the others stay.
TEST_F(SchemaGeneratorPeerTest, OnlyTheNamespacesNamedKeepTheirCaches)
{
    SchemaScope first = scope(0);
    ASSERT_EQ(generator_.generate_node_schema(first, kSchemaTest, UaNodeId(), "", {}), SchemaResult::Ok);
    SchemaScope second = scope(0);
    second.namespaceName = "PLC2";
    ASSERT_EQ(generator_.generate_node_schema(second, kSchemaTest, UaNodeId(), "", {}), SchemaResult::Ok);
    const UaNodeId level(UaString("SchemaTest.Level"), 1);
    ASSERT_FALSE(generator_.cached_data_type("PLC1", level).is_null());
    EXPECT_EQ(generator_.cached_namespace_count(), 2u);

    generator_.forget_namespaces_except({"PLC2", "Unknown"});
    EXPECT_EQ(generator_.cached_namespace_count(), 1u);
    EXPECT_TRUE(generator_.cached_data_type("PLC1", level).is_null());
    EXPECT_FALSE(generator_.cached_data_type("PLC2", level).is_null());
    generator_.forget_namespaces_except({});
    EXPECT_EQ(generator_.cached_namespace_count(), 0u);
}

} // namespace schema_generator_peer_test

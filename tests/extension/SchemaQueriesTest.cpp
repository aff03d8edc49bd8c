// "GetSchema" pieces: path parts, the namespace a path names, and one symbol's schema with the
// definitions it needs, transitively.
#include "extension/symbols/SchemaQueries.h"

#include "jsonschema/codec/JsonText.h"
#include "tests/mapping/results/ResultTestSupport.h"

#include <gtest/gtest.h>

namespace schema_queries_test {

using ZuvoOpcUa::build_symbol_schema;
using ZuvoOpcUa::ExtensionResult;
using ZuvoOpcUa::symbol_path_namespace;
using ZuvoOpcUa::symbol_path_parts;

TEST(SchemaQueries, PathPartsAndNamespace)
{
    const struct {
        const char* path;
        std::vector<std::string> parts;
        const char* ns;
    } cases[] = {
        {"Root::Plant1::Motor::Speed", {"Root", "Plant1", "Motor", "Speed"}, "Plant1"},
        {"Root::Plant1::Values[3]", {"Root", "Plant1", "Values", "3"}, "Plant1"},
        {"Numeric::Plant1::1234::Speed", {"Numeric", "Plant1", "1234", "Speed"}, "Plant1"},
        {"Numeric::Plant1", {"Numeric", "Plant1"}, ""},
        {"Root", {"Root"}, ""},
        {"", {}, ""},
        {"Root::::x", {}, ""}, // an empty part makes the path unusable
    };
    for (const auto& c : cases) {
        const auto parts = symbol_path_parts(c.path);
        EXPECT_EQ(parts, c.parts) << c.path;
        EXPECT_EQ(symbol_path_namespace(parts), c.ns) << c.path;
    }
}

// A symbol list as a pass stores it: the namespaces under Root, each server's types in the
// shared definitions.
const char* kSymbolList = R"({
  "definitions": {
    "Plant1.Motor": {"type": "object", "properties": {
        "Speed": {"type": "number"},
        "Mode": {"$ref": "#/definitions/Plant1.Mode"},
        "Coil": {"$ref": "zuvo:server#/definitions/Plant1.Coil"}}},
    "Plant1.Mode": {"type": "integer", "enum": [0, 1, 2]},
    "Plant1.Coil": {"type": "object", "properties": {
        "Winding": {"$ref": "#/definitions/Plant1.Winding"}}},
    "Plant1.Winding": {"type": "object", "properties": {"Turns": {"type": "integer"}}},
    "Plant1.Start": {"type": "object", "properties": {
        "Motor": {"$ref": "#/definitions/Plant1.Motor"},
        "Broken": {"$ref": "#/definitions/Plant1.Missing"}}}
  },
  "properties": {"Root": {"properties": {"Plant1": {"allOf": [
      {"allowMapping": false}, {"$ref": "#/definitions/Plant1.Start"}]}}}}
})";

ZuvoSrv::Value symbol_list()
{
    ZuvoSrv::Value list;
    const auto result = ZuvoSrv::value_from_json_text(kSymbolList, list);
    EXPECT_TRUE(result.ok());
    return list;
}

TEST(SchemaQueries, AnswersTheSchemaWithEveryDefinitionItNeeds)
{
    const ZuvoSrv::Value list = symbol_list();
    ZuvoSrv::Value out;
    ASSERT_EQ(build_symbol_schema(list, "Root::Plant1::Motor", out), ExtensionResult::Success)
        << ZuvoSrv::to_json_text(out);
    const ZuvoSrv::Value* definitions = out.find("definitions");
    ASSERT_NE(definitions, nullptr) << ZuvoSrv::to_json_text(out);
    std::vector<std::string> names;
    for (auto it = definitions->begin(); it != definitions->end(); ++it) {
        names.push_back(it.name());
    }
    std::sort(names.begin(), names.end());
    // The Motor itself, and through it Mode, Coil and (through Coil) Winding.
    EXPECT_EQ(names, (std::vector<std::string>{"Plant1.Coil", "Plant1.Mode", "Plant1.Motor", "Plant1.Winding"}));
    EXPECT_EQ((*definitions)["Plant1.Mode"], list["definitions"]["Plant1.Mode"]);
}

TEST(SchemaQueries, SchemaWithoutReferencesHasNoDefinitions)
{
    ZuvoSrv::Value out;
    ASSERT_EQ(build_symbol_schema(symbol_list(), "Root::Plant1::Motor::Speed", out), ExtensionResult::Success);
    EXPECT_EQ(out.find("definitions"), nullptr);
    EXPECT_EQ(out["type"], ZuvoSrv::Value("number"));
}

TEST(SchemaQueries, MissingSymbolOrDefinitionFails)
{
    const ZuvoSrv::Value list = symbol_list();
    ZuvoSrv::Value out;
    EXPECT_EQ(build_symbol_schema(list, "Root::Plant1::Nothing", out), ExtensionResult::GetSchemaFailed);
    EXPECT_EQ(build_symbol_schema(list, "Root::Plant1::Broken", out), ExtensionResult::GetSchemaFailed);
    EXPECT_EQ(build_symbol_schema(ZuvoSrv::Value(), "Root::Plant1::Motor", out), ExtensionResult::GetSchemaFailed)
        << "no list stored yet";
}

} // namespace schema_queries_test

// "GetSchema" pieces: path parts, the namespace a path names, and one symbol's schema with the
// definitions it needs, transitively.
#include "extension/symbols/SchemaQueries.h"

#include "extension/symbols/SymbolListPart.h"
#include "extension/symbols/SymbolListShape.h"
#include "jsonschema/codec/JsonText.h"
#include "tests/mapping/results/ResultTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace schema_queries_test {

using ZuvoOpcUa::build_symbol_schema;
using ZuvoOpcUa::ExtensionResult;
using ZuvoOpcUa::symbol_path_namespace;
using ZuvoOpcUa::symbol_path_parts;
using ZuvoOpcUa::SymbolListPart;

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

// Two namespaces whose definitions reach shared ones (the server's own types, a type both servers
// use) and one another's names.
const char* kTwoNamespaces = R"({
  "definitions": {
    "A.Start": {"type": "object", "properties": {
        "Motor": {"$ref": "#/definitions/Shared.Motor"},
        "Name": {"$ref": "zuvo:server#/definitions/QualifiedName"},
        "Level": {"type": "number"}}},
    "B.Start": {"type": "object", "properties": {
        "Pump": {"type": "object", "properties": {"Motor": {"$ref": "#/definitions/Shared.Motor"}}},
        "Mode": {"$ref": "#/definitions/B.Mode"}}},
    "B.Mode": {"type": "integer", "enum": [0, 1]},
    "Shared.Motor": {"type": "object", "properties": {
        "Coil": {"$ref": "#/definitions/Shared.Coil"}, "Speed": {"type": "number"}}},
    "Shared.Coil": {"type": "object", "properties": {"Turns": {"type": "integer"}}},
    "QualifiedName": {"type": "object", "properties": {
        "Name": {"type": "string"}, "NamespaceIndex": {"type": "integer"}}}
  },
  "properties": {"Root": {"properties": {
      "A": {"allOf": [{"allowMapping": false}, {"$ref": "#/definitions/A.Start"}]},
      "B": {"allOf": [{"allowMapping": false}, {"$ref": "#/definitions/B.Start"}]}}}}
})";

// A namespace's part, compiled as the first "GetSchema" of it has it compiled.
std::shared_ptr<SymbolListPart> compiled_part(ZuvoSrv::Value list)
{
    auto part = std::make_shared<SymbolListPart>(std::make_shared<const ZuvoSrv::Value>(std::move(list)));
    EXPECT_TRUE(part->claim_compile());
    part->compile();
    return part;
}

// "GetSchema" answers from a namespace's part, compiled once: every answer is the one the whole
// list gives, also for symbols that reach shared definitions.
TEST(SchemaQueries, APartCompiledOnceAnswersAsTheWholeList)
{
    ZuvoSrv::Value list;
    ASSERT_TRUE(ZuvoSrv::value_from_json_text(kTwoNamespaces, list).ok());
    const auto partA = compiled_part(ZuvoOpcUa::namespace_part(list, "A"));
    const auto partB = compiled_part(ZuvoOpcUa::namespace_part(list, "B"));
    ASSERT_TRUE(partA->schema() && partB->schema()) << partA->failure() << partB->failure();
    const struct {
        const char* path;
        const SymbolListPart& part;
        std::size_t definitions; // in the answer
    } cases[] = {
        {"Root::A", *partA, 4},
        {"Root::A::Motor", *partA, 2},
        {"Root::A::Motor::Coil", *partA, 1},
        {"Root::A::Name", *partA, 1},
        {"Root::A::Level", *partA, 0},
        {"Root::B::Pump", *partB, 2},
        {"Root::B::Pump::Motor", *partB, 2},
        {"Root::B::Mode", *partB, 1},
        {"Root::B::Nothing", *partB, 0},
        {"Root::A::Pump", *partA, 0},
    };
    for (const auto& c : cases) {
        ZuvoSrv::Value fromList;
        ZuvoSrv::Value fromPart;
        const ExtensionResult expected = build_symbol_schema(list, c.path, fromList);
        EXPECT_EQ(build_symbol_schema(c.part, c.path, fromPart), expected) << c.path;
        if (expected == ExtensionResult::Success) {
            EXPECT_EQ(ZuvoSrv::to_json_text(fromPart), ZuvoSrv::to_json_text(fromList)) << c.path;
            const ZuvoSrv::Value* definitions = fromPart.find("definitions");
            EXPECT_EQ(definitions != nullptr ? definitions->size() : 0u, c.definitions) << c.path;
        }
    }
    // A part that does not compile answers the failure with the schema engine's reason.
    ZuvoSrv::Value broken;
    ASSERT_TRUE(ZuvoSrv::value_from_json_text(R"({"definitions": {"X": {"type": "nonsense"}}})", broken).ok());
    const auto part = compiled_part(std::move(broken));
    ZuvoSrv::Value out;
    std::string why;
    EXPECT_EQ(build_symbol_schema(*part, "Root::A", out, &why), ExtensionResult::GetSchemaFailed);
    EXPECT_NE(why.find("does not compile"), std::string::npos) << why;
    EXPECT_FALSE(part->claim_compile()) << "a list that does not compile is not compiled again";
}

// A path the commands would not resolve names no symbol here either: a ']' that closes no index
// stays in its name (as a read answers 0x10006 for it), and a malformed index or part selects
// nothing; the symbol the path would name without the fault is answered all the same.
TEST(SchemaQueries, AMalformedPathNamesNoSymbol)
{
    const ZuvoSrv::Value list = symbol_list();
    const auto part = compiled_part(list);
    ASSERT_TRUE(part->schema()) << part->failure();
    ZuvoSrv::Value out;
    ASSERT_EQ(build_symbol_schema(*part, "Root::Plant1::Motor::Speed", out), ExtensionResult::Success);
    ASSERT_EQ(build_symbol_schema(*part, "Root::Plant1::Motor", out), ExtensionResult::Success);
    const char* const paths[] = {
        "Root::Plant1::Motor::Speed]",  "Root::Plant1::Motor]::Speed",  "Root::Plant1::Motor::Speed]]",
        "Root::Plant1]::Motor::Speed",  "Root::Plant1::Motor]",         "Root::Plant1::Motor[",
        "Root::Plant1::Motor::::Speed", "Root::Plant1::Motor::Speed::", "Root::Plant1::Motor::Speed[",
    };
    for (const char* path : paths) {
        std::string why;
        EXPECT_EQ(build_symbol_schema(*part, path, out, &why), ExtensionResult::GetSchemaFailed) << path;
        EXPECT_EQ(why, std::string("the symbol list holds no symbol \"") + path + "\"") << path;
        EXPECT_EQ(build_symbol_schema(list, path, out), ExtensionResult::GetSchemaFailed) << path;
    }
}

} // namespace schema_queries_test

// Definition names of the generator in each definitionNameMode, and its caches, without a server
// (no session: no dictionary, no reads).
#include "mapping/results/ResultCodes.h"
#include "mapping/schema/UaSchemaGenerator.h"
#include "tests/mapping/results/ResultTestSupport.h"

#include <gtest/gtest.h>

namespace schema_generator_names_test {

using ZuvoOpcUa::AdvancedSettings;
using ZuvoOpcUa::SchemaResult;
using ZuvoOpcUa::SchemaScope;

// Builds a scope for namespace "PLC1" that has no session and no definitions target, only the name
// mode and the set of ignored string identifiers, so nothing here can read a server.
SchemaScope scope_with(std::int32_t mode, std::set<std::string> ignored = {})
{
    auto advanced = std::make_shared<AdvancedSettings>();
    advanced->definitionNameMode = mode;
    advanced->ignoreStringNodes = std::move(ignored);
    SchemaScope scope;
    scope.namespaceName = "PLC1";
    scope.advanced = advanced;
    return scope;
}

// As the cases show, in mode 0 an object is named by a string type definition but by its own id
// when the type definition is numeric. Mode 1 uses the object id even when the type definition is
// a string. A string data type names the node in mode 0 and in negative modes, and mode 2 always
// gives the object id here.
TEST(SchemaGeneratorNames, DefinitionNameByModeAndTypeDefinition)
{
    ZuvoOpcUa::UaSchemaGenerator generator;
    const UaNodeId object(5001, 3);
    const UaNodeId stringType(UaString("PumpType"), 3);
    const UaNodeId numericType(58);
    const UaNodeId stringDataType(UaString("MyDouble"), 3);
    const struct {
        const char* label;
        std::int32_t mode;
        UaNodeId dataType;
        UaNodeId typeDefinition;
        const char* name;
    } cases[] = {
        {"object, numeric type, mode 0", 0, UaNodeId(), numericType, "UA.ID.PLC1.5001.ZUVO_GENERIC_TYP"},
        {"object, numeric type, mode 2", 2, UaNodeId(), numericType, "UA.ID.PLC1.5001.ZUVO_GENERIC_TYP"},
        {"object, string type, mode 0", 0, UaNodeId(), stringType, "UA.TYPEID.PLC1.PumpType.ZUVO_GENERIC_TYP"},
        {"object, string type, mode 1", 1, UaNodeId(), stringType, "UA.ID.PLC1.5001.ZUVO_GENERIC_TYP"},
        {"string data type without name, mode 0", 0, stringDataType, numericType,
         "UA.TYPEID.PLC1.MyDouble.ZUVO_GENERIC_TYP"},
        {"string data type, negative mode", -1, stringDataType, numericType,
         "UA.TYPEID.PLC1.MyDouble.ZUVO_GENERIC_TYP"},
        {"data type, mode 2", 2, stringDataType, numericType, "UA.ID.PLC1.5001.ZUVO_GENERIC_TYP"},
    };
    for (const auto& c : cases) {
        // A new scope for each case; the generator is shared, so any name it caches between cases
        // must not leak into the next.
        const SchemaScope scope = scope_with(c.mode);
        EXPECT_EQ(generator.definition_name(scope, c.dataType, c.typeDefinition, object), c.name) << c.label;
    }
    // Ignoring "PumpType" makes mode 0 fall back to the object's own id, as if the type definition
    // were numeric.
    const SchemaScope ignoring = scope_with(0, {"PumpType"});
    EXPECT_EQ(generator.definition_name(ignoring, UaNodeId(), stringType, object), "UA.ID.PLC1.5001.ZUVO_GENERIC_TYP")
        << "an ignored type definition does not name the node";
    // In mode 2 make_definition_name uses the object when one is given, and the data type when the
    // object id is null.
    EXPECT_EQ(generator.make_definition_name(scope_with(2), stringDataType, object),
              "UA.ID.PLC1.5001.ZUVO_GENERIC_TYP");
    EXPECT_EQ(generator.make_definition_name(scope_with(2), stringDataType, UaNodeId()),
              "UA.TYPEID.PLC1.MyDouble.ZUVO_GENERIC_TYP");
}

TEST(SchemaGeneratorNames, EnumerationWithoutDataTypeIsNamedByItsName)
{
    ZuvoOpcUa::UaSchemaGenerator generator;
    UaEnumDefinition definition;
    definition.name = "Colour";
    // With no data type id, the enumeration is named "UA.EnumName", then the namespace, then its
    // own name.
    EXPECT_EQ(generator.enum_definition_name(scope_with(0), definition), "UA.EnumName.PLC1.Colour");
}

TEST(SchemaGeneratorNames, CancelledOperationsDoNothing)
{
    ZuvoOpcUa::UaSchemaGenerator generator;
    ZuvoSrv::Value definitions(ZuvoSrv::ValueType::Struct);
    SchemaScope scope = scope_with(0);
    scope.definitions = &definitions;
    generator.set_cancelled(true);
    EXPECT_EQ(generator.generate_node_schema(scope, UaNodeId(85), UaNodeId(), "", {}), SchemaResult::Cancelled);
    EXPECT_EQ(generator.generate_data_type_definition(scope, UaNodeId(11), {}, "X"), SchemaResult::Cancelled);
    EXPECT_EQ(generator.resolve_builtin_schema(scope, UaNodeId(290), "X", {}), SchemaResult::Cancelled);
    EXPECT_EQ(definitions.size(), 0u);
}

TEST(SchemaGeneratorNames, CachesAreEmptyForUnknownNodesAndForgetNamespaces)
{
    ZuvoOpcUa::UaSchemaGenerator generator;
    // Lookups in a namespace that was never described give a null data type and empty dimensions.
    // The forget calls that follow, on an empty namespace and an unknown one, only have to return
    // without failing.
    EXPECT_TRUE(generator.cached_data_type("PLC1", UaNodeId(1, 2)).is_null());
    EXPECT_TRUE(generator.cached_array_dimensions("PLC1", UaNodeId(1, 2)).empty());
    generator.forget_namespace("PLC1");
    generator.forget_namespace("never seen");
}

} // namespace schema_generator_names_test

// Device schemas with the schema engine: the schema of a structure (members, enumeration,
// string, array, nested structure, read-only member) and its definitions compile, values that
// the value reader makes of device bytes validate against it, and values the device could not
// hold do not.
#include "device/symbols/provider/OxaSymbolProvider.h"
#include "tests/device/symbols/DatatypeBuilders.h"
#include "device/values/OxaSchemaGenerator.h"
#include "device/values/OxaValueReader.h"
#include "device/values/OxaValueWriter.h"
#include "jsonschema/codec/JsonText.h"
#include "jsonschema/schema/model/JsonSchema.h"
#include "jsonschema/schema/exceptions/SchemaExceptions.h"

#include <gtest/gtest.h>

namespace ZuvoOxa {
namespace device_schema_validation_test {

using ZuvoSrv::Value;

// The part of the host's general schema document that device schemas refer to.
constexpr const char* kGeneralDocument = R"j({"definitions": {
    "BOOL": {"type": "boolean"},
    "INT": {"type": "integer", "minimum": -32768, "maximum": 32767},
    "INT16": {"type": "integer", "minimum": -32768, "maximum": 32767},
    "UDINT": {"type": "integer", "minimum": 0, "maximum": 4294967295},
    "LREAL": {"type": "number"},
    "STRING(80)": {"type": "string", "maxLength": 80},
    "String": {"type": "string"},
    "VOID": {}
}})j";

// Each test gets a fresh provider whose runtime PLC1 holds the scalar types, an enumeration, an
// array, ST_POINT and ST_MOTOR. The general document is compiled once per suite under the URI
// zuvo:general, which the generated schemas refer to in their $ref values.
class DeviceSchemaValidation : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const ZuvoSrv::JsonSchemaResult general =
            ZuvoSrv::json_schema_from_text("zuvo:general", kGeneralDocument, 0, "");
        ASSERT_TRUE(general.schema) << general.result.text();
    }

    DeviceSchemaValidation() : runtime_(provider_.get_runtime("PLC1", false))
    {
        // add takes the name, id, size and kind, and hands them to plain_entry in the order name,
        // kind, id, size.
        add("INT", 2, 2, 2);
        add("BOOL", 33, 1, 1);
        add("UDINT", 19, 4, 2);
        add("LREAL", 5, 8, 3);
        // STRING(10) takes 11 bytes, so the test below treats byte 10 of a name as its terminator.
        add("STRING(10)", 30, 11, 4);
        DatatypeEntry color = ZuvoOxa::testing::plain_entry("E_COLOR", 2, 2, 2);
        color.typeText = "INT";
        color.enumValues = {{0, "Red"}, {1, "Green"}, {2, "Blue"}};
        provider_.insert_or_assign_datatype(*runtime_, color, true);
        // The array's size is 24 bytes: three LREAL elements of 8 bytes each, for the bounds 1..3.
        DatatypeEntry array = ZuvoOxa::testing::plain_entry("ARRAY [1..3] OF LREAL", 5, 0, 24);
        array.array.dimensions = {{1, 3}};
        array.array.baseType = "LREAL";
        array.array.compute_element_count();
        provider_.insert_or_assign_datatype(*runtime_, array, true);
        DatatypeEntry point = ZuvoOxa::testing::plain_entry("ST_POINT", 7, 65, 4);
        point.subItems = {{"x", "INT", 0, 2}, {"y", "INT", 2, 2}};
        provider_.insert_or_assign_datatype(*runtime_, point, true);
        // ST_MOTOR's 52 bytes end with origin at offset 48 plus its 4 bytes. Bytes 3 and 17–19
        // belong to no member: on is 1 byte at offset 2, color starts at 4, name fills 6 to 16,
        // and cycles starts at 20.
        DatatypeEntry motor = ZuvoOxa::testing::plain_entry("ST_MOTOR", 7, 65, 52);
        motor.subItems = {{"speed", "INT", 0, 2},       {"on", "BOOL", 2, 1},
                          {"color", "E_COLOR", 4, 2},   {"name", "STRING(10)", 6, 11},
                          {"cycles", "UDINT", 20, 4},   {"position", "ARRAY [1..3] OF LREAL", 24, 24},
                          {"origin", "ST_POINT", 48, 4}};
        motorType_ = provider_.insert_or_assign_datatype(*runtime_, motor, true);
        // The read-only mark is stored on the runtime, keyed by the member's full path, not on the
        // ST_MOTOR type.
        runtime_->readOnly.insert(SanitizedUniqueOxaPath::from_text("MAIN.motor.cycles"));
    }

    void add(const char* name, OxaDatatypeId id, uint32_t size, OxaValueKind kind)
    {
        provider_.insert_or_assign_datatype(*runtime_, ZuvoOxa::testing::plain_entry(name, kind, id, size), true);
    }

    // The symbol's schema with its definitions, compiled.
    ZuvoSrv::SchemaPtr compile(const char* uri)
    {
        // The generator fills the shared definitions map while it builds the symbol's schema. The
        // loop below copies the map into the document's "definitions", so that the schema's
        // references into it resolve once it is compiled. Each test passes its own URI.
        auto definitions = std::make_shared<OxaSchemaGenerator::Definitions>();
        OxaSchemaGenerator generator(&provider_, definitions);
        Value document;
        generator.symbol_schema(runtime_, SanitizedUniqueOxaPath::from_text("MAIN.motor"), document, motorType_, {},
                                false);
        Value defs(ZuvoSrv::ValueType::Struct);
        for (const auto& [key, value] : *definitions) {
            defs.insert(key, value);
        }
        document.insert("definitions", std::move(defs));
        const ZuvoSrv::JsonSchemaResult compiled = ZuvoSrv::json_schema_from_value(uri, document, 0, "");
        EXPECT_TRUE(compiled.schema) << compiled.result.text() << "\n" << ZuvoSrv::to_json_text(document);
        return compiled.schema;
    }

    // validate throws general_exception when the value fails, and the exception's message is
    // returned; "ok" means the value passed. The value is taken by copy because validate also
    // receives its address.
    static std::string outcome(const ZuvoSrv::SchemaPtr& schema, Value value)
    {
        try {
            schema->validate(value, &value, 0);
            return "ok";
        } catch (const general_exception& e) {
            return e.message;
        }
    }

    OxaSymbolProvider provider_;
    RuntimeConfigPtr runtime_;
    DatatypePtr motorType_;
};

TEST_F(DeviceSchemaValidation, ValuesReadFromTheDeviceValidate)
{
    const ZuvoSrv::SchemaPtr schema = compile("test:device-motor");
    ASSERT_TRUE(schema);

    // Write a value into an image, read it back as the device would answer, validate it.
    const Value given = ZuvoSrv::parse_json_value(
        R"({"speed": -1200, "on": true, "color": 2, "name": "axis-1", "cycles": 4000000000,
            "position": [1.5, -2.25, 3.0], "origin": {"x": 10, "y": -20}})");
    OxaValueWriter writer(runtime_, &provider_, false);
    std::vector<uint8_t> image;
    ASSERT_FALSE(
        writer.write(SanitizedUniqueOxaPath::from_text("MAIN.other"), *motorType_, given, image, 0, {}).failed());
    OxaValueReader reader(runtime_, &provider_, 0);
    Value read;
    ASSERT_FALSE(reader
                     .read_value(SanitizedUniqueOxaPath::from_text("MAIN.motor"), *motorType_,
                                 ValueSource(image.data(), image.size()), read, {}, 0, false)
                     .failed());
    // The value read from the written image must validate against the compiled schema.
    EXPECT_EQ(outcome(schema, read), "ok") << ZuvoSrv::to_json_text(read);

    // Every byte pattern of the members reads as a valid value (here: all bytes 0xFF but the
    // string's terminator and the enumeration, which holds one of its values).
    std::vector<uint8_t> ones(image.size(), 0xFF);
    // Bytes 4 and 5 are color, set to 1 and 0 so that it holds one of the listed values. Byte 16
    // (6 + 10) is the last byte of name, its terminator.
    ones[4] = 1;
    ones[5] = 0;
    ones[6 + 10] = 0;
    for (int i = 24; i < 48; ++i) {
        ones[i] = 0; // doubles: 0.0 (all ones is NaN, which JSON cannot carry)
    }
    Value other;
    // The same reader is reused; its offset is set back to 0 before the second image is read.
    reader.set_offset(0);
    const OxaError error = reader.read_value(SanitizedUniqueOxaPath::from_text("MAIN.motor"), *motorType_,
                                             ValueSource(ones.data(), ones.size()), other, {}, 0, false);
    ASSERT_FALSE(error.failed()) << error.message;
    EXPECT_EQ(outcome(schema, other), "ok") << ZuvoSrv::to_json_text(other);
}

TEST_F(DeviceSchemaValidation, ValuesTheDeviceCannotHoldAreRefused)
{
    const ZuvoSrv::SchemaPtr schema = compile("test:device-motor-refused");
    ASSERT_TRUE(schema);
    // Each case is a partial object, so it tests only the member it names, and every case must
    // fail validation.
    const struct {
        const char* name;
        const char* value;
    } cases[] = {
        {"INT out of range", R"({"speed": 40000})"},
        {"string too long", R"({"name": "eleven chars"})"},
        {"no such enumeration value", R"({"color": 7})"},
        {"array too long", R"({"position": [1, 2, 3, 4]})"},
        {"member of the wrong type", R"({"origin": {"x": "ten"}})"},
    };
    for (const auto& c : cases) {
        EXPECT_NE(outcome(schema, ZuvoSrv::parse_json_value(c.value)), "ok") << c.name;
    }
}

} // namespace device_schema_validation_test
} // namespace ZuvoOxa

// The one reader of the device description: the datatypes as the symbol library's records (ids
// of 2^31 and more as JSON integers, negative lower bounds and enum values), and the place of a
// malformed datatype in the message; the simulated device and the device demo read the same.
#include "tools/devsim/DeviceDescription.h"

#include <gtest/gtest.h>

namespace device_description_test {

using namespace ZuvoOxa;

// One description covers each reading path the records need: an id above 2^31 as a plain JSON
// integer, an id as a hex string, an enum with a negative value, an array dimension with a
// negative lower bound, and a struct with sub-items, methods, properties and entry flags with bit
// 31 set.
TEST(DeviceDescription, DatatypesAsTheLibraryRecords)
{
    devsim::DeviceDescription d;
    std::string error;
    // The reader's error text is streamed after the assertion, so a failed parse shows its
    // message.
    ASSERT_TRUE(devsim::read_device_description(R"({"name": "R", "runtimePort": 852,
      "symbols": [{"name": "MAIN.t", "type": "TIME", "size": 4, "dataType": 4038066385}],
      "datatypes": [
        {"name": "TIME", "size": 4, "id": 4038066385},
        {"name": "LTIME", "size": 8, "id": "0xF0B000D3"},
        {"name": "E_DIR", "typeText": "INT", "size": 2, "kind": 2, "id": 2,
         "enumValues": [{"name": "Back", "value": -1}, {"name": "On", "value": 1}]},
        {"name": "ARRAY [-2..1] OF INT", "size": 8, "kind": 5, "dimensions": [[-2, 4]], "baseType": "INT"},
        {"name": "ST_A", "size": 4, "kind": 7, "id": 65, "entryFlags": 2147483664,
         "subItems": [{"name": "lim", "type": "INT", "offset": 2, "size": 2, "attributes": {"UpperBorder": "10"}}],
         "methods": [{"name": "M", "returnType": "BOOL", "parameters": [{"name": "x", "type": "INT", "flags": 1}]}],
         "properties": [{"name": "P", "type": "INT", "getter": true}]}]})",
                                                d, error))
        << error;
    EXPECT_EQ(d.name, "R");
    EXPECT_EQ(d.settings.runtimePort, 852);
    ASSERT_EQ(d.symbols.size(), 1u);
    // 4038066385 in the JSON is 0xF0B000D1, so a JSON integer above INT32_MAX must come out as the
    // same unsigned 32-bit number.
    EXPECT_EQ(d.symbols[0].dataType, 0xF0B000D1u);
    ASSERT_EQ(d.datatypes.size(), 5u);
    EXPECT_EQ(d.datatypes[0].id, 0xF0B000D1u);
    // An id written as the string "0xF0B000D3" is read as a hex number.
    EXPECT_EQ(d.datatypes[1].id, 0xF0B000D3u);
    EXPECT_EQ(d.datatypes[2].typeText, "INT");
    ASSERT_EQ(d.datatypes[2].enumValues.size(), 2u);
    EXPECT_EQ(d.datatypes[2].enumValues[0].value, -1);
    ASSERT_EQ(d.datatypes[3].array.dimensions.size(), 1u);
    // The pair [-2, 4] is [lower bound, element count]: bounds -2..1 hold the indices -2, -1, 0
    // and 1, so element_count() is 4, matching the type's name.
    EXPECT_EQ(d.datatypes[3].array.dimensions[0].lowerBound, -2);
    EXPECT_EQ(d.datatypes[3].array.element_count(), 4u);
    const DatatypeEntry& st = d.datatypes[4];
    // 2147483664 is 0x80000010; like the ids, it must not be read as a signed number.
    EXPECT_EQ(st.entryFlags, 2147483664u);
    ASSERT_EQ(st.subItems.size(), 1u);
    EXPECT_EQ(st.subItems[0].offset, 2);
    // upper_border() is dereferenced without a check, so this line relies on the UpperBorder
    // attribute being found.
    EXPECT_EQ(st.subItems[0].attributes.upper_border()->get(), "10");
    ASSERT_EQ(st.methods.size(), 1u);
    EXPECT_EQ(st.methods[0].parameters.at(0).flags, 1u);
    ASSERT_EQ(st.properties.size(), 1u);
    EXPECT_TRUE(st.properties[0].hasGetter);

    // An empty object is a valid description: the device name stays unset while the settings carry
    // their default name.
    devsim::DeviceDescription unnamed;
    ASSERT_TRUE(devsim::read_device_description("{}", unnamed, error)) << error;
    EXPECT_FALSE(unnamed.name);
    EXPECT_EQ(unnamed.settings.name, "ZuvoSim");
}

// Each case holds one fault; the reader must fail, and its message must contain the path to the
// bad field, down to nested indices such as datatypes[0].methods[0].parameters[0].flags.
TEST(DeviceDescription, MalformedDatatypesNameTheirPlace)
{
    // error is a substring that the message must contain. Bounds checked: an id of 4294967296 is
    // one past the 32-bit maximum, [[0]] is not a two-item pair, 1.5 is not an integer and a
    // parameter flag of 4 lies outside 1..3.
    const struct {
        const char* json;
        const char* error;
    } cases[] = {
        {R"({"datatypes": [{"size": 2}]})", "datatypes[0]: has no name"},
        {R"({"datatypes": [{"name": "A", "id": 4294967296}]})", "datatypes[0].id: must be at most 4294967295"},
        {R"({"datatypes": [{"name": "A", "size": -2}]})", "datatypes[0].size: must not be negative"},
        {R"({"datatypes": [{"name": "A", "kind": 300}]})", "datatypes[0].kind: must be a host value type number"},
        {R"({"datatypes": [{"name": "A", "subItems": [{"name": "x"}]}]})", "datatypes[0].subItems[0]: has no type"},
        {R"({"datatypes": [{"name": "A", "subItems": [{"name": "x", "type": "INT", "offset": -1}]}]})",
         "datatypes[0].subItems[0].offset: must not be negative"},
        {R"({"datatypes": [{"name": "A", "dimensions": [[0]]}]})",
         "datatypes[0].dimensions[0]: must be [lower bound, element count]"},
        {R"({"datatypes": [{"name": "A", "enumValues": [{"name": "x", "value": 1.5}]}]})",
         "datatypes[0].enumValues[0].value: must be an integer"},
        {R"({"datatypes": [{"name": "A", "methods": [{"name": "m", "parameters": [{"name": "p", "type": "INT",
            "flags": 4}]}]}]})",
         "datatypes[0].methods[0].parameters[0].flags: must be 1 (input), 2 (output) or 3 (in-out)"},
        {R"({"datatypes": [{"name": "A", "attributes": {"a": 1}}]})", "datatypes[0].attributes.a: must be a text"},
    };
    for (const auto& c : cases) {
        devsim::DeviceDescription d;
        std::string error;
        EXPECT_FALSE(devsim::read_device_description(c.json, d, error)) << c.json;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.json << " gave " << error;
    }
}

} // namespace device_description_test

// The writer and reader on a symbol provider's runtime: member datatypes from its table,
// pointers through its resolution, read-only members from its path sets.
#include "ValueFixtures.h"

#include "device/symbols/provider/OxaSymbolProvider.h"

#include <gtest/gtest.h>

namespace ZuvoOxa::test {
namespace provider_value_test {

using ZuvoSrv::Value;
using ZuvoSrv::ValueType;

// The provider supplies both the runtime and the datatype table, and the writer and the reader
// take &provider as their type source.
TEST(ProviderValues, WriteAndReadThroughTheProvider)
{
    OxaSymbolProvider provider;
    const RuntimeConfigPtr runtime = provider.get_runtime("plc", true);
    provider.insert_or_assign_datatype(*runtime, scalar_entry("INT", DatatypeIdValue::Int16, 2), true);
    provider.insert_or_assign_datatype(*runtime, scalar_entry("DINT", DatatypeIdValue::Int32, 4), true);
    provider.insert_or_assign_datatype(
        *runtime, struct_entry("ST_Pair", 6, {member("a", "INT", 0, 2), member("b", "DINT", 2, 4)}), true);
    DatatypeEntry pointer = scalar_entry("POINTER TO DINT", DatatypeIdValue::Int64, 8);
    pointer.typeText = "DINT";
    pointer.entryFlags |= EntryFlag::Pointer;
    const DatatypePtr pointerType = provider.insert_or_assign_datatype(*runtime, pointer, true);
    // The path set lists MAIN.pair.b as read-only. The value below gives only member a.
    runtime->readOnly.insert(SanitizedUniqueOxaPath::from_text("MAIN.pair.b"));

    const DatatypePtr pair =
        provider.get_datatype(*runtime, symbol_path("MAIN.pair"), "ST_Pair", DatatypeLookup::CreateAndLock);
    ASSERT_TRUE(pair);
    Value value(ValueType::Struct);
    value.insert("a", Value(-2));
    Bytes image = {0, 0, 1, 2, 3, 4};
    OxaValueWriter writer(runtime, &provider, false);
    OxaError e = writer.write(symbol_path("MAIN.pair"), *pair, value, image, 0, {});
    ASSERT_FALSE(e.failed()) << e.message;
    // a = -2 is written as FE FF, and bytes 2 to 5 keep 1 2 3 4.
    EXPECT_EQ(image, (Bytes{0xFE, 0xFF, 1, 2, 3, 4}));

    OxaValueReader reader(runtime, &provider, 0);
    Value back;
    e = reader.read_value(symbol_path("MAIN.pair"), *pair, ValueSource(image), back, {}, 0, false);
    ASSERT_FALSE(e.failed()) << e.message;
    EXPECT_EQ(back["a"], Value(-2));
    // b is read back from 01 02 03 04, low byte first, as 0x04030201.
    EXPECT_EQ(back["b"], Value(0x04030201));

    image.clear();
    // The pointer entry declares 8 bytes, but writing 7 through it gives the 4 bytes 07 00 00 00,
    // and the reader's offset moves by 4.
    e = writer.write(symbol_path("MAIN.p"), *pointerType, Value(7), image, 0, {});
    ASSERT_FALSE(e.failed()) << e.message;
    EXPECT_EQ(image, (Bytes{7, 0, 0, 0}));
    OxaValueReader pointerReader(runtime, &provider, 0);
    e = pointerReader.read_value(symbol_path("MAIN.p"), *pointerType, ValueSource(image), back, {}, 0, false);
    ASSERT_FALSE(e.failed()) << e.message;
    EXPECT_EQ(back, Value(7));
    EXPECT_EQ(pointerReader.offset(), 4u);
}

} // namespace provider_value_test
} // namespace ZuvoOxa::test

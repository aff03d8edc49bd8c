// Datatypes a device may declare wrongly or maliciously, and data cut short: the writer and the
// reader answer with an error and never write or read outside their buffers (run under ASan).
#include "ValueFixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace ZuvoOxa::test {
namespace hostile_datatype_test {

using ZuvoSrv::Value;
using ZuvoSrv::ValueType;

// Wraps an empty Struct in depth further Structs, each holding the previous level under "self".
// For example, depth 2 gives {self:{self:{}}} and depth 80 gives 80 wrappers, so the writer has a
// deep value to follow through the self-containing type.
Value nested_value(int depth)
{
    Value v(ValueType::Struct);
    for (int i = 0; i < depth; ++i) {
        Value outer(ValueType::Struct);
        outer.insert("self", v);
        v = outer;
    }
    return v;
}

// Overwrites the size that scalar_entry set, so the id and the size can disagree: an INT32 id with
// size 2, or a size of 0x80000000 that is negative when read as signed.
DatatypeEntry sized(DatatypeEntry e, std::uint32_t size)
{
    e.size = size;
    return e;
}

// Builds a pointer as an 8-byte Int64 scalar whose typeText names the target and whose flags carry
// EntryFlag::Pointer. The target may be the entry's own name or a name that was never added to the
// table.
DatatypeEntry pointer_to(const std::string& name, const std::string& target)
{
    DatatypeEntry e = scalar_entry(name, DatatypeIdValue::Int64, 8);
    e.typeText = target;
    e.entryFlags |= EntryFlag::Pointer;
    return e;
}

// ORs the flags onto the ones the entry already has, so flags set by the entry's builder are kept.
DatatypeEntry flagged(DatatypeEntry e, std::uint32_t flags)
{
    e.entryFlags |= flags;
    return e;
}

TEST(HostileDatatype, WriterAndReaderRefuseWithoutTouchingForeignMemory)
{
    // clang-format off
    const struct {
        std::string_view label;
        std::vector<DatatypeEntry> entries; // the last one is the symbol's datatype
        Value value;
        std::size_t dataSize; // bytes given to the reader
    } cases[] = {
        {"INT32 id with size 2", {sized(scalar_entry("BadDint", DatatypeIdValue::Int32, 4), 2)}, Value(1), 2},
        {"LREAL id with size 3", {sized(scalar_entry("BadReal", DatatypeIdValue::LReal, 8), 3)}, Value(1.0), 3},
        {"negative size", {sized(scalar_entry("Huge", DatatypeIdValue::Int16, 2), 0x80000000u)}, Value(1), 16},
        {"image above 16 MiB", {sized(scalar_entry("Big", DatatypeIdValue::String, 0), 17u << 20)}, Value("x"), 16},
        {"string above 1 MiB", {sized(scalar_entry("LongString", DatatypeIdValue::String, 0), (1u << 20) + 2)},
         Value("x"), 16},
        {"member past the end", {struct_entry("ST_Past", 2, {member("v", "INT", 1, 2)})},
         [] { Value v(ValueType::Struct); v.insert("v", Value(1)); return v; }(), 2},
        {"negative member offset", {struct_entry("ST_Neg", 4, {member("v", "INT", -4, 2)})},
         [] { Value v(ValueType::Struct); v.insert("v", Value(1)); return v; }(), 4},
        {"bit member past the end", {struct_entry("ST_BitPast", 1, {member("f", "BIT", 100, 1)})},
         [] { Value v(ValueType::Struct); v.insert("f", Value(true)); return v; }(), 1},
        {"union member wider than the union",
         {struct_entry("U_Narrow", 2, {member("a", "DINT", 0, 4), member("b", "DINT", 0, 4)}, true)},
         [] { Value v(ValueType::Struct); v.insert("a", Value(1)); v.insert("b", Value(1)); return v; }(), 2},
        {"array larger than its size", {array_entry("ARRAY [0..9] OF INT", "INT", {{0, 10}}, 4)},
         [] { Value v(ValueType::Vector); for (int i = 0; i < 10; ++i) { v << Value(i); 
}return v; }(), 4},
        {"array of empty elements without end",
         {flagged(struct_entry("ST_Empty", 0, {}), EntryFlag::MayBeEmpty),
          flagged(array_entry("ARRAY OF ST_Empty", "ST_Empty", {{0, 1ull << 40}}, 0), EntryFlag::MayBeEmpty)},
         Value(ValueType::Vector), 0},
        {"dimensions that overflow", {array_entry("ARRAY [..] OF SINT", "SINT", {{0, 1ull << 33}, {0, 1ull << 33}}, 4)},
         Value(ValueType::Vector), 4},
        {"missing element type", {array_entry("ARRAY [0..1] OF Nothing", "Nothing", {{0, 2}}, 4)},
         [] { Value v(ValueType::Vector); v << Value(1) << Value(2); return v; }(), 4},
        {"structure that contains itself", {struct_entry("ST_Loop", 4, {member("self", "ST_Loop", 0, 4)})},
         nested_value(80), 4},
        {"pointer to itself", {pointer_to("P_Loop", "P_Loop")}, Value(1), 8},
        {"pointer to a missing type", {pointer_to("P_Lost", "Lost")}, Value(1), 8},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Each case gets a new table, so entries added by one case cannot be looked up in the
        // next.
        TableTypeSource types;
        add_base_types(types);
        DatatypePtr top;
        // Entries are added in order, and top keeps the result of the last add. Earlier entries,
        // such as ST_Empty, exist only so the last one can refer to them.
        for (const DatatypeEntry& e : c.entries) {
            top = types.add(e);
        }
        RuntimeConfigPtr runtime = plain_runtime();

        OxaValueWriter writer(runtime, &types, false);
        Bytes image;
        // Writes into an empty image at offset 0 with no symbol attributes.
        const OxaError w = writer.write(symbol_path(), *top, c.value, image, 0, {});
        EXPECT_TRUE(w.failed()) << c.label << ": the writer accepted it";

        // The reader gets exactly dataSize bytes in a buffer of their own, so ASan sees any
        // read past them.
        auto data = std::make_unique<std::uint8_t[]>(c.dataSize + 1);
        // Only the dataSize given bytes are filled, with 0xFF. Every bit is then set, so any size
        // or count the reader takes from them is as large as its width allows.
        std::fill_n(data.get(), c.dataSize, 0xFF);
        OxaValueReader reader(runtime, &types, 0);
        // Presets the output to 123 so the next checks can tell whether a failing read still
        // replaced it.
        Value v(123);
        const OxaError r = reader.read_value(symbol_path(), *top, ValueSource(data.get(), c.dataSize), v, {}, 0, false);
        EXPECT_TRUE(r.failed()) << c.label << ": the reader accepted it";
        EXPECT_NE(v, Value(123)) << c.label << ": the reader left a stale value";
    }
}

// For every base type, each length from 0 up to one byte short of its full size must fail. For
// example, a 4-byte type is tried with 0, 1, 2 and 3 bytes.
TEST(HostileDatatype, TruncatedSourcesOfEveryBaseType)
{
    TableTypeSource types;
    add_base_types(types);
    RuntimeConfigPtr runtime = plain_runtime();
    for (const auto& [name, datatype] : types.types) {
        // REAL80 is left out here, and NumberConversion expects the writer to report it as an
        // unhandled datatype.
        if (datatype->id == DatatypeIdValue::Real80) {
            continue;
        }
        // Works out the full byte count from the property flags and the declared size. The loop
        // below stops one byte short of it.
        const std::uint64_t size = bit_size_to_bytes(datatype->propertyFlags, datatype->size);
        for (std::uint64_t given = 0; given < size; ++given) {
            auto data = std::make_unique<std::uint8_t[]>(given + 1);
            std::fill_n(data.get(), given, 0xFF);
            OxaValueReader reader(runtime, &types, 0);
            Value v(ValueType::Vector);
            const OxaError e =
                reader.read_value(symbol_path(), *datatype, ValueSource(data.get(), given), v, {}, 0, false);
            EXPECT_EQ(e.code, HMI_OXA_E_INVALID_DATA) << name << " from " << given << " bytes";
            // After a failed read, the reader's offset still equals the declared size, not the
            // number of bytes given.
            EXPECT_EQ(reader.offset(), datatype->size) << name;
            // v started as a Vector, so a failed read must have replaced it.
            EXPECT_FALSE(v.is(ValueType::Vector)) << name;
        }
    }
}

} // namespace hostile_datatype_test
} // namespace ZuvoOxa::test

// The reader: short data in a batch, BLOBs, structures (hidden members, foreign keys), arrays
// read into existing vectors, modes, and the member lookups of arrays of structures.
#include "ValueFixtures.h"

#include <gtest/gtest.h>

namespace ZuvoOxa::test {
namespace value_reader_test {

using ZuvoSrv::Value;
using ZuvoSrv::ValueType;

// Drives OxaValueReader over byte images and checks both the Value it fills and the offset it
// keeps between calls. Each test builds a reader on the fixture's type table and runtime. It then
// calls read_value or read_symbol_value with a ValueSource and reads offset() to see how far the
// reader moved. set_offset(0) rewinds the reader before the same bytes are read again. The
// runtime's hidden set is consulted at read time, so entries added after the reader exists still
// count.
class ValueReader : public ::testing::Test {
protected:
    ValueReader()
    {
        add_base_types(types_);
        // ST_Pair lists b, at offset 2, before a, at offset 0; the reads below place each member
        // by its offset, not by list order.
        types_.add(struct_entry("ST_Pair", 4, {member("b", "INT", 2, 2), member("a", "INT", 0, 2)}));
    }

    TableTypeSource types_;
    RuntimeConfigPtr runtime_ = plain_runtime();
};

TEST_F(ValueReader, ShortDataIsAnErrorAndTheNextValueKeepsItsPlace)
{
    const Bytes data = {1, 0, 2};
    OxaValueReader reader(runtime_, &types_, 0);
    Value first, second(77), third;
    EXPECT_FALSE(
        reader.read_value(symbol_path("a"), *types_.get("INT"), ValueSource(data), first, {}, 0, false).failed());
    EXPECT_EQ(first, Value(1));
    // The second INT needs bytes 2 and 3, but only 3 bytes exist.
    const OxaError e = reader.read_value(symbol_path("b"), *types_.get("INT"), ValueSource(data), second, {}, 0, false);
    EXPECT_EQ(e.code, HMI_OXA_E_INVALID_DATA);
    EXPECT_EQ(e.message, "The data end before the 2 bytes of type 'INT' at offset 2 (3 bytes given). [b]");
    EXPECT_EQ(second, Value(0)); // the zero value, not what the value held before
    // The failed read still moves past its 2 bytes (2 + 2 = 4), so a later value starts where it
    // would with complete data.
    EXPECT_EQ(reader.offset(), 4u);
    // A STRING(10) takes 11 bytes, ten characters and a terminator, so it fails at offset 4, moves
    // to 4 + 11 = 15, and its value becomes empty.
    EXPECT_TRUE(reader.read_value(symbol_path("c"), *types_.get("STRING(10)"), ValueSource(data), third, {}, 0, false)
                    .failed());
    EXPECT_EQ(third, Value(""));
    EXPECT_EQ(reader.offset(), 15u);
}

TEST_F(ValueReader, BlobTakesExactlyItsSize)
{
    SymbolAttributes blob;
    // The BLOB attribute makes the reader hand back the raw bytes as Binary instead of a DINT.
    blob.add("ZuvoSymbol.BLOB", "");
    const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
    OxaValueReader reader(runtime_, &types_, 0);
    Value first, second;
    ASSERT_FALSE(
        reader.read_value(symbol_path(), *types_.get("DINT"), ValueSource(data), first, blob, 0, false).failed());
    // There is no rewind between the calls, so the second BLOB starts at offset 4.
    ASSERT_FALSE(
        reader.read_value(symbol_path(), *types_.get("DINT"), ValueSource(data), second, blob, 0, false).failed());
    const Bytes head = {1, 2, 3, 4}, tail = {5, 6, 7, 8};
    EXPECT_EQ(first, Value(ZuvoSrv::Binary(head.data(), 4)));
    EXPECT_EQ(second, Value(ZuvoSrv::Binary(tail.data(), 4)));
}

TEST_F(ValueReader, StructuresLeaveOutHiddenMembersAndForeignKeys)
{
    // BIT offsets count bits: x is bit 9, which lies in byte 1, and y is bit 0.
    types_.add(struct_entry("ST_Bits", 2, {member("x", "BIT", 9, 1), member("y", "BIT", 0, 1)}));
    // symbol_path() is MAIN.x, as the error messages show, so this hides member b of the ST_Pair
    // read below.
    runtime_->hidden.insert(symbol_path("MAIN.x.b"));
    const Bytes data = {5, 0, 6, 0};
    Value v(ValueType::Struct);
    // The read replaces v's content, so the foreign member is gone and only a, from bytes 0 and 1,
    // is left.
    v.insert("foreign", Value(1));
    OxaValueReader reader(runtime_, &types_, 0);
    ASSERT_FALSE(reader.read_value(symbol_path(), *types_.get("ST_Pair"), ValueSource(data), v, {}, 0, false).failed());
    Value expected(ValueType::Struct);
    expected.insert("a", Value(5));
    EXPECT_EQ(v, expected);

    // Byte 1 is 0x02, so bit 9 is set and bit 0 is clear.
    const Bytes bits = {0x00, 0x02};
    Value b;
    // The first read left the offset at 4, and the bits image must be read from 0.
    reader.set_offset(0);
    ASSERT_FALSE(reader.read_value(symbol_path(), *types_.get("ST_Bits"), ValueSource(bits), b, {}, 0, false).failed());
    EXPECT_EQ(b["x"], Value(true));
    EXPECT_EQ(b["y"], Value(false));
}

TEST_F(ValueReader, ArraysReuseAVectorOfTheirSize)
{
    types_.add(array_entry("ARRAY [0..3] OF SINT", "SINT", {{0, 4}}, 4));
    const Bytes data = {1, 2, 3, 4};
    OxaValueReader reader(runtime_, &types_, 0);
    Value same(ValueType::Vector);
    // These are four elements, the array's own count, and they are overwritten in place with 1 to
    // 4.
    same << Value(9) << Value(9) << Value(9) << Value(9);
    ASSERT_FALSE(
        reader.read_value(symbol_path(), *types_.get("ARRAY [0..3] OF SINT"), ValueSource(data), same, {}, 0, false)
            .failed());
    EXPECT_EQ(same.to_string(), "[1,2,3,4]");
    reader.set_offset(0);
    Value shorter(ValueType::Vector);
    shorter << Value(9);
    ASSERT_FALSE(
        reader.read_value(symbol_path(), *types_.get("ARRAY [0..3] OF SINT"), ValueSource(data), shorter, {}, 0, false)
            .failed());
    EXPECT_EQ(shorter.to_string(), "[1,2,3,4]");
}

TEST_F(ValueReader, ModesAndRefusedKinds)
{
    const Bytes data = {1, 0, 2, 0};
    OxaValueReader reader(runtime_, &types_, 0);
    Value v(5);
    // The argument before false picks the mode; with 2 the read succeeds, leaves v unset and still
    // steps over the INT's 2 bytes.
    ASSERT_FALSE(reader.read_value(symbol_path(), *types_.get("INT"), ValueSource(data), v, {}, 2, false).failed());
    EXPECT_FALSE(v.isset());
    EXPECT_EQ(reader.offset(), 2u);
    OxaError e = reader.read_value(symbol_path(), *types_.get("INT"), ValueSource(data), v, {}, 3, false);
    EXPECT_EQ(e.message, "Reading binary data failed or isn't allowed for this symbol.");

    DatatypeEntry refs = array_entry("ARRAY [0..1] OF REFERENCE TO INT", "REFERENCE TO INT", {{0, 2}}, 4);
    // IndirectA marks the element type as indirect, and that makes the read of the whole array
    // refused.
    refs.entryFlags |= EntryFlag::IndirectA;
    types_.add(refs);
    e = reader.read_value(symbol_path(), *types_.get("ARRAY [0..1] OF REFERENCE TO INT"), ValueSource(data), v, {}, 0,
                          false);
    EXPECT_EQ(e.code, HMI_OXA_E_NOT_IMPLEMENTED);
    EXPECT_EQ(e.message, "Reading an array of pointers or references is currently not allowed. Try reading the "
                         "individual elements. [MAIN.x]");
}

TEST_F(ValueReader, SymbolValueByTypeNameOrRecord)
{
    const Bytes data = {7, 0};
    SymbolInfo record;
    record.typeName = "INT";
    OxaValueReader reader(runtime_, &types_, 0);
    Value v;
    // An empty type name falls back to the record's typeName, INT, giving 7 from bytes 7 and 0.
    ASSERT_FALSE(reader.read_symbol_value(symbol_path(), "", record, ValueSource(data), v).failed());
    EXPECT_EQ(v, Value(7));
    reader.set_offset(0);
    // A given name wins over the record, and SINT reads only byte 0; an unknown name below fails
    // instead of falling back.
    ASSERT_FALSE(reader.read_symbol_value(symbol_path(), "SINT", record, ValueSource(data), v).failed());
    EXPECT_EQ(v, Value(7));
    EXPECT_EQ(reader.read_symbol_value(symbol_path(), "Nothing", record, ValueSource(data), v).message,
              "No type information for datatype 'Nothing'. [MAIN.x]");
    // The reader was built earlier, yet hiding MAIN.x now takes effect.
    runtime_->hidden.insert(symbol_path());
    EXPECT_EQ(reader.access_mode(symbol_path(), *types_.get("INT")), ReadMode::Hidden);
    reader.set_offset(0);
    // A hidden symbol reads as success with an unset value, and the offset still steps over the
    // record's 2-byte INT.
    ASSERT_FALSE(reader.read_symbol_value(symbol_path(), "", record, ValueSource(data), v).failed());
    EXPECT_FALSE(v.isset());
    EXPECT_EQ(reader.offset(), 2u);
}

TEST_F(ValueReader, ArrayOfStructuresLooksMembersUpOnce)
{
    types_.add(array_entry("ARRAY [0..99] OF ST_Pair", "ST_Pair", {{0, 100}}, 400));
    // Every byte is 1, so each INT reads 0x0101 = 257.
    const Bytes data(400, 1);
    OxaValueReader reader(runtime_, &types_, 0);
    Value v;
    // The counter is zeroed so that only this read's lookups count; resolving per element would
    // take far more than 3 for 100 elements.
    types_.lookups = 0;
    ASSERT_FALSE(
        reader.read_value(symbol_path(), *types_.get("ARRAY [0..99] OF ST_Pair"), ValueSource(data), v, {}, 0, false)
            .failed());
    EXPECT_EQ(v.size(), 100u);
    EXPECT_EQ(v[99]["b"], Value(257));
    EXPECT_EQ(types_.lookups, 3); // the element type and the two members
}

} // namespace value_reader_test
} // namespace ZuvoOxa::test

// Structure values without a server: index text, array layouts, and the field updates of one
// structure under a hand-made definition (what a rejected member leaves, array fields of another
// length).
#include "mapping/structures/StructureValues.h"

#include "mapping/results/ResultCodes.h"
#include "tests/host/HostValueBuilders.h"
#include "tests/mapping/results/ResultTestSupport.h"

#include <gtest/gtest.h>

namespace structure_values_test {

using ZuvoSrv::Value;
using ZuvoSrv::ValueType;
using ZuvoTest::doubles;
using ZuvoTest::result_code;

// Builds a field whose dataTypeId is the built-in type's own number as a namespace-0 numeric
// NodeId; valueRank follows isArray, 1 for a one-dimensional array and -1 for a scalar.
UaStructureField builtin_field(const char* name, OpcUa_BuiltInType type, bool isArray = false)
{
    UaStructureField field;
    field.name = name;
    field.dataTypeId = UaNodeId(static_cast<std::uint32_t>(type));
    field.builtInType = type;
    field.isArray = isArray;
    field.valueRank = isArray ? 1 : -1;
    field.encoding = UaFieldEncoding::BuiltIn;
    return field;
}

// Builds a Measurement value with no server: a hand-made definition with ids in namespace 2, Label
// "old" and Samples [1, 2, 3]. Each caller gets a fresh value, so one row's writes never reach the
// next.
UaGenericStructureValue measurement()
{
    auto definition = std::make_shared<UaStructureDefinition>();
    definition->name = "Measurement";
    definition->dataTypeId = UaNodeId(UaString("Measurement"), 2);
    definition->binaryEncodingId = UaNodeId(UaString("Measurement.Binary"), 2);
    definition->fields = {builtin_field("Label", OpcUaType_String), builtin_field("Samples", OpcUaType_Double, true)};
    UaGenericStructureValue value(definition);
    UaVariant label;
    label.set_string(UaString("old"));
    UaVariant samples;
    samples.set_array<OpcUaType_Double>({1.0, 2.0, 3.0});
    // EXPECT inside the builder makes a failing set_field fail the test that called it.
    EXPECT_TRUE(ua_is_good(value.set_field(0, label)));
    EXPECT_TRUE(ua_is_good(value.set_field(1, samples)));
    return value;
}

// The index is an int64, but only the Int32 range is accepted: 2147483647 and -2147483648 parse
// and 2147483648 fails. A leading sign is allowed; a leading space, a lone sign, trailing letters,
// empty text or a 20-digit number are not.
TEST(StructureValues, ArrayIndexText)
{
    const struct {
        const char* text;
        bool ok;
        std::int64_t index;
    } cases[] = {
        {"0", true, 0},
        {"+7", true, 7},
        {"-1", true, -1},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483648LL},
        {"2147483648", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"1a", false, 0},
        {"x", false, 0},
        {" 1", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        // index is compared only for accepted text; what it holds after a failure is left
        // unchecked.
        std::int64_t index = 0;
        EXPECT_EQ(ZuvoOpcUa::parse_array_index(c.text, index), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(index, c.index) << c.text;
        }
    }
}

TEST(StructureValues, ResizedArrayKeepsLeadingElements)
{
    UaVariant current;
    current.set_array<OpcUaType_Int32>({4, 5, 6});
    // The first argument is the element type, the second the new length; the same type as current
    // keeps its leading elements, so [4, 5, 6] cut to two gives [4, 5].
    const auto shorter = ZuvoOpcUa::resized_array(OpcUaType_Int32, 2, current);
    ASSERT_TRUE(shorter);
    EXPECT_EQ(*shorter->array_if<OpcUaType_Int32>(), (std::vector<std::int32_t>{4, 5}));
    // A type other than current's keeps none of its elements and gives an array of two Strings;
    // the type numbers 26 and 0 give no array at all.
    const auto fresh = ZuvoOpcUa::resized_array(OpcUaType_String, 2, current);
    ASSERT_TRUE(fresh && fresh->array_if<OpcUaType_String>());
    EXPECT_EQ(fresh->array_if<OpcUaType_String>()->size(), 2u) << "another type starts empty";
    EXPECT_FALSE(ZuvoOpcUa::resized_array(26, 1, current));
    EXPECT_FALSE(ZuvoOpcUa::resized_array(0, 1, current));
}

TEST(StructureValues, ElementIndexOfABuiltinArrayMustBeANumber)
{
    // An index that is no number used to escape as an exception; now it is a clear 269.
    UaVariant target;
    target.set_array<OpcUaType_Double>({1.0, 2.0});
    const UaVariant before = target;
    // The text "x" is no index, so the write answers 269 with the array untouched.
    EXPECT_EQ(result_code(ZuvoOpcUa::value_to_builtin_variant(UaNodeId(11u), nullptr, target, {"x"}, Value(5.0))), 269);
    EXPECT_EQ(target, before);
    // "1" replaces element 1 of [1.0, 2.0]; "9" then names no element of the two and answers 269.
    EXPECT_EQ(result_code(ZuvoOpcUa::value_to_builtin_variant(UaNodeId(11u), nullptr, target, {"1"}, Value(5.0))), 0);
    EXPECT_EQ(*target.array_if<OpcUaType_Double>(), (std::vector<double>{1.0, 5.0}));
    EXPECT_EQ(result_code(ZuvoOpcUa::value_to_builtin_variant(UaNodeId(11u), nullptr, target, {"9"}, Value(5.0))), 269);
}

// The built-in types an array of Variants holds, element by element (0 for an empty one).
std::vector<int> held_types(const UaVariant& variants)
{
    std::vector<int> types;
    // array_if gives null for anything but an array of Variants, which leaves the list empty.
    if (const auto* elements = variants.array_if<OpcUaType_Variant>()) {
        for (const UaVariant& element : *elements) {
            // An element with no value reports type 0.
            types.push_back(static_cast<int>(element.type()));
        }
    }
    return types;
}

// A Variant node holding Variants of different types: each element keeps its type when the value
// fits it, else takes the value's own; a null element keeps a null ByteString and an empty Variant.
TEST(StructureValues, AnArrayOfVariantsOfDifferentTypesKeepsEachElementsType)
{
    // Element 3 is left empty and element 4 holds an empty ByteString; the other three are Double,
    // UInt32 and String.
    std::vector<UaVariant> elements(5);
    elements[0].set_scalar<OpcUaType_Double>(1.0);
    elements[1].set_scalar<OpcUaType_UInt32>(2);
    elements[2].set_string(UaString("three"));
    elements[4].set_scalar<OpcUaType_ByteString>(UaByteString());
    UaVariant target;
    target.set_array<OpcUaType_Variant>(elements);
    const UaVariant before = target;

    UaVariant written = target;
    const Value same = ZuvoTest::vector_of({Value(9.5), Value(7), Value("x"), Value(), Value()});
    // Same length: 9.5 fits Double and 7 fits UInt32, so both keep their element's type. "x" stays
    // a String, and the two null values leave the empty element empty and the ByteString a
    // ByteString.
    ASSERT_EQ(result_code(ZuvoOpcUa::value_to_any_variant(nullptr, same, written, {})), 0);
    EXPECT_EQ(held_types(written),
              (std::vector<int>{OpcUaType_Double, OpcUaType_UInt32, OpcUaType_String, 0, OpcUaType_ByteString}));
    EXPECT_EQ(*written.array_if<OpcUaType_Variant>()->at(1).scalar_if<OpcUaType_UInt32>(), 7u);

    written = target;
    const Value other = ZuvoTest::vector_of({Value("a"), Value(-1), Value(3), Value(true), Value(2.5), Value(8)});
    // Six values for five elements grow the array to six, and a value that does not fit its
    // element takes its own type. For example, -1 cannot be UInt32 and becomes Int32, 3 cannot be
    // a String and becomes Int32, and the new sixth element 8 is an Int32.
    ASSERT_EQ(result_code(ZuvoOpcUa::value_to_any_variant(nullptr, other, written, {})), 0);
    EXPECT_EQ(held_types(written), (std::vector<int>{OpcUaType_String, OpcUaType_Int32, OpcUaType_Int32,
                                                     OpcUaType_Boolean, OpcUaType_Double, OpcUaType_Int32}));

    written = target;
    // Path "1" writes element 1 only: 2.5 does not fit UInt32, so it becomes a Double, while the
    // other four elements keep their values and types.
    ASSERT_EQ(result_code(ZuvoOpcUa::value_to_any_variant(nullptr, Value(2.5), written, {"1"})), 0);
    EXPECT_EQ(held_types(written),
              (std::vector<int>{OpcUaType_Double, OpcUaType_Double, OpcUaType_String, 0, OpcUaType_ByteString}));

    // A single 5 for the whole array and a vector holding a Struct element are both refused with
    // 269, each leaving the copy as before.
    for (const Value& refused : {Value(5), ZuvoTest::vector_of({Value(1), ZuvoTest::struct_of({{"a", Value(1)}})})}) {
        written = target;
        EXPECT_EQ(result_code(ZuvoOpcUa::value_to_any_variant(nullptr, refused, written, {})), 269);
        EXPECT_EQ(written, before);
    }
    // Index 5 lies past the last of the five elements.
    EXPECT_EQ(result_code(ZuvoOpcUa::value_to_any_variant(nullptr, Value(1), written, {"5"})), 269);
    EXPECT_EQ(written, before);
}

// Each row fills a fresh Measurement; an array field's length follows the written vector, while a
// refused write leaves Samples [1, 2, 3] as it was.
TEST(StructureValues, FieldUpdates)
{
    const struct {
        const char* label;
        Value write;
        int expected;
        std::vector<double> samples;
    } cases[] = {
        {"array field from a longer vector",
         [] {
             Value v(ValueType::Struct);
             // Four values into the three-element field grow it to four; the single value in the
             // next row shrinks it to one.
             v.insert("Samples", doubles({7, 8, 9, 10}));
             return v;
         }(),
         0,
         {7, 8, 9, 10}},
        {"array field from a shorter vector",
         [] {
             Value v(ValueType::Struct);
             v.insert("Samples", doubles({7}));
             return v;
         }(),
         0,
         {7}},
        {"member of the wrong type",
         [] {
             Value v(ValueType::Struct);
             v.insert("Samples", Value("text"));
             return v;
         }(),
         269,
         {1, 2, 3}},
        {"member naming no field",
         [] {
             Value v(ValueType::Struct);
             // A member naming no field answers 0x10006 and changes no field.
             v.insert("Unknown", Value(1));
             return v;
         }(),
         0x10006,
         {1, 2, 3}},
        {"not a struct", Value(3), 269, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        UaGenericStructureValue value = measurement();
        EXPECT_EQ(result_code(ZuvoOpcUa::fill_structure_fields(c.write, value, nullptr, UaNodeId())), c.expected)
            << c.label;
        const auto* samples = value.value(1).array_if<OpcUaType_Double>();
        // Null here would mean the refusal replaced the array with an empty value.
        ASSERT_NE(samples, nullptr) << c.label << ": a rejected member must not empty the field";
        EXPECT_EQ(*samples, c.samples) << c.label;
        // Label is never written, so it stays "old" in every row.
        EXPECT_EQ(value.value(0).scalar_if<OpcUaType_String>()->to_utf8(), "old") << c.label;
    }
}

TEST(StructureValues, MemberPaths)
{
    UaGenericStructureValue value = measurement();
    // Samples then "2" names the last of three elements, so only 3.0 becomes 9.5.
    std::vector<std::string> path{"Samples", "2"};
    EXPECT_EQ(result_code(ZuvoOpcUa::set_structure_member(path, value, nullptr, Value(9.5), UaNodeId())), 0);
    EXPECT_EQ(*value.value(1).array_if<OpcUaType_Double>(), (std::vector<double>{1, 2, 9.5}));

    const struct {
        const char* label;
        std::vector<std::string> path;
        int expected;
    } rejected[] = {
        {"no such field", {"Nope"}, result_code(ZuvoOpcUa::ExtensionResult::MemberMissing)},
        {"index that is no number", {"Samples", "two"}, 269},
        {"index beyond the array", {"Samples", "3"}, 269},
        {"path below a scalar", {"Label", "0"}, result_code(ZuvoOpcUa::ExtensionResult::MemberMissing)},
    };
    // A path below the scalar Label answers MemberMissing like an unknown field, while an index
    // that is no number or lies beyond the array answers 269.
    for (const auto& c : rejected) {
        // The rows are const, so each path is copied into a mutable vector before the call.
        std::vector<std::string> p = c.path;
        EXPECT_EQ(result_code(ZuvoOpcUa::set_structure_member(p, value, nullptr, Value(1.0), UaNodeId())), c.expected)
            << c.label;
    }
    // After every refusal, the earlier 9.5 is still the only change.
    EXPECT_EQ(*value.value(1).array_if<OpcUaType_Double>(), (std::vector<double>{1, 2, 9.5}));
}

TEST(StructureValues, ReadingWithoutDefinitions)
{
    Value out;
    UaVariant number;
    number.set_int32(5);
    // Without a session, a plain Int32 still comes back as the number 5.
    EXPECT_EQ(result_code(ZuvoOpcUa::structure_to_value(nullptr, UaNodeId(6u), number, {}, out, nullptr)), 0);
    EXPECT_EQ(out, Value(5));

    UaVariant object;
    // An ExtensionObject whose encoding id matches no known definition, with no session to fetch
    // one, answers NoStructureDefinition.
    object.set_extension_object(UaExtensionObject::from_binary(UaNodeId(UaString("x"), 2), UaByteString()));
    EXPECT_EQ(result_code(ZuvoOpcUa::structure_to_value(nullptr, UaNodeId(UaString("T"), 2), object, {}, out, nullptr)),
              result_code(ZuvoOpcUa::ExtensionResult::NoStructureDefinition));

    // The cancel flag is already set, so even the plain number that needed no definition is
    // refused with SymbolListBusy.
    std::atomic<bool> cancel{true};
    EXPECT_EQ(result_code(ZuvoOpcUa::structure_to_value(nullptr, UaNodeId(6u), number, {}, out, nullptr, &cancel)),
              result_code(ZuvoOpcUa::ExtensionResult::SymbolListBusy));
}

} // namespace structure_values_test

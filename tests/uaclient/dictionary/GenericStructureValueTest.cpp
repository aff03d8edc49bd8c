// The generic structure codec against node-opcua's encodings of the test types: decode, field
// access, building values from scratch, and the refusal of malformed bodies and wrong values.
#include "StructureDefinitions.h"

#include "uaclient/codec/BuiltInCodec.h"
#include "uaclient/dictionary/UaGenericStructureValue.h"

#include <gtest/gtest.h>

namespace generic_structure_value_test {

using namespace UaDictionaryTest;
using UaStack::StructureType;

// Decodes one whole binary ExtensionObject and requires that no byte is left over. The checks are
// EXPECTs, so the object is returned even when decoding fails, and the calling test goes on with
// it.
UaExtensionObject parse_object(const Bytes& bytes)
{
    UaStack::BinaryReader reader(bytes);
    UaExtensionObject object;
    EXPECT_TRUE(UaStack::decode(reader, object));
    EXPECT_EQ(reader.remaining(), 0u);
    return object;
}

// Hex text, so that a mismatch shows where the bytes differ.
std::string encode_object(const UaExtensionObject& object)
{
    UaStack::BinaryWriter writer;
    UaStack::encode(writer, object);
    return to_hex(writer.bytes());
}

// Hex of a stored vector's whole ExtensionObject, in the same form as encode_object's output.
std::string hex_of(const StructureVector& v) { return to_hex(v.bytes); }

UaVariant variant_of(UaExtensionObject object)
{
    UaVariant v;
    v.set_extension_object(std::move(object));
    return v;
}

UaVariant double_variant(double d)
{
    UaVariant v;
    v.set_double(d);
    return v;
}

UaVariant string_variant(const char* text)
{
    UaVariant v;
    v.set_string(UaString(text));
    return v;
}

// Each test gets a fresh TypeTable holding the five shared test types. Tests that need other types
// build their own local tables.
class GenericStructureValueTest : public ::testing::Test {
protected:
    // An unset value of the named type, whose nested types resolve through the fixture's table. An
    // unknown name gives a null definition.
    UaGenericStructureValue make(const std::string& type) const
    {
        return UaGenericStructureValue(types_.get(type), types_.resolver());
    }

    // Looks up a stored vector and decodes it into a new value of the given type. A non-Good
    // result fails the test with type/name in the message.
    UaGenericStructureValue decoded(const std::string& type, const std::string& name) const
    {
        UaGenericStructureValue value = make(type);
        EXPECT_EQ(value.set_extension_object(parse_object(structure_vector(type, name).bytes)), OpcUa_Good)
            << type << "/" << name;
        return value;
    }

    // Builds a PointType ExtensionObject through the codec itself. Nested Points and Start values
    // then carry PointType's binary encoding id without hand-written bytes.
    UaExtensionObject point(double x, double y) const
    {
        UaGenericStructureValue p = make("PointType");
        EXPECT_EQ(p.set_field("X", double_variant(x)), OpcUa_Good);
        EXPECT_EQ(p.set_field("Y", double_variant(y)), OpcUa_Good);
        UaExtensionObject object;
        EXPECT_EQ(p.to_extension_object(object), OpcUa_Good);
        return object;
    }

    TypeTable types_;
};

// Round trip for every stored vector: decode into a value of its type, then encode again. The
// bytes must match node-opcua's exactly, including encoding ids and null markers.
TEST_F(GenericStructureValueTest, EveryNodeOpcUaVectorDecodesAndEncodesToTheSameBytes)
{
    for (const auto& v : structure_vectors()) {
        SCOPED_TRACE(v.type + "/" + v.name);
        UaGenericStructureValue value = make(v.type);
        ASSERT_EQ(value.set_extension_object(parse_object(v.bytes)), OpcUa_Good);
        UaExtensionObject out;
        ASSERT_EQ(value.to_extension_object(out), OpcUa_Good);
        EXPECT_EQ(encode_object(out), to_hex(v.bytes));
    }
}

TEST_F(GenericStructureValueTest, DecodedFieldsHoldTheEncodedValues)
{
    const auto route = decoded("RouteType", "two-points");
    UaString name;
    ASSERT_TRUE(route.value("Name").to_string(name));
    EXPECT_EQ(name.to_utf8(), "route");
    // An array of structures is one ExtensionObject per element, each decodable on its own.
    const auto* points = route.value("Points").array_if<OpcUaType_ExtensionObject>();
    ASSERT_NE(points, nullptr);
    ASSERT_EQ(points->size(), 2u);
    UaGenericStructureValue second = make("PointType");
    ASSERT_EQ(second.set_extension_object((*points)[1]), OpcUa_Good);
    EXPECT_EQ(second.value("X"), double_variant(3));
    EXPECT_EQ(second.value("Y"), double_variant(4));
    // PointType's DataType id is 100, so make_definition gave it binary encoding id 101 in
    // namespace 1. Each array element keeps that id.
    EXPECT_EQ((*points)[1].encoding_type_id(), UaNodeId(101, 1));
    ASSERT_NE(route.value("Stamps").array_if<OpcUaType_DateTime>(), nullptr);
    EXPECT_EQ(route.value("Stamps").array_size(), 1);

    const auto optional = decoded("OptionalType", "label-and-tags");
    // Field indexes count all fields in definition order (Id 0, Label 1, Where 2, Tags 3). The
    // non-optional Id reads as set.
    EXPECT_TRUE(optional.is_field_set(0));
    EXPECT_EQ(optional.value("Label"), string_variant("eight"));
    EXPECT_FALSE(optional.is_field_set(2)) << "Where is absent";
    // An absent optional field reads back as an empty variant.
    EXPECT_TRUE(optional.value("Where").is_empty());
    EXPECT_EQ(optional.value("Tags").array_size(), 2);

    const auto choice = decoded("ChoiceType", "where");
    // ChoiceType lists Number, Text, Where, so switch 3 selects Where, the third choice. The
    // "nothing" vector has switch 0 and no choice at all.
    EXPECT_EQ(choice.switch_value(), 3u);
    EXPECT_FALSE(choice.is_field_set(0));
    EXPECT_EQ(decoded("ChoiceType", "nothing").switch_value(), 0u);

    const auto mixed = decoded("MixedType", "values");
    std::int64_t whole = 0;
    ASSERT_TRUE(mixed.value("Long").to_int64(whole));
    EXPECT_EQ(whole, -10);
    // Wait's dataTypeId is replaced in TypeTable, but its builtInType stays Double, and that
    // decides the variant's type.
    EXPECT_EQ(mixed.value("Wait"), double_variant(2.5)) << "Duration travels as Double";
    ASSERT_NE(mixed.value("Any").scalar_if<OpcUaType_UInt16>(), nullptr) << "a Variant field holds the inner value";
    EXPECT_EQ(*mixed.value("Any").scalar_if<OpcUaType_UInt16>(), 77);
    EXPECT_EQ(*mixed.value("Status").scalar_if<OpcUaType_StatusCode>(), OpcUa_BadNodeIdUnknown);
    EXPECT_EQ(mixed.value("Numbers").array_size(), 3);
}

TEST_F(GenericStructureValueTest, ValuesBuiltFieldByFieldEncodeLikeNodeOpcUa)
{
    // Rebuilds the two-points vector field by field. Every field must get the same value as in
    // that vector for the final byte comparison to hold.
    UaGenericStructureValue route = make("RouteType");
    ASSERT_EQ(route.set_field("Name", string_variant("route")), OpcUa_Good);
    UaVariant points;
    points.set_array<OpcUaType_ExtensionObject>({point(1, 2), point(3, 4)});
    ASSERT_EQ(route.set_field("Points", points), OpcUa_Good);
    // The timestamp is decoded from eight raw bytes so that it equals the Stamps element of the
    // vector bit for bit.
    const Bytes stampBytes = {0xe0, 0x34, 0xb0, 0x58, 0x28, 0x3d, 0xda, 0x01};
    UaStack::BinaryReader stampReader(stampBytes);
    UaDateTime stamp;
    ASSERT_TRUE(UaStack::decode(stampReader, stamp));
    UaVariant stamps;
    stamps.set_array<OpcUaType_DateTime>({stamp});
    ASSERT_EQ(route.set_field("Stamps", stamps), OpcUa_Good);
    ASSERT_EQ(route.set_field("Start", variant_of(point(-1, -2))), OpcUa_Good);
    UaExtensionObject out;
    ASSERT_EQ(route.to_extension_object(out), OpcUa_Good);
    EXPECT_EQ(encode_object(out), hex_of(structure_vector("RouteType", "two-points")));

    // Where is left unset. Only Label and Tags get mask bits and bodies, as in label-and-tags.
    UaGenericStructureValue optional = make("OptionalType");
    UaVariant id;
    id.set_uint32(8);
    UaVariant tags;
    tags.set_array<OpcUaType_String>({UaString("a"), UaString("b")});
    ASSERT_EQ(optional.set_field("Id", id), OpcUa_Good);
    ASSERT_EQ(optional.set_field("Label", string_variant("eight")), OpcUa_Good);
    ASSERT_EQ(optional.set_field("Tags", tags), OpcUa_Good);
    ASSERT_EQ(optional.to_extension_object(out), OpcUa_Good);
    EXPECT_EQ(encode_object(out), hex_of(structure_vector("OptionalType", "label-and-tags")));

    // Setting a union choice replaces the one set before.
    UaGenericStructureValue choice = make("ChoiceType");
    ASSERT_EQ(choice.set_field("Number", double_variant(1)), OpcUa_Good);
    ASSERT_EQ(choice.set_field("Text", string_variant("two")), OpcUa_Good);
    // Text replaced Number, so index 0 reads unset. The encoding holds only Text's switch and
    // body.
    EXPECT_FALSE(choice.is_field_set(0));
    ASSERT_EQ(choice.to_extension_object(out), OpcUa_Good);
    EXPECT_EQ(encode_object(out), hex_of(structure_vector("ChoiceType", "text")));
}

// A decoded value is changed in one field, encoded and decoded again. Name and Points must survive
// untouched, and Start must hold the new point.
TEST_F(GenericStructureValueTest, ChangingOneFieldKeepsTheOthers)
{
    UaGenericStructureValue sample = decoded("RouteType", "two-points");
    ASSERT_EQ(sample.set_field("Start", variant_of(point(7, 8))), OpcUa_Good);
    UaExtensionObject out;
    ASSERT_EQ(sample.to_extension_object(out), OpcUa_Good);
    UaGenericStructureValue again = make("RouteType");
    ASSERT_EQ(again.set_extension_object(out), OpcUa_Good);
    EXPECT_EQ(again.value("Name"), string_variant("route"));
    EXPECT_EQ(again.value("Points"), sample.value("Points"));
    UaGenericStructureValue start = make("PointType");
    // Start is a structure field, so its value is an ExtensionObject that a PointType value
    // decodes.
    ASSERT_EQ(start.set_extension_object(*again.value("Start").scalar_if<OpcUaType_ExtensionObject>()), OpcUa_Good);
    EXPECT_EQ(start.value("Y"), double_variant(8));
}

TEST_F(GenericStructureValueTest, UnsetFieldsEncodeAsNullValues)
{
    UaExtensionObject out;
    ASSERT_EQ(make("PointType").to_extension_object(out), OpcUa_Good);
    // An unset PointType is two zero Doubles of 8 bytes each.
    EXPECT_EQ(out.body().to_vector(), Bytes(16, 0));
    ASSERT_EQ(make("RouteType").to_extension_object(out), OpcUa_Good);
    Bytes expected = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    // The trailing 16 zero bytes are the unset Start point, encoded like the null PointType above.
    expected.resize(expected.size() + 16, 0);
    EXPECT_EQ(out.body().to_vector(), expected) << "null name, null arrays, a null point";
    ASSERT_EQ(make("OptionalType").to_extension_object(out), OpcUa_Good);
    // Unset optional fields add neither mask bits nor bytes.
    EXPECT_EQ(out.body().to_vector(), Bytes(8, 0)) << "empty mask, Id 0";
}

TEST_F(GenericStructureValueTest, WrongFieldValuesAreRefused)
{
    // foreign has a 16-byte body but an encoding id no table type uses. shortPoint has PointType's
    // id but one byte fewer than the 16 a point needs.
    UaExtensionObject foreign = UaExtensionObject::from_binary(UaNodeId(999, 1), UaByteString(Bytes(16, 0)));
    UaExtensionObject shortPoint = UaExtensionObject::from_binary(UaNodeId(101, 1), UaByteString(Bytes(15, 0)));
    UaVariant scalarForArray;
    scalarForArray.set_date_time(UaDateTime());
    UaVariant int32Value;
    int32Value.set_int32(1);
    const struct {
        const char* label;
        const char* field;
        UaVariant value;
        UaStatusCode expected;
    } cases[] = {
        {"string into a Double field", "Start", string_variant("x"), OpcUa_BadTypeMismatch},
        {"scalar into an array field", "Stamps", scalarForArray, OpcUa_BadTypeMismatch},
        {"Int32 into a String field", "Name", int32Value, OpcUa_BadTypeMismatch},
        {"structure of another type", "Start", variant_of(foreign), OpcUa_BadTypeMismatch},
        {"structure body too short", "Start", variant_of(shortPoint), OpcUa_BadDecodingError},
        {"no such field", "Missing", double_variant(1), OpcUa_BadNotFound},
        {"empty variant for a string", "Name", UaVariant(), OpcUa_BadTypeMismatch},
    };
    // Each case starts from a freshly decoded route and compares fields() before and after. A
    // refused set_field must leave every field as it was, not half written.
    for (const auto& c : cases) {
        UaGenericStructureValue route = decoded("RouteType", "two-points");
        const auto before = route.fields();
        EXPECT_EQ(route.set_field(c.field, c.value), c.expected) << c.label;
        EXPECT_EQ(route.fields(), before) << c.label;
    }
    // A default-constructed value has no definition, so even a set by field index is refused.
    EXPECT_EQ(UaGenericStructureValue().set_field(0, double_variant(1)), OpcUa_BadStructureMissing);
}

TEST_F(GenericStructureValueTest, MalformedBodiesAreRefusedAndChangeNothing)
{
    const Bytes point = structure_vector("PointType", "plain").bytes;
    // Strips the ExtensionObject header from a stored vector, leaving only the body bytes.
    const auto body = [](const Bytes& object) { return parse_object(object).body().to_vector(); };
    // Wraps a body under encoding id i=<id> in namespace 1, the way make_definition assigns ids.
    const auto withBody = [](std::uint32_t id, Bytes b) {
        return UaExtensionObject::from_binary(UaNodeId(id, 1), UaByteString(std::move(b)));
    };
    // One byte added to, then one removed from, the 16-byte point body.
    Bytes trailing = body(point);
    trailing.push_back(0);
    Bytes truncated = body(point);
    truncated.pop_back();
    // ChoiceType defines three choices, so this switch value lies past all of them.
    const Bytes badSwitch = {0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes hugeArray = {0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x7f};
    const struct {
        const char* label;
        const char* type;
        UaExtensionObject object;
        UaStatusCode expected;
    } cases[] = {
        {"trailing byte", "PointType", withBody(101, trailing), OpcUa_BadDecodingError},
        {"truncated", "PointType", withBody(101, truncated), OpcUa_BadDecodingError},
        {"union switch past the last choice", "ChoiceType", withBody(131, badSwitch), OpcUa_BadDecodingError},
        {"array longer than the body", "RouteType", withBody(111, hugeArray), OpcUa_BadDecodingError},
        {"another type's encoding id", "PointType", withBody(111, body(point)), OpcUa_BadTypeMismatch},
        {"XML body", "PointType", UaExtensionObject::from_xml(UaNodeId(101, 1), UaByteString(Bytes{'<', '/', '>'})),
         OpcUa_BadDataEncodingUnsupported},
    };
    // Encoding id 111 is RouteType's (110 + 1), so a PointType value must refuse it even though
    // the body has the right size.
    for (const auto& c : cases) {
        // PointType cases start from a decoded point, so a failed decode must keep its real
        // values. The other types start unset.
        UaGenericStructureValue value = decoded("PointType", "plain");
        if (std::string(c.type) != "PointType") {
            value = make(c.type);
        }
        const auto before = value.fields();
        EXPECT_EQ(value.set_extension_object(c.object), c.expected) << c.label;
        EXPECT_EQ(value.fields(), before) << c.label;
    }
}

TEST_F(GenericStructureValueTest, DamagedVectorsNeverDecodeToGarbageOrCrash)
{
    // Every byte of every body overwritten by values that make lengths and switches large or
    // negative, and every body cut short: each decode either fails cleanly or yields a value
    // that encodes again.
    for (const auto& v : structure_vectors()) {
        const UaExtensionObject original = parse_object(v.bytes);
        const Bytes body = original.body().to_vector();
        // Only a Good decode is followed up: the value it produced must encode again without
        // error.
        const auto attempt = [&](Bytes damaged) {
            UaGenericStructureValue value = make(v.type);
            const auto object = UaExtensionObject::from_binary(original.encoding_type_id(), UaByteString(damaged));
            if (value.set_extension_object(object) == OpcUa_Good) {
                UaExtensionObject out;
                EXPECT_EQ(value.to_extension_object(out), OpcUa_Good) << v.type << "/" << v.name;
            }
        };
        for (std::size_t i = 0; i < body.size(); ++i) {
            for (const std::uint8_t b : {0xff, 0x7f, 0x80, 0x03}) {
                Bytes damaged = body;
                damaged[i] = b;
                attempt(damaged);
            }
            // A prefix of length i, so every truncation from the empty body up to one byte short
            // is tried.
            attempt(Bytes(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(i)));
        }
    }
}

TEST_F(GenericStructureValueTest, UnresolvedFieldTypesAreReportedNotGuessed)
{
    // Inner refers to DataType 555, which the local table never defines, so the resolver returns
    // null for it.
    UaStructureField unknown = structure_field("Inner", UaNodeId(555, 1));
    TypeTable local;
    local.add(make_definition("Outer", 500, StructureType::Structure, {builtin_field("A", OpcUaType_Int32), unknown}));
    UaStructureField unresolved = builtin_field("B", OpcUaType_Null);
    // Opaque's only field is marked Unresolved outright, with no DataType left to look up.
    unresolved.encoding = UaFieldEncoding::Unresolved;
    local.add(make_definition("Opaque", 510, StructureType::Structure, {unresolved}));
    for (const char* type : {"Outer", "Opaque"}) {
        UaGenericStructureValue value(local.get(type), local.resolver());
        UaExtensionObject out;
        // Both types must fail with BadDataTypeIdUnknown, in both directions, instead of using
        // some guessed layout.
        EXPECT_EQ(value.to_extension_object(out), OpcUa_BadDataTypeIdUnknown) << type;
        const auto id = local.get(type)->binaryEncodingId;
        EXPECT_EQ(value.set_extension_object(UaExtensionObject::from_binary(id, UaByteString(Bytes(8, 0)))),
                  OpcUa_BadDataTypeIdUnknown)
            << type;
    }
}

TEST_F(GenericStructureValueTest, NestingIsBoundedBothWays)
{
    // Node {Next: Node (optional)}: a chain of ten set masks nests ten bodies.
    TypeTable local;
    local.add(make_definition("Node", 600, StructureType::StructureWithOptionalFields,
                              {structure_field("Next", UaNodeId(600, 1), false, true)}));
    Bytes chain;
    for (int i = 0; i < 10; ++i) {
        chain.insert(chain.end(), {1, 0, 0, 0});
    }
    // The final zero mask ends the chain: its Next is absent.
    chain.insert(chain.end(), {0, 0, 0, 0});
    // 601 is Node's binary encoding id (600 + 1).
    const auto object = UaExtensionObject::from_binary(UaNodeId(601, 1), UaByteString(chain));
    UaStack::DecodeLimits tight;
    tight.maxNestingDepth = 8;
    // The third constructor argument sets decode limits. A depth of 8 is below what the ten nested
    // bodies need.
    UaGenericStructureValue shallow(local.get("Node"), local.resolver(), tight);
    EXPECT_EQ(shallow.set_extension_object(object), OpcUa_BadDecodingError);
    UaGenericStructureValue deep(local.get("Node"), local.resolver());
    // Default limits accept the same chain.
    EXPECT_EQ(deep.set_extension_object(object), OpcUa_Good);

    // Loop {Self: Loop} can never be written out: its null value nests without end.
    local.add(make_definition("Loop", 610, StructureType::Structure, {structure_field("Self", UaNodeId(610, 1))}));
    UaExtensionObject out;
    EXPECT_EQ(UaGenericStructureValue(local.get("Loop"), local.resolver()).to_extension_object(out),
              OpcUa_BadEncodingLimitsExceeded);
}

} // namespace generic_structure_value_test

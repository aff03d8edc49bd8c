// The data-type dictionary against the node-opcua peer: the custom types from attribute 23 and
// from the legacy Opc.Binary dictionary alone, values decoded identically under both, a nested
// member written and read back, the kinds of standard types, and concurrent first use.
#include "uaclient/client/SessionNodeReader.h"
#include "uaclient/client/UaSession.h"
#include "uaclient/codec/ExtensionObjectCodec.h"
#include "uaclient/dictionary/UaDataTypeDictionary.h"
#include "uaclient/dictionary/UaGenericStructureValue.h"

#include "tests/uaclient/client/PeerProcess.h"

#include <gtest/gtest.h>

#include <thread>

namespace data_type_dictionary_peer_test {

using UaClientSdk::UaSession;
using UaTest::PeerProcess;
using Source = UaDataTypeDictionary::Source;

// This builds the peer's string node ids in namespace 1. For example, demo("Structures.Sample")
// gives "Demo.Structures.Sample".
UaNodeId demo(const std::string& path) { return UaNodeId(UaString("Demo." + path), 1); }

// The whole suite shares one peer process and one connected session, held in static raw pointers.
// Setup failures are stored in startError_ instead of aborting, so every test's SetUp reports
// them.
class DataTypeDictionaryPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        peer_ = new PeerProcess();
        startError_ = peer_->start();
        // An early return leaves session_ null. SetUp then fails on startError_ before any test
        // can dereference it.
        if (!startError_.empty()) {
            return;
        }
        // The session is held through a shared_ptr because the session node reader and
        // dataTypeDictionary() need shared ownership (see the last test).
        session_ = new std::shared_ptr<UaSession>(std::make_shared<UaSession>());
        UaClientSdk::SessionConnectInfo info;
        info.sApplicationName = "ZuvoDictionaryTest";
        info.sApplicationUri = "urn:localhost:Zuvo:ZuvoDictionaryTest";
        info.nConnectTimeout = 10000;
        const UaStatus status =
            (*session_)->connect(UaString(peer_->url()), info, UaClientSdk::SessionSecurityInfo(), nullptr);
        if (status.isNotGood()) {
            startError_ = "connect failed: " + std::to_string(status.statusCode());
            return;
        }
        // The index of the custom types' namespace.
        UaDataValue array = read(UaNodeId(2255), UaStack::AttributeId_Value);
        // If the read fails, read() returns an empty value and typesNs_ stays 0, which SetUp
        // reports. If the URI appears more than once, the last index wins.
        if (const auto* uris = array.value.array_if<OpcUaType_String>()) {
            for (std::size_t i = 0; i < uris->size(); ++i) {
                if ((*uris)[i].to_utf8() == "urn:zuvo:test-peer:types") {
                    typesNs_ = static_cast<std::uint16_t>(i);
                }
            }
        }
    }
    static void TearDownTestSuite()
    {
        // The session is released before the peer process it is connected to is stopped.
        delete session_;
        session_ = nullptr;
        delete peer_;
        peer_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(peer_ && startError_.empty()) << startError_;
        // Index 0 is the standard namespace, so a 0 here can only mean the URI was not found.
        ASSERT_NE(typesNs_, 0) << "types namespace not found";
    }

    // This reads one attribute of one node. A failed service call or an unexpected number of
    // results yields a default UaDataValue, which callers detect through their null checks on the
    // variant.
    static UaDataValue read(const UaNodeId& node, std::uint32_t attribute)
    {
        UaClientSdk::ServiceSettings settings;
        UaDataValues values;
        UaDiagnosticInfos diagnostics;
        const UaStatus status = (*session_)->read(settings, 0, UaStack::TimestampsToReturn::Neither,
                                                  {{node, attribute}}, values, diagnostics);
        return status.isGood() && values.size() == 1 ? values[0] : UaDataValue{};
    }

    static UaDataTypeDictionary make_dictionary(Source source)
    {
        // Each call constructs a new dictionary over a new reader on the shared session.
        return UaDataTypeDictionary(std::make_shared<UaStack::SessionNodeReader>(*session_), source);
    }

    // These are numeric ids in the custom namespace. As the tests below show, 3020 is SampleType
    // with binary encoding 3021, 3010 is PointType, and 3001 and 3003 are the two enumerations.
    static UaNodeId type(std::uint32_t id) { return UaNodeId(id, typesNs_); }
    static UaNodeId sample_type() { return type(3020); }

    static PeerProcess* peer_;
    static std::shared_ptr<UaSession>* session_;
    static std::string startError_;
    static std::uint16_t typesNs_;
};

PeerProcess* DataTypeDictionaryPeer::peer_ = nullptr;
std::shared_ptr<UaSession>* DataTypeDictionaryPeer::session_ = nullptr;
std::string DataTypeDictionaryPeer::startError_;
std::uint16_t DataTypeDictionaryPeer::typesNs_ = 0;

// This describes one expected SampleType field. The expected valueRank is derived from isArray
// rather than stored.
struct ExpectedField {
    const char* name;
    OpcUa_BuiltInType builtInType;
    UaFieldEncoding encoding;
    bool isArray;
};

// The nested PointType field travels as an ExtensionObject. Both enumerations are expected on the
// wire as Int32, with the Enumeration encoding.
const ExpectedField sampleFields[] = {
    {"Name", OpcUaType_String, UaFieldEncoding::BuiltIn, false},
    {"Position", OpcUaType_ExtensionObject, UaFieldEncoding::Structure, false},
    {"Values", OpcUaType_Double, UaFieldEncoding::BuiltIn, true},
    {"Color", OpcUaType_Int32, UaFieldEncoding::Enumeration, false},
    {"Mode", OpcUaType_Int32, UaFieldEncoding::Enumeration, false},
};

TEST_F(DataTypeDictionaryPeer, SampleTypeIsDescribedAlikeByBothSources)
{
    // Both sources must produce the same definition, down to the node ids and the per-field
    // encoding.
    for (const Source source : {Source::DataTypeDefinitionOnly, Source::LegacyDictionaryOnly}) {
        SCOPED_TRACE(source == Source::DataTypeDefinitionOnly ? "attribute 23" : "legacy dictionary");
        UaDataTypeDictionary dictionary = make_dictionary(source);
        EXPECT_EQ(dictionary.definition_kind(sample_type()), UaDefinitionKind::Structure);
        const UaStructureDefinition sample = dictionary.structure_definition(sample_type());
        EXPECT_EQ(sample.name, "SampleType");
        EXPECT_EQ(sample.dataTypeId, sample_type());
        EXPECT_EQ(sample.binaryEncodingId, type(3021));
        EXPECT_EQ(sample.structureType, UaStack::StructureType::Structure);
        ASSERT_EQ(sample.fields.size(), std::size(sampleFields));
        for (std::size_t i = 0; i < sample.fields.size(); ++i) {
            const auto& field = sample.fields[i];
            EXPECT_EQ(field.name, sampleFields[i].name);
            EXPECT_EQ(field.builtInType, sampleFields[i].builtInType) << field.name;
            EXPECT_EQ(field.encoding, sampleFields[i].encoding) << field.name;
            EXPECT_EQ(field.isArray, sampleFields[i].isArray) << field.name;
            // Arrays must report valueRank 1 and scalars -1.
            EXPECT_EQ(field.valueRank, sampleFields[i].isArray ? 1 : -1) << field.name;
        }
        EXPECT_EQ(sample.fields[1].dataTypeId, type(3010));
        const UaStructureDefinition point = dictionary.structure_definition(type(3010));
        EXPECT_EQ(point.name, "PointType");
        ASSERT_EQ(point.fields.size(), 2u);
        EXPECT_EQ(point.fields[0].dataTypeId, UaNodeId(OpcUaType_Double));
        // Asking for an enumeration as a structure yields an empty definition, not a partially
        // filled one.
        EXPECT_EQ(dictionary.structure_definition(type(3001)).is_empty(), true) << "an enumeration";
    }
    // The legacy dictionary names no DataType for its enumerations: the field carries the values.
    UaDataTypeDictionary legacy = make_dictionary(Source::LegacyDictionaryOnly);
    // Field 3 is Color. From the legacy source its values are embedded in the field.
    const auto color = legacy.structure_definition(sample_type()).fields[3];
    ASSERT_TRUE(color.enumDefinition.has_value());
    EXPECT_EQ(color.enumDefinition->name, "ColorEnum");
    // There are three values, with Blue at index 2.
    ASSERT_EQ(color.enumDefinition->values.size(), 3u);
    EXPECT_EQ(color.enumDefinition->values[2].name, "Blue");
    UaDataTypeDictionary modern = make_dictionary(Source::DataTypeDefinitionOnly);
    // The attribute-23 source instead points the field at the enumeration's DataType node.
    EXPECT_EQ(modern.structure_definition(sample_type()).fields[3].dataTypeId, type(3001));
}

// A scalar and a two-element array of SampleType are decoded under each source. Each decode must
// re-encode to the peer's bytes, and the field sets from the two sources must match.
TEST_F(DataTypeDictionaryPeer, PeerValuesDecodeIdenticallyUnderBothSources)
{
    const UaDataValue sample = read(demo("Structures.Sample"), UaStack::AttributeId_Value);
    const UaDataValue array = read(demo("Structures.SampleArray"), UaStack::AttributeId_Value);
    const auto* object = sample.value.scalar_if<OpcUaType_ExtensionObject>();
    const auto* objects = array.value.array_if<OpcUaType_ExtensionObject>();
    ASSERT_NE(object, nullptr);
    ASSERT_NE(objects, nullptr);
    ASSERT_EQ(objects->size(), 2u);

    std::vector<UaStack::StructureFieldValues> decoded;
    for (const Source source : {Source::DataTypeDefinitionOnly, Source::LegacyDictionaryOnly}) {
        UaDataTypeDictionary dictionary = make_dictionary(source);
        UaGenericStructureValue value(dictionary.find_structure_definition(sample_type()), dictionary.resolver());
        ASSERT_EQ(value.set_extension_object(*object), OpcUa_Good);
        UaExtensionObject again;
        ASSERT_EQ(value.to_extension_object(again), OpcUa_Good);
        EXPECT_EQ(again, *object) << "encodes back to the peer's bytes";
        decoded.push_back(value.fields());

        // Position is itself an ExtensionObject, so reaching X needs a second value built on
        // PointType's definition.
        UaGenericStructureValue position(dictionary.find_structure_definition(type(3010)), dictionary.resolver());
        ASSERT_EQ(position.set_extension_object(*value.value("Position").scalar_if<OpcUaType_ExtensionObject>()),
                  OpcUa_Good);
        double x = 0;
        ASSERT_TRUE(position.value("X").to_double(x));
        EXPECT_EQ(x, 1);
        std::int64_t mode = 0;
        ASSERT_TRUE(value.value("Mode").to_int64(mode));
        EXPECT_EQ(mode, 5);
        // Loading the second array element into the same value replaces the first element's
        // fields, so Name reads "b".
        ASSERT_EQ(value.set_extension_object((*objects)[1]), OpcUa_Good);
        UaString name;
        ASSERT_TRUE(value.value("Name").to_string(name));
        EXPECT_EQ(name.to_utf8(), "b");
    }
    // Index 0 holds the attribute-23 fields and index 1 the legacy fields, in the loop's source
    // order.
    EXPECT_EQ(decoded[0], decoded[1]);
}

// This changes Y inside Position, re-encodes both levels, writes the result to the peer, reads it
// back, and finally restores the original value.
TEST_F(DataTypeDictionaryPeer, NestedMemberWrittenReadsBack)
{
    UaDataTypeDictionary dictionary = make_dictionary(Source::DataTypeDefinitionFirst);
    const UaNodeId node = demo("Structures.Sample");
    const UaDataValue before = read(node, UaStack::AttributeId_Value);
    ASSERT_NE(before.value.scalar_if<OpcUaType_ExtensionObject>(), nullptr);
    UaGenericStructureValue sample(dictionary.find_structure_definition(sample_type()), dictionary.resolver());
    ASSERT_EQ(sample.set_extension_object(*before.value.scalar_if<OpcUaType_ExtensionObject>()), OpcUa_Good);
    UaGenericStructureValue position(dictionary.find_structure_definition(type(3010)), dictionary.resolver());
    ASSERT_EQ(position.set_extension_object(*sample.value("Position").scalar_if<OpcUaType_ExtensionObject>()),
              OpcUa_Good);
    UaVariant y;
    y.set_double(-42.5);
    ASSERT_EQ(position.set_field("Y", y), OpcUa_Good);
    UaExtensionObject nested;
    ASSERT_EQ(position.to_extension_object(nested), OpcUa_Good);
    UaVariant nestedValue;
    nestedValue.set_extension_object(nested);
    // Changing position does not affect sample until its re-encoded object is set back as the
    // Position field.
    ASSERT_EQ(sample.set_field("Position", nestedValue), OpcUa_Good);

    UaStack::WriteValue write;
    write.nodeId = node;
    // nested is reused as the output for the outer encoding that gets written.
    ASSERT_EQ(sample.to_extension_object(nested), OpcUa_Good);
    write.value.value.set_extension_object(nested);
    UaClientSdk::ServiceSettings settings;
    UaStatusCodeArray results;
    UaDiagnosticInfos diagnostics;
    ASSERT_TRUE((*session_)->write(settings, {write}, results, diagnostics).isGood());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], OpcUa_Good);

    const UaDataValue after = read(node, UaStack::AttributeId_Value);
    UaGenericStructureValue readBack(dictionary.find_structure_definition(sample_type()), dictionary.resolver());
    ASSERT_EQ(readBack.set_extension_object(*after.value.scalar_if<OpcUaType_ExtensionObject>()), OpcUa_Good);
    EXPECT_EQ(readBack.fields(), sample.fields());
    // A default value of the same definition must differ from the read-back value, so the equality
    // above cannot come from both sides being empty.
    EXPECT_NE(readBack.fields(), UaGenericStructureValue(sample.definition_ptr()).fields());

    write.value = before; // leave the peer as it was for other tests
    // Only the service status of the restore is checked, not the per-node result.
    ASSERT_TRUE((*session_)->write(settings, {write}, results, diagnostics).isGood());
}

TEST_F(DataTypeDictionaryPeer, KindsOfStandardAndCustomTypes)
{
    UaDataTypeDictionary dictionary = make_dictionary(Source::DataTypeDefinitionFirst);
    const struct {
        const char* label;
        UaNodeId type;
        UaDefinitionKind kind;
        OpcUa_BuiltInType builtIn;
    } cases[] = {
        {"Double", UaNodeId(11), UaDefinitionKind::None, OpcUaType_Double},
        {"Duration (one step below Double)", UaNodeId(290), UaDefinitionKind::None, OpcUaType_Double},
        {"UtcTime", UaNodeId(294), UaDefinitionKind::None, OpcUaType_DateTime},
        {"ImageBMP (two steps below ByteString)", UaNodeId(2000), UaDefinitionKind::None, OpcUaType_ByteString},
        {"AccessLevelExType (option set)", UaNodeId(15406), UaDefinitionKind::OptionSet, OpcUaType_UInt32},
        {"Argument", UaNodeId(296), UaDefinitionKind::Structure, OpcUaType_ExtensionObject},
        {"ColorEnum (EnumStrings)", type(3001), UaDefinitionKind::Enumeration, OpcUaType_Int32},
        {"ModeEnum (EnumValues)", type(3003), UaDefinitionKind::Enumeration, OpcUaType_Int32},
        {"PointType", type(3010), UaDefinitionKind::Structure, OpcUaType_ExtensionObject},
        {"Structure itself", UaNodeId(22), UaDefinitionKind::None, OpcUaType_ExtensionObject},
        {"unknown node", UaNodeId(UaString("NoSuchType"), 1), UaDefinitionKind::None, OpcUaType_Null},
    };
    // Subtypes resolve to their built-in type through one or two steps. Structure itself has no
    // definition of its own, and an unknown node gives Null.
    for (const auto& c : cases) {
        EXPECT_EQ(dictionary.definition_kind(c.type), c.kind) << c.label;
        EXPECT_EQ(dictionary.builtin_type(c.type), c.builtIn) << c.label;
    }
    const UaEnumDefinition mode = dictionary.enum_definition(type(3003));
    EXPECT_EQ(mode.name, "ModeEnum");
    ASSERT_EQ(mode.values.size(), 3u);
    // The values come from EnumValues, so 5 is not its index: Manual is the second entry.
    EXPECT_EQ(mode.values[1].value, 5);
    EXPECT_EQ(mode.values[1].name, "Manual");
    const UaOptionSetDefinition access = dictionary.option_set_definition(UaNodeId(15406));
    EXPECT_EQ(access.name, "AccessLevelExType");
    ASSERT_FALSE(access.bits.empty());
    EXPECT_EQ(access.bits[0].bit, 0u);
    EXPECT_EQ(access.bits[0].name, "CurrentRead");

    // A standard structure the codec already knows, taken apart by its definition from the peer.
    UaStack::Argument argument;
    argument.name = UaString("speed");
    argument.dataType = UaNodeId(OpcUaType_Double);
    argument.valueRank = 1;
    argument.arrayDimensions = {3};
    argument.description = UaLocalizedText(UaString("en"), UaString("rpm"));
    // The codec already encodes Argument natively. Decoding it with the peer's definition and
    // decoding the result back must give the same Argument, so both layouts agree.
    UaGenericStructureValue generic(dictionary.find_structure_definition(UaNodeId(296)), dictionary.resolver());
    ASSERT_EQ(generic.set_extension_object(UaStack::make_extension_object(argument)), OpcUa_Good);
    EXPECT_EQ(*generic.value("DataType").scalar_if<OpcUaType_NodeId>(), UaNodeId(OpcUaType_Double));
    ASSERT_NE(generic.value("ArrayDimensions").array_if<OpcUaType_UInt32>(), nullptr);
    // ArrayDimensions decodes as a UInt32 array holding the single 3.
    EXPECT_EQ(*generic.value("ArrayDimensions").array_if<OpcUaType_UInt32>(), std::vector<std::uint32_t>{3});
    UaExtensionObject encoded;
    ASSERT_EQ(generic.to_extension_object(encoded), OpcUa_Good);
    UaStack::Argument back;
    ASSERT_TRUE(UaStack::extension_object_to(encoded, back));
    EXPECT_EQ(back, argument);
}

TEST_F(DataTypeDictionaryPeer, ServiceFailuresAreNotRemembered)
{
    auto session = std::make_shared<UaSession>();
    // The dictionary is built on a session that is not connected yet, with the default source.
    UaDataTypeDictionary dictionary(std::make_shared<UaStack::SessionNodeReader>(session));
    EXPECT_EQ(dictionary.definition_kind(sample_type()), UaDefinitionKind::None) << "not connected yet";
    UaClientSdk::SessionConnectInfo info;
    info.sApplicationName = "ZuvoDictionaryTest";
    info.sApplicationUri = "urn:localhost:Zuvo:ZuvoDictionaryTest";
    ASSERT_TRUE(session->connect(UaString(peer_->url()), info, UaClientSdk::SessionSecurityInfo(), nullptr).isGood());
    // The failed lookup before connecting was not cached, so the same query succeeds once
    // connected.
    EXPECT_EQ(dictionary.definition_kind(sample_type()), UaDefinitionKind::Structure);
    const auto resolve = dictionary.resolver();
    session.reset(); // the reader holds the session weakly: the dictionary outlives it safely
    // With the session gone, a type that was never loaded cannot be fetched and yields None.
    EXPECT_EQ(dictionary.definition_kind(UaNodeId(15406)), UaDefinitionKind::None) << "not loaded before";
    // PointType was loaded as part of SampleType, so the resolver still answers it without the
    // session.
    EXPECT_NE(resolve(type(3010)), nullptr) << "loaded with SampleType";
}

// Six threads make their first request to one fresh dictionary at the same time, and each result
// must equal the one from a separate dictionary.
TEST_F(DataTypeDictionaryPeer, ConcurrentFirstUseGivesOneAnswer)
{
    UaDataTypeDictionary reference = make_dictionary(Source::DataTypeDefinitionFirst);
    const UaStructureDefinition expected = reference.structure_definition(sample_type());
    ASSERT_FALSE(expected.is_empty());
    UaDataTypeDictionary shared = make_dictionary(Source::DataTypeDefinitionFirst);
    std::vector<UaStructureDefinition> seen(6);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // Even-numbered threads first ask about PointType, so different threads reach the
        // SampleType load in a different order. Each thread writes only its own slot of seen.
        threads.emplace_back([&, i] {
            if (i % 2 == 0) {
                (void)shared.definition_kind(type(3010));
            }
            seen[i] = shared.structure_definition(sample_type());
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (const auto& definition : seen) {
        EXPECT_EQ(definition, expected);
    }
}

TEST_F(DataTypeDictionaryPeer, SessionOwnsOneDictionary)
{
    const auto dictionary = (*session_)->dataTypeDictionary();
    ASSERT_NE(dictionary, nullptr);
    // Repeated calls return the same dictionary pointer.
    EXPECT_EQ(dictionary, (*session_)->dataTypeDictionary()) << "created once per session";
    EXPECT_EQ(dictionary->definition_kind(sample_type()), UaDefinitionKind::Structure);
    UaSession unshared;
    // A session not owned by a shared_ptr cannot be held weakly by a reader, so it offers no
    // dictionary.
    EXPECT_EQ(unshared.dataTypeDictionary(), nullptr) << "needs shared ownership to read weakly";
}

} // namespace data_type_dictionary_peer_test

// Decoding of values and service messages encoded by node-opcua, byte-exact re-encoding, and the
// decoder's behaviour on every truncation and on corrupted bytes of those vectors.
#include "VectorFile.h"

#include <gtest/gtest.h>

namespace node_opc_ua_vector_test {

using namespace UaStack;
using namespace UaCodecTest;

const Vector& find_vector(const std::string& kind, const std::string& name)
{
    for (const Vector& v : node_opcua_vectors()) {
        if (v.kind == kind && v.name == name) {
            return v;
        }
    }
    static const Vector missing;
    ADD_FAILURE() << "vector " << kind << "/" << name << " missing";
    return missing;
}

template <typename T>
T decode_value(const std::string& kind, const std::string& name)
{
    const Vector& v = find_vector(kind, name);
    BinaryReader reader(v.bytes);
    T value{};
    EXPECT_TRUE(decode(reader, value)) << v.label();
    return value;
}

template <KnownStructure T>
T decode_message(const std::string& kind)
{
    T value{};
    EXPECT_EQ(decode_response(find_vector(kind, "message").bytes, value), OpcUa_Good) << kind;
    return value;
}

TEST(NodeOpcUaVectors, EveryVectorDecodesCompletelyAndReencodesByteForByte)
{
    for (const Vector& v : node_opcua_vectors()) {
        SCOPED_TRACE(v.label());
        const RoundTrip result = round_trip(v.kind, v.bytes);
        ASSERT_EQ(result.status, OpcUa_Good);
        EXPECT_EQ(result.consumed, v.bytes.size());
        EXPECT_EQ(result.reencoded, v.bytes);
    }
}

TEST(NodeOpcUaVectors, ScalarsDecodeToTheValuesNodeOpcUaEncoded)
{
    EXPECT_TRUE(decode_value<UaVariant>("Variant", "empty").is_empty());
    EXPECT_EQ(*decode_value<UaVariant>("Variant", "double").scalar_if<OpcUaType_Double>(), 3.14159);
    EXPECT_EQ(*decode_value<UaVariant>("Variant", "int64").scalar_if<OpcUaType_Int64>(),
              static_cast<std::int64_t>(0xFFFFFFFE12345678ull));
    EXPECT_EQ(*decode_value<UaVariant>("Variant", "uint64").scalar_if<OpcUaType_UInt64>(), 0x8000000000000001ull);
    EXPECT_EQ(decode_value<UaVariant>("Variant", "string").scalar_if<OpcUaType_String>()->to_utf8(),
              "Gr\xC3\xBC\xC3\x9F"
              "e, Welt");
    EXPECT_TRUE(decode_value<UaVariant>("Variant", "string-null").scalar_if<OpcUaType_String>()->is_null());
    EXPECT_FALSE(decode_value<UaVariant>("Variant", "string-empty").scalar_if<OpcUaType_String>()->is_null());
    EXPECT_EQ(decode_value<UaVariant>("Variant", "datetime").scalar_if<OpcUaType_DateTime>()->to_unix_milliseconds(),
              1715934615123);
    EXPECT_EQ(decode_value<UaVariant>("Variant", "guid").scalar_if<OpcUaType_Guid>()->to_string(),
              "72962B91-FA75-4AE6-8D28-B404DC7DAF63");
    EXPECT_EQ(decode_value<UaVariant>("Variant", "nodeid-string").scalar_if<OpcUaType_NodeId>()->to_string(),
              "ns=2;s=Demo.Static::Int[0]");
    EXPECT_EQ(decode_value<UaVariant>("Variant", "nodeid-opaque").scalar_if<OpcUaType_NodeId>()->to_string(),
              "ns=3;b=b3BhcXVl");
    const UaVariant expanded = decode_value<UaVariant>("Variant", "expandednodeid");
    EXPECT_EQ(expanded.scalar_if<OpcUaType_ExpandedNodeId>()->to_string(), "svr=2;nsu=urn:zuvo:test;s=x");
    EXPECT_EQ(*decode_value<UaVariant>("Variant", "statuscode").scalar_if<OpcUaType_StatusCode>(),
              OpcUa_BadNodeIdUnknown);
    const UaVariant text = decode_value<UaVariant>("Variant", "localizedtext");
    EXPECT_EQ(text.scalar_if<OpcUaType_LocalizedText>()->locale().to_utf8(), "de-DE");
    EXPECT_EQ(decode_value<UaVariant>("Variant", "xmlelement").type(), OpcUaType_XmlElement);
}

TEST(NodeOpcUaVectors, ArraysAndMatricesKeepTheirShape)
{
    const UaVariant strings = decode_value<UaVariant>("Variant", "array-string");
    ASSERT_TRUE(strings.is_array());
    ASSERT_EQ(strings.array_size(), 4);
    EXPECT_TRUE(strings.array_if<OpcUaType_String>()->at(2).is_null());
    EXPECT_EQ(strings.element(3).scalar_if<OpcUaType_String>()->to_utf8(), "\xC3\xA4\xC3\xB6");

    const UaVariant empty = decode_value<UaVariant>("Variant", "array-empty");
    EXPECT_TRUE(empty.is_array());
    EXPECT_EQ(empty.array_size(), 0);
    EXPECT_EQ(empty.type(), OpcUaType_Int32);

    const UaVariant matrix = decode_value<UaVariant>("Variant", "matrix-int32");
    EXPECT_TRUE(matrix.is_matrix());
    EXPECT_FALSE(matrix.is_array());
    EXPECT_EQ(matrix.array_dimensions(), (std::vector<std::int32_t>{2, 3}));
    EXPECT_EQ(*matrix.array_if<OpcUaType_Int32>(), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));

    const UaVariant variants = decode_value<UaVariant>("Variant", "array-variant");
    ASSERT_EQ(variants.array_size(), 2);
    EXPECT_EQ(*variants.array_if<OpcUaType_Variant>()->at(1).scalar_if<OpcUaType_String>(), UaString("two"));
}

TEST(NodeOpcUaVectors, DataValueAndDiagnosticInfoKeepEveryOptionalField)
{
    const UaDataValue all = decode_value<UaDataValue>("DataValue", "all-fields");
    EXPECT_EQ(all.statusCode, OpcUa_UncertainLastUsableValue);
    EXPECT_EQ(all.sourceTimestamp.to_unix_milliseconds(), 1715934615123);
    EXPECT_EQ(all.sourcePicoseconds, 123); // node-opcua writes picoseconds in units of 10 ps
    EXPECT_EQ(all.serverPicoseconds, 456);
    EXPECT_EQ(all.value.scalar_if<OpcUaType_String>()->to_utf8(), "x");
    EXPECT_TRUE(decode_value<UaDataValue>("DataValue", "empty").value.is_empty());

    const UaDiagnosticInfo info = decode_value<UaDiagnosticInfo>("DiagnosticInfo", "all-fields");
    EXPECT_EQ(info.symbolicId, 1);
    EXPECT_EQ(info.namespaceUri, 2);
    EXPECT_EQ(info.locale, 3);
    EXPECT_EQ(info.localizedText, 4);
    EXPECT_EQ(info.innerStatusCode, OpcUa_BadInternalError);
    ASSERT_TRUE(info.innerDiagnosticInfo.has_value());
    ASSERT_TRUE(info.innerDiagnosticInfo->get().innerDiagnosticInfo.has_value());
    EXPECT_EQ(info.innerDiagnosticInfo->get().innerDiagnosticInfo->get().additionalInfo, UaString("deep"));
}

TEST(NodeOpcUaVectors, KnownExtensionObjectsAreDecodedAndUnknownOnesKeepTheirBody)
{
    const UaVariant argumentValue = decode_value<UaVariant>("Variant", "extensionobject-argument");
    EXPECT_EQ(argumentValue.data_type(), UaNodeId(OpcUaId_Argument));
    Argument argument;
    ASSERT_TRUE(extension_object_to(*argumentValue.scalar_if<OpcUaType_ExtensionObject>(), argument));
    EXPECT_EQ(argument.name, UaString("speed"));
    EXPECT_EQ(argument.dataType, UaNodeId(11));
    EXPECT_EQ(argument.arrayDimensions, (std::vector<std::uint32_t>{3}));

    StructureDefinition definition;
    ASSERT_TRUE(
        extension_object_to(decode_value<UaExtensionObject>("ExtensionObject", "structuredefinition"), definition));
    ASSERT_EQ(definition.fields.size(), 2u);
    EXPECT_EQ(definition.fields[1].name, UaString("b"));
    EXPECT_EQ(definition.fields[1].valueRank, 1);
    EXPECT_EQ(definition.defaultEncodingId.to_string(), "ns=2;i=5001");

    EnumDefinition enumeration;
    ASSERT_TRUE(extension_object_to(decode_value<UaExtensionObject>("ExtensionObject", "enumdefinition"), enumeration));
    ASSERT_EQ(enumeration.fields.size(), 2u);
    EXPECT_EQ(enumeration.fields[1].value, 5);

    const UaExtensionObject unknown = decode_value<UaExtensionObject>("ExtensionObject", "unknown-binary-body");
    EXPECT_FALSE(unknown.is_decoded());
    EXPECT_TRUE(unknown.data_type_id().is_null());
    EXPECT_EQ(unknown.encoding_type_id().to_string(), "ns=2;i=5001");
    EXPECT_EQ(unknown.body().to_vector(), (Bytes{0xAA, 0xBB, 0xCC}));
    EXPECT_TRUE(decode_value<UaExtensionObject>("ExtensionObject", "null").is_empty());
}

TEST(NodeOpcUaVectors, ServiceMessagesCarryTheirFields)
{
    const ReadRequest read = decode_message<ReadRequest>("ReadRequest");
    EXPECT_EQ(read.requestHeader.requestHandle, 42u);
    EXPECT_EQ(read.requestHeader.timeoutHint, 10000u);
    EXPECT_EQ(read.timestampsToReturn, TimestampsToReturn::Neither);
    ASSERT_EQ(read.nodesToRead.size(), 2u);
    EXPECT_EQ(read.nodesToRead[1].indexRange, UaString("0:1"));
    EXPECT_EQ(read.nodesToRead[1].dataEncoding.name(), UaString("Default Binary"));

    const GetEndpointsResponse endpoints = decode_message<GetEndpointsResponse>("GetEndpointsResponse");
    ASSERT_EQ(endpoints.endpoints.size(), 1u);
    EXPECT_EQ(endpoints.endpoints[0].securityMode, MessageSecurityMode::None);
    ASSERT_EQ(endpoints.endpoints[0].userIdentityTokens.size(), 2u);
    EXPECT_EQ(endpoints.endpoints[0].userIdentityTokens[1].tokenType, UserTokenType::UserName);
    EXPECT_EQ(endpoints.responseHeader.stringTable.size(), 2u);

    const CreateSessionResponse session = decode_message<CreateSessionResponse>("CreateSessionResponse");
    EXPECT_EQ(session.authenticationToken.identifier_type(), UaNodeIdType::Opaque);
    EXPECT_EQ(session.revisedSessionTimeout, 60000.0);

    const ActivateSessionRequest activate = decode_message<ActivateSessionRequest>("ActivateSessionRequest");
    UserNameIdentityToken token;
    ASSERT_TRUE(extension_object_to(activate.userIdentityToken, token));
    EXPECT_EQ(token.userName, UaString("user1"));

    const BrowseResponse browse = decode_message<BrowseResponse>("BrowseResponse");
    ASSERT_EQ(browse.results.size(), 1u);
    EXPECT_EQ(browse.results[0].continuationPoint.to_vector(), (Bytes{1, 2, 3, 4}));
    ASSERT_EQ(browse.results[0].references.size(), 1u);
    EXPECT_EQ(browse.results[0].references[0].nodeClass, NodeClass::Object);
    EXPECT_EQ(browse.results[0].references[0].browseName.to_string(), "2:Demo");

    const CallResponse call = decode_message<CallResponse>("CallResponse");
    ASSERT_EQ(call.results.size(), 1u);
    EXPECT_EQ(*call.results[0].outputArguments.at(0).scalar_if<OpcUaType_Double>(), 3.0);
}

TEST(NodeOpcUaVectors, AServiceFaultInPlaceOfTheResponseGivesItsServiceResult)
{
    ReadResponse response;
    EXPECT_EQ(decode_response(find_vector("ServiceFault", "message").bytes, response), OpcUa_BadSessionIdInvalid);
    EXPECT_EQ(response.responseHeader.requestHandle, 42u);
    EXPECT_EQ(decode_response(find_vector("WriteResponse", "message").bytes, response), OpcUa_BadUnknownResponse);
}

TEST(DecoderRobustness, EveryTruncationOfEveryVectorIsADecodingError)
{
    for (const Vector& v : node_opcua_vectors()) {
        for (std::size_t length = 0; length < v.bytes.size(); ++length) {
            const Bytes prefix(v.bytes.begin(), v.bytes.begin() + static_cast<std::ptrdiff_t>(length));
            const RoundTrip result = round_trip(v.kind, prefix);
            ASSERT_EQ(result.status, OpcUa_BadDecodingError) << v.label() << " cut to " << length << " bytes";
        }
    }
}

TEST(DecoderRobustness, CorruptedBytesNeverCrashAndFailOnlyWithDecodingError)
{
    const std::uint8_t replacements[] = {0x00, 0xFF, 0x7F, 0x80, 0x3F, 0x40};
    for (const Vector& v : node_opcua_vectors()) {
        for (std::size_t i = 0; i < v.bytes.size(); ++i) {
            for (std::uint8_t replacement : replacements) {
                Bytes corrupted = v.bytes;
                corrupted[i] = replacement;
                const RoundTrip result = round_trip(v.kind, corrupted);
                ASSERT_TRUE(result.status == OpcUa_Good || result.status == OpcUa_BadDecodingError ||
                            result.status == OpcUa_BadUnknownResponse)
                    << v.label() << " byte " << i << " = " << int(replacement) << ": " << std::hex << result.status;
            }
        }
    }
}

TEST(DecoderRobustness, NestingBeyondTheLimitIsRefused)
{
    // A Variant array holding a Variant array holding ... 200 levels deep.
    Bytes nested;
    for (int i = 0; i < 200; ++i) {
        nested.insert(nested.end(), {0x80 | OpcUaType_Variant, 1, 0, 0, 0});
    }
    nested.push_back(0);
    DecodeLimits limits;
    limits.maxNestingDepth = 50;
    EXPECT_EQ(round_trip("Variant", nested, limits).status, OpcUa_BadDecodingError);
    limits.maxNestingDepth = 250;
    EXPECT_EQ(round_trip("Variant", nested, limits).status, OpcUa_Good);

    // DiagnosticInfo chains are bounded by the same limit.
    Bytes chain(300, 0x40);
    chain.push_back(0);
    EXPECT_EQ(round_trip("DiagnosticInfo", chain).status, OpcUa_BadDecodingError);
}

} // namespace node_opc_ua_vector_test

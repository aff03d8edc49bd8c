// Encoding of the nodes of a Read request in one pass: the bytes match the general encoder for
// every NodeId form, null and empty texts and the empty list, and lists the fast path leaves
// alone still encode the same.
#include "uaclient/codec/ReadRequestEncoder.h"

#include "uaclient/codec/Services.h"

#include <gtest/gtest.h>

namespace read_request_encoder_test {

using namespace UaStack;

// The index range and data encoding default to empty values, so most cases vary only the NodeId.
ReadValueId node(UaNodeId id, UaString indexRange = UaString(), UaQualifiedName encoding = UaQualifiedName())
{
    ReadValueId value;
    value.nodeId = std::move(id);
    value.indexRange = std::move(indexRange);
    value.dataEncoding = std::move(encoding);
    return value;
}

TEST(ReadRequestEncoder, WritesTheSameBytesAsTheGeneralEncoder)
{
    // An attribute other than Value, so the attribute id is written with a non-default value too.
    ReadValueId attribute = node(UaNodeId(UaString("Demo.Many.Item001"), 1));
    attribute.attributeId = AttributeId_DisplayName;
    const struct {
        const char* label;
        std::vector<ReadValueId> ids;
    } cases[] = {
        {"empty list", {}},
        {"two-byte numeric", {node(UaNodeId(85))}},
        {"four-byte numeric", {node(UaNodeId(0x1234, 2)), node(UaNodeId(256))}},
        {"full numeric", {node(UaNodeId(0x12345678, 3)), node(UaNodeId(5, 0x100))}},
        {"string ids",
         {node(UaNodeId(UaString("Demo.Many.Item001"), 1)), node(UaNodeId(UaString(""), 7)),
          node(UaNodeId(UaString(), 2)), node(UaNodeId(UaString("\xC3\xA4\xE2\x82\xAC"), 0xFFFF))}},
        {"index range and encoding",
         {node(UaNodeId(2258), UaString("1:2"), UaQualifiedName(UaString("Default Binary"), 0)),
          node(UaNodeId(2258), UaString(""), UaQualifiedName(UaString(""), 3))}},
        {"other attribute", {attribute}},
        {"guid id (general path)", {node(UaNodeId(85)), node(UaNodeId(UaGuid(), 1))}},
        {"opaque id (general path)", {node(UaNodeId(UaByteString(std::vector<std::uint8_t>{1, 2, 3}), 4))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        BinaryWriter expected;
        expected.write_u8(0xAB); // something in front, as in a real message
        // The general encoder provides the reference bytes; encode_read_value_ids below must match
        // them byte for byte.
        encode(expected, c.ids);
        BinaryWriter actual;
        actual.write_u8(0xAB);
        encode_read_value_ids(actual, c.ids);
        // A good status is checked separately, because identical bytes alone wouldn't show that
        // the fast path reported no error.
        EXPECT_EQ(actual.status(), OpcUa_Good);
        EXPECT_EQ(actual.bytes().size(), expected.bytes().size());
        EXPECT_TRUE(
            std::equal(actual.bytes().begin(), actual.bytes().end(), expected.bytes().begin(), expected.bytes().end()));
    }
}

TEST(ReadRequestEncoder, LargeListRoundTrips)
{
    std::vector<ReadValueId> ids;
    for (int i = 0; i < 10000; ++i) {
        // Every third id is numeric, id i*977 in namespace i%300, so all numeric forms occur. For
        // i = 3, id 2931 in namespace 3 needs the four-byte form. For i = 300, id 293100 in
        // namespace 0 needs the full form. The largest id, 9999*977, still fits in 32 bits.
        ids.push_back(i % 3 == 0
                          ? node(UaNodeId(static_cast<std::uint32_t>(i) * 977u, static_cast<std::uint16_t>(i % 300)))
                          : node(UaNodeId(UaString("Demo.Many.Item" + std::to_string(i)), 1)));
    }
    BinaryWriter writer;
    encode_read_value_ids(writer, ids);
    ASSERT_EQ(writer.status(), OpcUa_Good);
    BinaryReader reader(writer.bytes());
    std::vector<ReadValueId> decoded;
    ASSERT_TRUE(decode(reader, decoded));
    // Nothing is left over, so the encoder wrote no stray bytes and the decoder stopped exactly at
    // the end.
    EXPECT_EQ(reader.remaining(), 0u);
    EXPECT_EQ(decoded, ids);
}

} // namespace read_request_encoder_test

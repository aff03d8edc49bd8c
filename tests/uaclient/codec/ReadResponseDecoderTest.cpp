// Decoding of Read responses into a reused result list: every field of an element left from an
// earlier read is overwritten, the fast scalar forms and the general decoder agree, and a
// malformed body gives BadDecodingError.
#include "uaclient/codec/ReadResponseDecoder.h"

#include "uaclient/codec/Services.h"

#include <gtest/gtest.h>

namespace read_response_decoder_test {

using namespace UaStack;

std::vector<std::uint8_t> encode_response(const ReadResponse& response)
{
    BinaryWriter writer;
    encode_message(writer, response);
    return writer.take();
}

TEST(ReadResponseDecoder, OverwritesEveryFieldOfAReusedListAndMatchesTheGeneralDecoder)
{
    // The list left by an earlier read: longer, with strings, arrays, statuses and timestamps.
    std::vector<UaDataValue> results(5);
    for (UaDataValue& old : results) {
        old.value.set_string(UaString("left over"));
        old.statusCode = OpcUa_BadNodeIdUnknown;
        old.sourceTimestamp = UaDateTime(1234);
        old.sourcePicoseconds = 7;
        old.serverTimestamp = UaDateTime(5678);
        old.serverPicoseconds = 9;
    }
    results[1].value.set_array<OpcUaType_Int32>({1, 2, 3});

    ReadResponse response;
    response.responseHeader.requestHandle = 42;
    auto& r = response.results;
    r.resize(14);
    r[0].value.set_int32(-5);
    r[1].value.set_double(2.5);
    r[2].value.set_boolean(true);
    r[3].value.set_uint64(0xFFFFFFFFFFFFFFFFull);
    r[4].value.set_float(-1.5f);
    r[5].value.set_sbyte(-8);
    r[6].value.set_byte(200);
    r[7].value.set_int16(-300);
    r[8].value.set_uint16(60000);
    r[9].value.set_uint32(4000000000u);
    r[10].value.set_int64(-9000000000ll);
    r[11].value.set_string(UaString("text")); // the general decoder
    r[11].sourceTimestamp = UaDateTime(99);
    r[11].serverPicoseconds = 3;
    r[12].statusCode = OpcUa_BadNotReadable; // no value
    r[13].value.set_array<OpcUaType_Int32>({4, 5});
    const std::vector<std::uint8_t> body = encode_response(response);

    ReadResponse expected;
    ASSERT_EQ(decode_response(body, expected), OpcUa_Good);
    ResponseHeader header;
    std::vector<UaDiagnosticInfo> diagnostics;
    ASSERT_EQ(decode_read_response_into(body, header, results, diagnostics), OpcUa_Good);
    EXPECT_EQ(header.requestHandle, 42u);
    EXPECT_EQ(results, expected.results);

    // A shorter answer shrinks the list.
    response.results.resize(2);
    ASSERT_EQ(decode_read_response_into(encode_response(response), header, results, diagnostics), OpcUa_Good);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1], expected.results[1]);
}

TEST(ReadResponseDecoder, AMalformedBodyFails)
{
    ReadResponse response;
    response.results.resize(3);
    for (UaDataValue& value : response.results) {
        value.value.set_int32(1);
        value.sourceTimestamp = UaDateTime(5);
    }
    const std::vector<std::uint8_t> body = encode_response(response);
    ResponseHeader header;
    std::vector<UaDataValue> results;
    std::vector<UaDiagnosticInfo> diagnostics;
    for (const std::size_t cut : {body.size() - 1, body.size() - 4, body.size() - 9, body.size() - 12}) {
        const std::vector<std::uint8_t> truncated(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(decode_read_response_into(truncated, header, results, diagnostics), OpcUa_BadDecodingError) << cut;
    }
}

TEST(ReadResponseDecoder, AVariantInsideAVariantIsReadAsTheInnerValueWithinTheDepthLimit)
{
    // node-opcua sends the value of a BaseDataType variable holding a Variant this way.
    const auto wrapped = [](UaVariant value, int levels) {
        for (int i = 0; i < levels; ++i) {
            UaVariant outer;
            outer.set_scalar<OpcUaType_Variant>(Box<UaVariant>(std::move(value)));
            value = std::move(outer);
        }
        return value;
    };
    UaVariant five;
    five.set_int32(5);
    UaVariant text;
    text.set_string(UaString("after"));
    ReadResponse response;
    response.results.resize(3);
    response.results[0].value = wrapped(five, 1);
    response.results[1].value = wrapped(text, 3);
    response.results[2].value.set_double(1.5);
    std::vector<UaDataValue> results;
    ResponseHeader header;
    std::vector<UaDiagnosticInfo> diagnostics;
    ASSERT_EQ(decode_read_response_into(encode_response(response), header, results, diagnostics), OpcUa_Good);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].value, five);
    EXPECT_EQ(results[1].value, text);
    EXPECT_EQ(results[2].value.scalar_if<OpcUaType_Double>() != nullptr, true) << "the values after it stay in step";

    // The general decoder reads the same body the same way (other services carry such values too).
    ReadResponse generic;
    ASSERT_EQ(decode_response(encode_response(response), generic), OpcUa_Good);
    ASSERT_EQ(generic.results.size(), 3u);
    EXPECT_EQ(generic.results[0].value, five);
    EXPECT_EQ(generic.results[1].value, text);

    // A Variant holding a Null Variant is Null in both.
    ReadResponse nullInside;
    nullInside.results.resize(1);
    nullInside.results[0].value = wrapped(UaVariant(), 2);
    results.assign(1, UaDataValue{});
    results[0].value.set_int32(7); // an earlier read's value must not survive
    ASSERT_EQ(decode_read_response_into(encode_response(nullInside), header, results, diagnostics), OpcUa_Good);
    EXPECT_TRUE(results.at(0).value.is_empty());
    ASSERT_EQ(decode_response(encode_response(nullInside), generic), OpcUa_Good);
    EXPECT_TRUE(generic.results.at(0).value.is_empty());

    // Nesting beyond the decoder's depth limit is refused, not followed.
    response.results.resize(1);
    response.results[0].value = wrapped(five, static_cast<int>(DecodeLimits{}.maxNestingDepth) + 1);
    EXPECT_EQ(decode_read_response_into(encode_response(response), header, results, diagnostics),
              OpcUa_BadDecodingError);
    EXPECT_NE(decode_response(encode_response(response), generic), OpcUa_Good);
}

} // namespace read_response_decoder_test

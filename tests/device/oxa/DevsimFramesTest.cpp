// The frames between the TCP device link and zuvo-devsim: what is encoded decodes the same, and
// every malformed payload is refused.
#include "device/oxa/DevsimFrames.h"

#include <gtest/gtest.h>

namespace devsim_frames_test {

using namespace ZuvoOxa;

using Bytes = std::vector<uint8_t>;

// The frame starts with a fixed-size header holding the payload length; the payload is everything
// after it.
Bytes payload_of(const Bytes& frame) { return Bytes(frame.begin() + kDevsimFrameHeaderSize, frame.end()); }

TEST(DevsimFrames, RoundTrip)
{
    // Request with id 7, kind ReadWrite, target net id 1..6 on port 851, group 0xF082, offset 3,
    // read length 300 and three bytes of write data.
    DevsimRequestFrame request{7, {OxaRequestKind::ReadWrite, {{{1, 2, 3, 4, 5, 6}}, 851}, 0xF082, 3, 300, {9, 8, 7}}};
    Bytes frame = encode_request_frame(request);
    // The frame size is the header plus the fixed request fields plus the 3 write bytes. The
    // length field (next line) counts the payload without the header.
    ASSERT_EQ(frame.size(), kDevsimFrameHeaderSize + kDevsimRequestFixedSize + 3);
    EXPECT_EQ(frame_payload_length(std::span<const uint8_t, 4>(frame.data(), 4)), kDevsimRequestFixedSize + 3);
    auto decoded = decode_request_payload(payload_of(frame));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->id, 7u);
    EXPECT_EQ(decoded->request.kind, OxaRequestKind::ReadWrite);
    EXPECT_EQ(decoded->request.target.netId.octets[5], 6);
    EXPECT_EQ(decoded->request.target.port, 851);
    EXPECT_EQ(decoded->request.indexGroup, 0xF082u);
    EXPECT_EQ(decoded->request.indexOffset, 3u);
    EXPECT_EQ(decoded->request.readLength, 300u);
    EXPECT_EQ(decoded->request.writeData, (Bytes{9, 8, 7}));

    // Answer with id 7, result 0x710, no link error, two data bytes, state 5, device state 6 and a
    // version word, each of which must come back unchanged.
    DevsimAnswerFrame answer{7, {0x710, OxaLinkError::None, {1, 2}, 5, 6, 0x0FB80103}};
    auto back = decode_answer_payload(payload_of(encode_answer_frame(answer)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, 7u);
    EXPECT_EQ(back->answer.result, 0x710);
    EXPECT_EQ(back->answer.data, (Bytes{1, 2}));
    EXPECT_EQ(back->answer.state, 5);
    EXPECT_EQ(back->answer.deviceState, 6);
    EXPECT_EQ(back->answer.version, 0x0FB80103u);
}

TEST(DevsimFrames, RefusesMalformedPayloads)
{
    // Valid payloads with 4 bytes of write data and 4 bytes of answer data. Each case below spoils
    // one field of a copy of them.
    Bytes request = payload_of(encode_request_frame({1, {OxaRequestKind::Write, {}, 1, 2, 0, {1, 2, 3, 4}}}));
    Bytes answer = payload_of(encode_answer_frame({1, {0, OxaLinkError::None, {1, 2, 3, 4}}}));
    // Takes the bytes by value, so the base payloads stay intact across cases.
    auto with = [](Bytes bytes, size_t at, uint8_t value) {
        bytes[at] = value;
        return bytes;
    };
    // Per the case names, request byte 21 starts the write length, answer byte 16 the data length,
    // and answer bytes 4 to 7 the link error. A length of 5 claims one byte more than the 4
    // present, 3 or 2 fewer.
    const struct {
        const char* name;
        Bytes payload;
        bool isRequest;
    } cases[] = {
        {"empty request", {}, true},
        {"request shorter than its fields", Bytes(request.begin(), request.begin() + 28), true},
        {"request write length past the end", with(request, 21, 5), true},
        {"request write length short of the end", with(request, 21, 3), true},
        {"request write length of 4 GiB", with(with(with(with(request, 21, 0xFF), 22, 0xFF), 23, 0xFF), 24, 0xFF),
         true},
        {"unknown request kind", with(request, 0, 9), true},
        {"request kind 0", with(request, 0, 0), true},
        {"empty answer", {}, false},
        {"answer data length past the end", with(answer, 16, 5), false},
        {"answer data length short of the end", with(answer, 16, 2), false},
        {"answer claiming a link failure", with(with(with(with(answer, 4, 0xFF), 5, 0xFF), 6, 0xFF), 7, 0xFF), false},
    };
    for (const auto& c : cases) {
        bool decoded =
            c.isRequest ? decode_request_payload(c.payload).has_value() : decode_answer_payload(c.payload).has_value();
        EXPECT_FALSE(decoded) << c.name;
    }
    // A length field far above any allowed payload is refused before anything is read.
    uint8_t tooLong[4] = {0xFF, 0xFF, 0xFF, 0x7F};
    EXPECT_FALSE(frame_payload_length(std::span<const uint8_t, 4>(tooLong)));
}

} // namespace devsim_frames_test

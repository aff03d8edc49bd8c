// Reassembly of chunked messages: joining, interleaving by request id, aborts and limits.
#include "uaclient/transport/ChunkAssembler.h"

#include "uaclient/codec/BinaryWriter.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace chunk_assembler_test {

using namespace UaStack;

// A chunk with a 4-byte stand-in header followed by the body text.
std::vector<std::uint8_t> chunk(std::string_view body)
{
    // The first four bytes are filler; every add() call passes 4 as the header length, so only the
    // text after them counts as body.
    std::vector<std::uint8_t> bytes(4 + body.size(), 0xEE);
    std::copy(body.begin(), body.end(), bytes.begin() + 4);
    return bytes;
}

std::string body_of(const AssembledMessage& message)
{
    // The assembled buffer may keep bytes before bodyOffset; only the part from there on is
    // compared.
    return std::string(message.buffer.begin() + static_cast<std::ptrdiff_t>(message.bodyOffset), message.buffer.end());
}

// One chunk fed to add(). Across the cases, 'C' means more chunks follow, 'F' ends the message and
// 'A' aborts it.
struct Step {
    std::uint32_t requestId;
    char type;
    std::string body;
};

// One finished message; body is recorded only when status is Good.
struct Outcome {
    std::uint32_t requestId;
    UaStatusCode status;
    std::string body;
};

TEST(ChunkAssembler, JoinsChunksWithinLimits)
{
    // The abort body is a 32-bit status followed by a string. The case "abort carries its code"
    // expects that status back, while a one-byte body ("x") yields BadTcpInternalError.
    std::vector<std::uint8_t> abortBody;
    {
        BinaryWriter writer;
        writer.write_u32(OpcUa_BadResponseTooLarge);
        writer.write_string("too big");
        abortBody = writer.take();
    }
    const std::string abortText(abortBody.begin(), abortBody.end());
    // A limit of 0 is used for no limit. With maxSize 4, "abc" then "de" makes 5 bytes, so request
    // 1 fails at that chunk; its final "f" gives no second outcome, and request 2 still completes.
    // A size of exactly 5 under a limit of 5 passes. In the last case the limit spans all open
    // messages: 3 + 2 = 5 is held, "f" makes 6, and request 3, whose chunk crossed it, is the one
    // refused.
    const struct {
        const char* label;
        std::uint32_t maxSize;
        std::uint32_t maxChunks;
        std::vector<Step> steps;
        std::vector<Outcome> expected;
    } cases[] = {
        {"single final chunk", 0, 0, {{1, 'F', "abc"}}, {{1, OpcUa_Good, "abc"}}},
        {"three chunks", 0, 0, {{1, 'C', "ab"}, {1, 'C', "cd"}, {1, 'F', "e"}}, {{1, OpcUa_Good, "abcde"}}},
        {"interleaved requests",
         0,
         0,
         {{1, 'C', "a"}, {2, 'C', "x"}, {1, 'F', "b"}, {2, 'F', "y"}},
         {{1, OpcUa_Good, "ab"}, {2, OpcUa_Good, "xy"}}},
        {"abort carries its code", 0, 0, {{3, 'C', "a"}, {3, 'A', abortText}}, {{3, OpcUa_BadResponseTooLarge, ""}}},
        {"abort without a code", 0, 0, {{3, 'A', "x"}}, {{3, OpcUa_BadTcpInternalError, ""}}},
        {"message at the size limit", 5, 0, {{1, 'C', "abc"}, {1, 'F', "de"}}, {{1, OpcUa_Good, "abcde"}}},
        {"message over the size limit, rest dropped",
         4,
         0,
         {{1, 'C', "abc"}, {1, 'C', "de"}, {1, 'F', "f"}, {2, 'F', "ok"}},
         {{1, OpcUa_BadResponseTooLarge, ""}, {2, OpcUa_Good, "ok"}}},
        {"single chunk over the size limit", 2, 0, {{1, 'F', "abc"}}, {{1, OpcUa_BadResponseTooLarge, ""}}},
        {"too many chunks", 0, 2, {{1, 'C', "a"}, {1, 'C', "b"}, {1, 'F', "c"}}, {{1, OpcUa_BadResponseTooLarge, ""}}},
        {"chunk count at the limit", 0, 3, {{1, 'C', "a"}, {1, 'C', "b"}, {1, 'F', "c"}}, {{1, OpcUa_Good, "abc"}}},
        {"half-received messages together over the size limit",
         5,
         0,
         {{1, 'C', "abc"}, {2, 'C', "de"}, {3, 'C', "f"}, {3, 'F', ""}, {1, 'F', ""}, {2, 'F', ""}},
         {{3, OpcUa_BadResponseTooLarge, ""}, {1, OpcUa_Good, "abc"}, {2, OpcUa_Good, "de"}}},
    };
    for (const auto& c : cases) {
        ChunkAssembler assembler(c.maxSize, c.maxChunks);
        std::vector<Outcome> outcomes;
        for (const auto& step : c.steps) {
            AssembledMessage out;
            bool finished = false;
            // add() returns Good even for refused messages; those report their failure through
            // out.status with finished set.
            ASSERT_EQ(assembler.add(step.requestId, step.type, chunk(step.body), 4, out, finished), OpcUa_Good)
                << c.label;
            if (finished) {
                outcomes.push_back({out.requestId, out.status, out.status == OpcUa_Good ? body_of(out) : ""});
            }
        }
        ASSERT_EQ(outcomes.size(), c.expected.size()) << c.label;
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            EXPECT_EQ(outcomes[i].requestId, c.expected[i].requestId) << c.label;
            EXPECT_EQ(outcomes[i].status, c.expected[i].status) << c.label;
            EXPECT_EQ(outcomes[i].body, c.expected[i].body) << c.label;
        }
        // No case leaves a message open, whether aborted or oversized.
        EXPECT_EQ(assembler.open_messages(), 0u) << c.label;
    }
}

TEST(ChunkAssembler, BoundsHalfReceivedMessages)
{
    ChunkAssembler assembler(0, 0);
    AssembledMessage out;
    bool finished = false;
    for (std::uint32_t id = 0; id < ChunkAssembler::kMaxOpenMessages; ++id) {
        ASSERT_EQ(assembler.add(id, 'C', chunk("x"), 4, out, finished), OpcUa_Good);
    }
    // Unlike size failures, a new request past kMaxOpenMessages is refused through add()'s return
    // value.
    EXPECT_EQ(assembler.add(999, 'C', chunk("x"), 4, out, finished), OpcUa_BadTcpNotEnoughResources);
    // A header length of 9 exceeds the 5-byte chunk.
    EXPECT_EQ(assembler.add(1000, 'F', chunk("x"), 9, out, finished), OpcUa_BadDecodingError);
}

TEST(ChunkAssembler, DiscardReleasesWhatAMessageHeld)
{
    // With a limit of 8, request 2's 6 + 2 bytes fit only because discard released request 1's 6;
    // had they stayed held, 14 would exceed 8.
    ChunkAssembler assembler(8, 0);
    AssembledMessage out;
    bool finished = false;
    ASSERT_EQ(assembler.add(1, 'C', chunk("abcdef"), 4, out, finished), OpcUa_Good);
    EXPECT_EQ(assembler.held_bytes(), 6u);
    assembler.discard(1);
    EXPECT_EQ(assembler.held_bytes(), 0u);
    EXPECT_EQ(assembler.open_messages(), 0u);
    ASSERT_EQ(assembler.add(2, 'C', chunk("ghijkl"), 4, out, finished), OpcUa_Good);
    ASSERT_EQ(assembler.add(2, 'F', chunk("mn"), 4, out, finished), OpcUa_Good);
    ASSERT_TRUE(finished);
    EXPECT_EQ(out.status, OpcUa_Good);
    EXPECT_EQ(body_of(out), "ghijklmn");
}

} // namespace chunk_assembler_test

// The framed request/answer protocol between a TCP device link and zuvo-devsim. A frame is a
// little-endian uint32 payload length and the payload; payloads carry a request id so that an
// answer is matched to its request. Decoding checks every length against the bytes received.
#pragma once

#include "device/oxa/OxaLink.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ZuvoOxa {

inline constexpr uint32_t kDevsimFrameHeaderSize = 4;
// Request: kind 1, target 8, group 4, offset 4, read length 4, write length 4, id 4.
inline constexpr uint32_t kDevsimRequestFixedSize = 29;
// Answer: id 4, result 4, state 2, device state 2, version 4, data length 4.
inline constexpr uint32_t kDevsimAnswerFixedSize = 20;
// The largest payload either side accepts.
inline constexpr uint32_t kDevsimMaxPayload = (64u << 20) + 64;

struct DevsimRequestFrame {
    uint32_t id = 0;
    OxaRequest request;
};

struct DevsimAnswerFrame {
    uint32_t id = 0;
    OxaAnswer answer; // linkError is not carried
};

// Whole frames, header included.
std::vector<uint8_t> encode_request_frame(const DevsimRequestFrame& frame);
std::vector<uint8_t> encode_answer_frame(const DevsimAnswerFrame& frame);

// The payload length announced by a frame header; nullopt when it is out of bounds.
std::optional<uint32_t> frame_payload_length(std::span<const uint8_t, kDevsimFrameHeaderSize> header);

// Payloads (without the header); nullopt when malformed.
std::optional<DevsimRequestFrame> decode_request_payload(std::span<const uint8_t> payload);
std::optional<DevsimAnswerFrame> decode_answer_payload(std::span<const uint8_t> payload);

} // namespace ZuvoOxa

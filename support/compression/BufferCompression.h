// Compressing and decompressing whole byte buffers with zlib (gzip, zlib or raw framing).
#pragma once

#include "support/compression/DeflateStream.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ZuvoSrv {

// The most that decompress_buffer writes unless told otherwise: a small compressed input can
// claim to inflate to any size, so outside data is never inflated without a limit.
inline constexpr std::size_t defaultInflateLimit = std::size_t{1} << 30;

// One DeflateStream with the mode, initialised with the window bits and level, fed the whole
// input as its first and last piece; the result is appended to the output. An empty input gives
// an empty but complete stream (in sync-flush mode: nothing).
bool compress_buffer(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& output, int level, int windowBits,
                     int mode);

// Inflates the input and appends the result to the output. True when the stream ended (in
// sync-flush mode: when all input was used, a message having no end of its own). False for a
// window-bits value zlib refuses, corrupt or truncated data, a preset dictionary, or a result of
// more than maxOutput bytes; the output then keeps what was inflated before the fault (never
// more than maxOutput bytes).
bool decompress_buffer(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& output, int windowBits, int mode,
                       std::size_t maxOutput = defaultInflateLimit);

} // namespace ZuvoSrv

// Byte layout of sum requests and their answers: sub-request headers, the checks of a request
// against its own headers, the repair of a device answer whose lengths do not fit the bytes
// received, and the joining of two halves of a split request.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace ZuvoOxa {

struct SubRequest {
    std::uint32_t indexGroup = 0;
    std::uint32_t indexOffset = 0;
    std::uint32_t length = 0;
};

struct ReadWriteSubRequest {
    std::uint32_t indexGroup = 0;
    std::uint32_t indexOffset = 0;
    std::uint32_t readLength = 0;
    std::uint32_t writeLength = 0;
};

namespace SumLayout {

constexpr std::uint32_t kSubRequestSize = 12;
constexpr std::uint32_t kReadWriteSubRequestSize = 16;

std::uint32_t read_u32(const std::uint8_t* bytes);
void write_u32(std::uint8_t* bytes, std::uint32_t value);
void append_u32(std::vector<std::uint8_t>& bytes, std::uint32_t value);
void append_sub_request(std::vector<std::uint8_t>& bytes, const SubRequest& header);
void append_sub_request(std::vector<std::uint8_t>& bytes, const ReadWriteSubRequest& header);

// Header size of one sub-request of the group (12 or 16); 0 for a group that is no sum.
std::uint32_t header_size(std::uint32_t indexGroup);
// Answer bytes per sub-request before the data: 4 (codes) or 8 (code and returned length).
std::uint32_t answer_header_size(std::uint32_t indexGroup);

// The per-half figures of a sum request, summed over a range of its headers.
struct Range {
    std::uint64_t writeData = 0;  // data after the headers
    std::uint64_t readLength = 0; // the answer bytes of the range
};
Range measure(std::uint32_t indexGroup, const std::uint8_t* headers, std::uint32_t first, std::uint32_t count);

// Whether the request's data hold its count headers and the write data they announce.
bool request_is_consistent(std::uint32_t indexGroup, std::uint32_t count, const std::uint8_t* data,
                           std::uint32_t dataLength);

// Makes a device answer of a successful sum exchange safe to walk: every result code and
// returned length it lacks, or that claims bytes it does not hold, becomes failCode for that
// sub-request (with no data for a read-write, zero-filled data for a read). Answers that fit
// are returned unchanged.
std::vector<std::uint8_t> repair_answer(std::uint32_t indexGroup, std::uint32_t count, const std::uint8_t* headers,
                                        std::vector<std::uint8_t> answer, std::uint32_t failCode);

// Joins the answers of the first n and the remaining m sub-requests into the unsplit layout.
std::vector<std::uint8_t> join_answers(std::uint32_t indexGroup, std::uint32_t n, std::uint32_t m,
                                       const std::vector<std::uint8_t>& first, const std::vector<std::uint8_t>& second);

} // namespace SumLayout
} // namespace ZuvoOxa

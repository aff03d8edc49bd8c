/*
 * Reads and writes the little-endian sum-request layout: sub-request headers, the lengths a set of
 * headers implies, a check that a request holds its headers and write data, repair of short or
 * inconsistent answers, and joining the answers of a request split in two. Sum read and sum write
 * share one header size and read-write uses another; every other index group has header size 0 and
 * passes through each function untouched. Answers place every per-sub-request header first and the
 * data blocks after them.
 */
#include "device/symbols/requests/SumLayout.h"

#include "device/oxa/LittleEndian.h"
#include "device/symbols/requests/OxaConnection.h"

#include <algorithm>

namespace ZuvoOxa::SumLayout {

std::uint32_t read_u32(const std::uint8_t* bytes) { return get_le32({bytes, 4}, 0); }

void write_u32(std::uint8_t* bytes, std::uint32_t value) { set_le32({bytes, 4}, 0, value); }

void append_u32(std::vector<std::uint8_t>& bytes, std::uint32_t value) { put_le32(bytes, value); }

void append_sub_request(std::vector<std::uint8_t>& bytes, const SubRequest& header)
{
    append_u32(bytes, header.indexGroup);
    append_u32(bytes, header.indexOffset);
    append_u32(bytes, header.length);
}

// The read-write header has four fields, so measure finds its read length at offset 8 and its
// write length at offset 12.
void append_sub_request(std::vector<std::uint8_t>& bytes, const ReadWriteSubRequest& header)
{
    append_u32(bytes, header.indexGroup);
    append_u32(bytes, header.indexOffset);
    append_u32(bytes, header.readLength);
    append_u32(bytes, header.writeLength);
}

std::uint32_t header_size(std::uint32_t indexGroup)
{
    switch (indexGroup) {
    case IndexGroup::SumRead:
    case IndexGroup::SumWrite: return kSubRequestSize;
    case IndexGroup::SumReadWrite: return kReadWriteSubRequestSize;
    default: return 0;
    }
}

// Read-write answers carry a code and a returned length per sub-request; sum read and sum write
// answers carry only a code.
std::uint32_t answer_header_size(std::uint32_t indexGroup) { return indexGroup == IndexGroup::SumReadWrite ? 8 : 4; }

// Sums the lengths implied by headers first through first+count-1. Two sum-read headers asking 2
// and 10 bytes give readLength 4+2+4+10 = 20. A sum write adds its data lengths to writeData and 4
// per code to readLength.
Range measure(std::uint32_t indexGroup, const std::uint8_t* headers, std::uint32_t first, std::uint32_t count)
{
    Range r;
    const std::uint32_t size = header_size(indexGroup);
    for (std::uint32_t i = first; i < first + count; ++i) {
        const std::uint8_t* h = headers + std::size_t{i} * size;
        switch (indexGroup) {
        case IndexGroup::SumRead: r.readLength += 4 + std::uint64_t{read_u32(h + 8)}; break;
        case IndexGroup::SumWrite:
            r.writeData += read_u32(h + 8);
            r.readLength += 4;
            break;
        case IndexGroup::SumReadWrite:
            r.readLength += 8 + std::uint64_t{read_u32(h + 8)};
            r.writeData += read_u32(h + 12);
            break;
        default: break;
        }
    }
    return r;
}

bool request_is_consistent(std::uint32_t indexGroup, std::uint32_t count, const std::uint8_t* data,
                           std::uint32_t dataLength)
{
    const std::uint64_t headers = std::uint64_t{header_size(indexGroup)} * count;
    if (headers == 0) {
        return true; // not a sum group: sent as it is
    }
    // The headers must lie inside the buffer before measure reads the lengths stored in them.
    if (data == nullptr || dataLength < headers) {
        return false;
    }
    return headers + measure(indexGroup, data, 0, count).writeData <= dataLength;
}

std::vector<std::uint8_t> repair_answer(std::uint32_t indexGroup, std::uint32_t count, const std::uint8_t* headers,
                                        std::vector<std::uint8_t> answer, std::uint32_t failCode)
{
    const std::uint32_t hsize = header_size(indexGroup);
    // Non-sum groups and requests with no sub-requests are returned as received.
    if (hsize == 0 || count == 0) {
        return answer;
    }
    const std::uint32_t asize = answer_header_size(indexGroup);
    const std::uint64_t codesEnd = std::uint64_t{asize} * count;

    if (indexGroup == IndexGroup::SumWrite) {
        // Sum-write answers are codes only. With three sub-requests, a 6-byte answer keeps the
        // first code and gives the second and third failCode, since only two bytes of the second
        // are present.
        if (answer.size() >= codesEnd) {
            return answer;
        }
        std::vector<std::uint8_t> fixed(codesEnd, 0);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t at = std::size_t{i} * 4;
            write_u32(fixed.data() + at, at + 4 <= answer.size() ? read_u32(answer.data() + at) : failCode);
        }
        return fixed;
    }

    if (indexGroup == IndexGroup::SumRead) {
        // An answer at least as long as expected is returned untouched, extra bytes included.
        const std::uint64_t expected = measure(indexGroup, headers, 0, count).readLength;
        if (answer.size() >= expected) {
            return answer;
        }
        // Codes and data blocks are at fixed places: what is missing fails its sub-request.
        std::vector<std::uint8_t> fixed(expected, 0);
        std::uint64_t dataAt = codesEnd;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t codeAt = std::size_t{i} * 4;
            const std::uint32_t length = read_u32(headers + std::size_t{i} * hsize + 8);
            // A sub-request keeps its code only if both that code and its whole data block were
            // received; a failed block stays zeroed.
            const bool whole = codeAt + 4 <= answer.size() && dataAt + length <= answer.size();
            write_u32(fixed.data() + codeAt, whole ? read_u32(answer.data() + codeAt) : failCode);
            if (whole) {
                std::copy_n(answer.begin() + static_cast<std::ptrdiff_t>(dataAt), length,
                            fixed.begin() + static_cast<std::ptrdiff_t>(dataAt));
            }
            dataAt += length;
        }
        return fixed;
    }

    // Read-write: {code, returned length} per sub-request, then the returned data packed. A
    // returned length beyond what was asked, or beyond the bytes received, fails that
    // sub-request; its bytes (if any) are dropped so the later blocks stay where they are found.
    bool consistent = answer.size() >= codesEnd;
    std::uint64_t dataAt = codesEnd;
    // The loop stops at the first inconsistency; answer.size() >= codesEnd ensures every header it
    // reads lies inside the answer.
    for (std::uint32_t i = 0; consistent && i < count; ++i) {
        const std::uint32_t asked = read_u32(headers + std::size_t{i} * hsize + 8);
        const std::uint32_t returned = read_u32(answer.data() + std::size_t{i} * 8 + 4);
        dataAt += returned;
        consistent = returned <= asked && dataAt <= answer.size();
    }
    if (consistent) {
        return answer;
    }
    std::vector<std::uint8_t> fixed(codesEnd, 0);
    dataAt = codesEnd;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = std::size_t{i} * 8;
        const std::uint32_t asked = read_u32(headers + std::size_t{i} * hsize + 8);
        const bool hasHeader = at + 8 <= answer.size();
        const std::uint32_t code = hasHeader ? read_u32(answer.data() + at) : failCode;
        const std::uint32_t returned = hasHeader ? read_u32(answer.data() + at + 4) : 0;
        const bool fits = hasHeader && returned <= asked && dataAt + returned <= answer.size();
        if (fits) {
            write_u32(fixed.data() + at, code);
            write_u32(fixed.data() + at + 4, returned);
            fixed.insert(fixed.end(), answer.begin() + static_cast<std::ptrdiff_t>(dataAt),
                         answer.begin() + static_cast<std::ptrdiff_t>(dataAt + returned));
        } else {
            write_u32(fixed.data() + at, failCode);
            write_u32(fixed.data() + at + 4, 0);
        }
        // Once dataAt has reached the end, a later sub-request that returned 0 bytes still keeps
        // its code, while any that returned bytes fails.
        if (hasHeader && dataAt + returned <= answer.size()) {
            dataAt += returned;
        } else {
            dataAt = answer.size(); // nothing later can be trusted to start anywhere
        }
    }
    return fixed;
}

std::vector<std::uint8_t> join_answers(std::uint32_t indexGroup, std::uint32_t n, std::uint32_t m,
                                       const std::vector<std::uint8_t>& first, const std::vector<std::uint8_t>& second)
{
    std::vector<std::uint8_t> joined;
    joined.reserve(first.size() + second.size());
    // Write answers hold only codes, so they simply concatenate; non-sum answers are joined as raw
    // bytes.
    if (indexGroup == IndexGroup::SumWrite || header_size(indexGroup) == 0) {
        joined = first;
        joined.insert(joined.end(), second.begin(), second.end());
        return joined;
    }
    const std::uint32_t asize = answer_header_size(indexGroup);
    // For read and read-write, the headers of both halves come first, then the first half's data,
    // then the second's. With read-write n=2 and m=1 that is 16 bytes of first headers, 8 of
    // second, then the data; the head sizes are clamped, so a short answer contributes only what
    // it holds.
    const std::size_t head1 = std::min<std::size_t>(first.size(), std::size_t{asize} * n);
    const std::size_t head2 = std::min<std::size_t>(second.size(), std::size_t{asize} * m);
    joined.insert(joined.end(), first.begin(), first.begin() + static_cast<std::ptrdiff_t>(head1));
    joined.insert(joined.end(), second.begin(), second.begin() + static_cast<std::ptrdiff_t>(head2));
    joined.insert(joined.end(), first.begin() + static_cast<std::ptrdiff_t>(head1), first.end());
    joined.insert(joined.end(), second.begin() + static_cast<std::ptrdiff_t>(head2), second.end());
    return joined;
}

} // namespace ZuvoOxa::SumLayout

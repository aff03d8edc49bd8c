// The sum requests of OxaConnection: limits per exchange, splitting into halves, and serving a
// runtime without sum support one sub-request at a time in the sum answer's layout.
#include "device/oxa/KavOxaDll.h"
#include "device/symbols/requests/OxaConnection.h"
#include "device/symbols/requests/SumLayout.h"

#include <algorithm>

namespace ZuvoOxa {

using namespace SumLayout;

namespace {

// The sub-requests of the first half. A request that is over the limits needs at least k
// exchanges; the halves take floor(k/2) and ceil(k/2) of them, so an even k halves the count
// exactly and an odd k still ends in k exchanges rather than the next power of two.
std::uint32_t first_half_count(std::uint32_t count, std::uint32_t readLength, std::uint64_t maxCount,
                               std::uint64_t maxReadLength)
{
    // Counts the exchanges a total needs under a limit, rounded up; a limit of 0 counts as no
    // limit and asks for one exchange.
    const auto exchanges = [](std::uint64_t total, std::uint64_t limit) {
        return limit == 0 ? std::uint64_t{1} : (total + limit - 1) / limit;
    };
    // Example: 10 sub-requests with maxCount 4 give k = 3, so the first half gets 10 * 1 / 3 = 3
    // sub-requests in one exchange, and the second gets 7 in two exchanges of 4 and 3.
    const std::uint64_t k = std::max(exchanges(count, maxCount), exchanges(readLength, maxReadLength));
    // A k below 2 means neither limit is passed, as when the device itself refused the request as
    // too large; the count is then simply halved, so 5 splits into 2 and 3.
    std::uint64_t n = k >= 2 ? std::uint64_t{count} * (k / 2) / k : count / 2;
    // The clamp keeps both halves non-empty; it needs a count of at least 2, which
    // split_sum_request checks before calling.
    n = std::clamp<std::uint64_t>(n, 1, count - 1);
    return static_cast<std::uint32_t>(n);
}

} // namespace

OxaResponse OxaConnection::sum_read(std::uint32_t count, const std::vector<std::uint8_t>& headers,
                                    std::uint32_t readLength)
{
    return sum_request(count, headers, readLength, IndexGroup::SumRead);
}

OxaResponse OxaConnection::sum_write(std::uint32_t count, const std::vector<std::uint8_t>& headersAndData)
{
    // A sum write answers with one 4-byte result code per sub-request, so its answer length
    // follows from the count alone.
    return sum_request(count, headersAndData, 4 * count, IndexGroup::SumWrite);
}

OxaResponse OxaConnection::sum_read_write(std::uint32_t count, const std::vector<std::uint8_t>& headersAndData,
                                          std::uint32_t readLength)
{
    return sum_request(count, headersAndData, readLength, IndexGroup::SumReadWrite);
}

OxaResponse OxaConnection::sum_request(std::uint32_t count, const std::vector<std::uint8_t>& data,
                                       std::uint32_t readLength, std::uint32_t indexGroup)
{
    // An empty vector becomes a null pointer, which send_sum_request answers with a default
    // response and no exchange.
    return sum_request(count, data.empty() ? nullptr : data.data(), static_cast<std::uint32_t>(data.size()), readLength,
                       indexGroup);
}

OxaResponse OxaConnection::sum_request(std::uint32_t count, const void* data, std::uint32_t dataLength,
                                       std::uint32_t readLength, std::uint32_t indexGroup)
{
    // The same limits travel down every split, so each half is checked against them again.
    return send_sum_request(count, data, dataLength, readLength, indexGroup, kSumMaxCount, kSumMaxReadLength);
}

std::uint32_t OxaConnection::sum_result_filter(std::uint32_t code)
{
    // Chooses the overall code of an emulated sub-request: the listed codes are passed up as the
    // result of the whole exchange, while every other code gives 0 and stays only in the result
    // code written into the answer bytes.
    switch (code) {
    case DeviceCode::TargetPortNotFound:
    case DeviceCode::TargetMachineNotFound:
    case 13:
    case 18:
    case DeviceCode::SymbolVersionInvalid:
    case DeviceCode::Timeout:
    // A link failure is a failure of the whole exchange, never a sub-request's own result.
    case HMI_OXA_E_CONFIGDIR:
    case HMI_OXA_E_UNEXPECTED: return code;
    default: return 0;
    }
}

OxaResponse OxaConnection::send_sum_request(std::uint32_t count, const void* data, std::uint32_t dataLength,
                                            std::uint32_t readLength, std::uint32_t indexGroup, std::uint64_t maxCount,
                                            std::uint64_t maxReadLength)
{
    // A zero count or missing data gets a default response without any exchange.
    if (count == 0 || data == nullptr) {
        return {};
    }
    if (shutDown) {
        return {{}, DeviceCode::Timeout};
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The headers and write data must match what count announces before any offset into them is
    // taken, here and in every split or emulation below.
    if (!request_is_consistent(indexGroup, count, bytes, dataLength)) {
        return {{}, HMI_OXA_E_INVALID_PARAMETER};
    }
    load_sum_support();
    // A runtime known to refuse sum requests is served one sub-request at a time at once.
    if (!sumSupported && count >= 2 && header_size(indexGroup) != 0) {
        // Splitting with a limit of one sub-request recurses through this function until each part
        // holds a single sub-request, which send_single_request can emulate.
        return split_sum_request(count, data, dataLength, readLength, indexGroup, 1, maxReadLength);
    }
    // A request over either limit is split before any exchange; a single sub-request is sent whole
    // even when it passes the limits.
    if (count >= 2 && (readLength > maxReadLength || count > maxCount)) {
        return split_sum_request(count, data, dataLength, readLength, indexGroup, maxCount, maxReadLength);
    }

    OxaResponse response = send_single_request(count, data, dataLength, readLength, indexGroup);
    // The device may refuse a request as too large even within the limits; the split then halves
    // it, because first_half_count sees k below 2.
    if (response.code == DeviceCode::RequestTooLarge && count >= 2) {
        return split_sum_request(count, data, dataLength, readLength, indexGroup, maxCount, maxReadLength);
    }
    if (response.code == DeviceCode::ServiceNotSupported && header_size(indexGroup) != 0) {
        // Without sum support on the device the flag is cleared and the request is served again: a
        // lone sub-request through send_single_request, and more than one through splits down to
        // single sub-requests.
        clear_sum_support();
        if (count == 1) {
            return send_single_request(count, data, dataLength, readLength, indexGroup);
        }
        return split_sum_request(count, data, dataLength, readLength, indexGroup, 1, maxReadLength);
    }
    // Any other code, success or failure, is passed on as the device gave it.
    return response;
}

OxaResponse OxaConnection::emulate_sub_request(const std::uint8_t* data, std::uint32_t readLength,
                                               std::uint32_t indexGroup)
{
    OxaResponse response;
    // data points at one sub-request header; its first three words are the index group, offset and
    // length in both header sizes.
    const std::uint32_t group = read_u32(data);
    const std::uint32_t offset = read_u32(data + 4);
    const std::uint32_t length = read_u32(data + 8);
    std::uint32_t code = 0;
    switch (indexGroup) {
    case IndexGroup::SumRead: {
        OxaResponse single = read(group, offset, length);
        code = single.code;
        // The read's data are padded with zeros or cut to the header's length, so the answer keeps
        // its layout whatever the read returned.
        single.data.resize(length, 0);
        response.data.resize(4);
        write_u32(response.data.data(), code);
        response.data.insert(response.data.end(), single.data.begin(), single.data.end());
        // Sized to the caller's answer length: a 6-byte read with readLength 10 fills it exactly
        // with a 4-byte code and 6 bytes, while a smaller readLength truncates.
        response.data.resize(readLength, 0);
        break;
    }
    case IndexGroup::SumWrite: {
        // The request was checked: the header's length of data follows the header.
        code = check_oxa_result(OxaSyncWriteReqEx(port, &target, group, offset, length, data + kSubRequestSize));
        response.data.resize(4);
        write_u32(response.data.data(), code);
        // Pads the 4-byte code with zeros up to readLength.
        response.data.resize(readLength, 0);
        break;
    }
    case IndexGroup::SumReadWrite: {
        const std::uint32_t writeLength = read_u32(data + 12);
        std::vector<std::uint8_t> buffer(length, 0);
        std::uint32_t bytesRead = length;
        // In a read-write sub-request the write data follow the 16-byte header, and the answer
        // reports the returned length after the code.
        const std::int32_t ret = OxaSyncReadWriteReqEx2(port, &target, group, offset, length, buffer.data(),
                                                        writeLength, data + kReadWriteSubRequestSize, &bytesRead);
        code = check_oxa_result(ret);
        // The returned count is capped at the requested length, so the answer never claims more
        // than the buffer holds.
        buffer.resize(std::min(bytesRead, length));
        response.data.resize(8);
        write_u32(response.data.data(), code);
        write_u32(response.data.data() + 4, static_cast<std::uint32_t>(buffer.size()));
        response.data.insert(response.data.end(), buffer.begin(), buffer.end());
        break;
    }
    default: break;
    }
    // The answer keeps the sub-request's own code; the response code comes from sum_result_filter.
    response.code = sum_result_filter(code);
    return response;
}

OxaResponse OxaConnection::send_single_request(std::uint32_t count, const void* data, std::uint32_t dataLength,
                                               std::uint32_t readLength, std::uint32_t indexGroup)
{
    if (shutDown) {
        return {{}, DeviceCode::Timeout};
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    load_sum_support();
    // Only a lone sub-request of a sum group is emulated, and only after the consistency check,
    // because emulate_sub_request reads the header and the write data unchecked.
    if (count == 1 && !sumSupported && header_size(indexGroup) != 0 && bytes != nullptr &&
        request_is_consistent(indexGroup, count, bytes, dataLength)) {
        return emulate_sub_request(bytes, readLength, indexGroup);
    }

    OxaResponse response;
    response.data.assign(readLength, 0);
    std::uint32_t bytesRead = readLength;
    // One device exchange: the index group is passed as the group, the sub-request count takes the
    // offset's place, and readLength sizes the read buffer.
    const std::int32_t ret = OxaSyncReadWriteReqEx2(port, &target, indexGroup, count, readLength, response.data.data(),
                                                    dataLength, data, &bytesRead);
    response.code = check_oxa_result(ret);
    // The answer is cut to the bytes received and never reaches beyond readLength.
    response.data.resize(std::min(bytesRead, readLength));
    // Only a successful answer to a consistent request is repaired; failures come back with the
    // bytes as received.
    if (response.code == 0 && bytes != nullptr && request_is_consistent(indexGroup, count, bytes, dataLength)) {
        // Returned lengths that do not fit the bytes received become HMI_OXA_E_UNEXPECTED for
        // their sub-requests, so join_answers and callers can walk the answer.
        response.data = repair_answer(indexGroup, count, bytes, std::move(response.data), HMI_OXA_E_UNEXPECTED);
    }
    return response;
}

OxaResponse OxaConnection::split_sum_request(std::uint32_t count, const void* data, std::uint32_t dataLength,
                                             std::uint32_t readLength, std::uint32_t indexGroup, std::uint64_t maxCount,
                                             std::uint64_t maxReadLength)
{
    const std::uint32_t hsize = header_size(indexGroup);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // One sub-request cannot be split; any other group is sent whole.
    if (count < 2 || hsize == 0 || !request_is_consistent(indexGroup, count, bytes, dataLength)) {
        return send_single_request(count, data, dataLength, readLength, indexGroup);
    }

    const std::uint32_t n = first_half_count(count, readLength, maxCount, maxReadLength);
    // m is at least 1, because n is at most count - 1.
    const std::uint32_t m = count - n;
    const Range firstRange = measure(indexGroup, bytes, 0, n);
    const std::size_t headersAll = std::size_t{hsize} * count;
    const std::size_t headers1 = std::size_t{hsize} * n;
    // A sum request holds all its headers first and all its write data after them. Example: three
    // write headers of 12 bytes with data lengths 4, 2 and 8, split at n = 1, give a first half of
    // bytes [0,12) plus [36,40) and a second half of bytes [12,36) plus [40,50).
    const std::size_t write1 = static_cast<std::size_t>(firstRange.writeData);

    std::vector<std::uint8_t> first(bytes, bytes + headers1);
    first.insert(first.end(), bytes + headersAll, bytes + headersAll + write1);
    std::vector<std::uint8_t> second(bytes + headers1, bytes + headersAll);
    second.insert(second.end(), bytes + headersAll + write1, bytes + dataLength);

    std::uint32_t read1 = 0, read2 = 0;
    // A sum write's answer is one 4-byte code per sub-request; for reads and read-writes the first
    // half takes the answer length its headers announce, capped at the caller's, and the second
    // half takes the rest.
    if (indexGroup == IndexGroup::SumWrite) {
        read1 = 4 * n;
        read2 = 4 * m;
    } else {
        read1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(firstRange.readLength, readLength));
        read2 = readLength - read1;
    }

    // Both halves are sent even when the first fails, and each may split again.
    const OxaResponse a = send_sum_request(n, first.data(), static_cast<std::uint32_t>(first.size()), read1, indexGroup,
                                           maxCount, maxReadLength);
    const OxaResponse b = send_sum_request(m, second.data(), static_cast<std::uint32_t>(second.size()), read2,
                                           indexGroup, maxCount, maxReadLength);
    // When both halves fail, the first half's code is reported.
    return {join_answers(indexGroup, n, m, a.data, b.data), a.code != 0 ? a.code : b.code};
}

void OxaConnection::rewrite_sub_requests_by_handle(std::uint32_t count, std::vector<std::uint8_t>& headers)
{
    // Only headers lying wholly inside the buffer are touched, at most count of them; the write
    // data after the headers stay as they are.
    const std::size_t whole = std::min<std::size_t>(count, headers.size() / kSubRequestSize);
    for (std::size_t i = 0; i < whole; ++i) {
        // Overwrites only the index group word of each 12-byte header; the offset and length stay.
        write_u32(headers.data() + i * kSubRequestSize, IndexGroup::ValueByHandle);
    }
}

bool OxaConnection::find_unsupported_result(const std::vector<std::uint8_t>& answer)
{
    // Checks each aligned 4-byte word; for a sum-write answer these are the result codes of all
    // its sub-requests.
    for (std::size_t at = 0; at + 4 <= answer.size(); at += 4) {
        if (read_u32(answer.data() + at) == DeviceCode::ServiceNotSupported) {
            return true;
        }
    }
    return false;
}

OxaResponse OxaConnection::sum_write_by_handle(std::uint32_t count, std::vector<std::uint8_t>& headersAndData)
{
    if (shutDown) {
        return {{}, DeviceCode::Timeout};
    }
    load_handle_support();
    const auto send = [&] {
        return send_sum_request(count, headersAndData.empty() ? nullptr : headersAndData.data(),
                                static_cast<std::uint32_t>(headersAndData.size()), 4 * count, IndexGroup::SumWrite,
                                kSumMaxCount, kSumMaxReadLength);
    };
    // While handle writes are held to be supported, the request is sent as given and returned,
    // unless it succeeded overall and some sub-request answered ServiceNotSupported.
    if (readWriteByHandleSupported) {
        OxaResponse response = send();
        if (response.code != 0 || response.data.size() < 4 || !find_unsupported_result(response.data)) {
            return response;
        }
        // That answer clears the support flag, and the request falls through to the rewritten form
        // below.
        clear_handle_support();
    }
    // The caller's headers are rewritten in place, so after the call the vector holds
    // ValueByHandle groups.
    rewrite_sub_requests_by_handle(count, headersAndData);
    return send();
}

} // namespace ZuvoOxa

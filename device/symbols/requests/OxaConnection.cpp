/*
 * Sends each request of one connection through the component's synchronous calls and maps the
 * result with check_oxa_result. Every request first checks shutDown and, if it is set, answers
 * Timeout without calling the component. Reads return their data buffer together with the code.
 * read_write_by_handle consults a support flag that is copied from the optional shared
 * RuntimeConfig and cleared into it, so every connection sharing that config stops trying an
 * unsupported index group. release_handles builds a sum-write request with SumLayout and sends it
 * through sum_write.
 */
#include "device/symbols/requests/OxaConnection.h"

#include "device/oxa/KavOxaDll.h"
#include "device/symbols/errors/QirAddress.h"
#include "device/symbols/requests/SumLayout.h"

#include <algorithm>
#include <cstring>

namespace ZuvoOxa {

namespace {
constexpr std::uint32_t kUploadBlockBytes = 1024;
constexpr std::uint32_t kBlockIndexFlag = 0x80000000u;
} // namespace

OxaConnection::OxaConnection(std::int32_t port, const QirAddr& target, std::shared_ptr<RuntimeConfig> config)
    : port(port), target(normalize_qir_addr(target)), config(std::move(config))
{
}

// Refreshes the local flag from the shared atomic; without a config, the local value (true at
// construction) is kept.
void OxaConnection::load_flag(bool& flag, std::atomic<bool> SumSupport::*shared) const
{
    if (config) {
        flag = ((*config).*shared).load();
    }
}

// Clearing both the local and the shared flag makes later connections built on the same
// RuntimeConfig skip the unsupported group too.
void OxaConnection::clear_flag(bool& flag, std::atomic<bool> SumSupport::*shared)
{
    flag = false;
    if (config) {
        ((*config).*shared).store(false);
    }
}

void OxaConnection::load_sum_support() { load_flag(sumSupported, &SumSupport::sumSupported); }
void OxaConnection::clear_sum_support() { clear_flag(sumSupported, &SumSupport::sumSupported); }
void OxaConnection::load_handle_support()
{
    load_flag(readWriteByHandleSupported, &SumSupport::readWriteByHandleSupported);
}
void OxaConnection::clear_handle_support()
{
    clear_flag(readWriteByHandleSupported, &SumSupport::readWriteByHandleSupported);
}

OxaResponse OxaConnection::name_request(std::uint32_t indexGroup, const std::string& name, std::uint32_t readLength)
{
    OxaResponse response;
    if (shutDown) {
        response.code = DeviceCode::Timeout;
        return response;
    }
    // The data keep the full read length, zero-filled after what was read.
    response.data.assign(readLength, 0);
    // bytesRead is not used afterwards, so a short answer still leaves readLength bytes of data,
    // zeros after the part received.
    std::uint32_t bytesRead = readLength;
    const std::int32_t ret = OxaSyncReadWriteReqEx2(port, &target, indexGroup, 0, readLength, response.data.data(),
                                                    static_cast<std::uint32_t>(name.size()), name.data(), &bytesRead);
    response.code = check_oxa_result(ret);
    return response;
}

OxaResponse OxaConnection::read(std::uint32_t indexGroup, std::uint32_t indexOffset, std::uint32_t length)
{
    OxaResponse response;
    if (shutDown) {
        response.code = DeviceCode::Timeout;
        return response;
    }
    response.data.assign(length, 0);
    std::uint32_t bytesRead = length;
    const std::int32_t ret =
        OxaSyncReadReqEx2(port, &target, indexGroup, indexOffset, length, response.data.data(), &bytesRead);
    response.code = check_oxa_result(ret);
    // The data shrink to the count the component reported, capped at length, so a 10-byte answer
    // to a 16-byte read returns 10 bytes.
    response.data.resize(std::min(bytesRead, length));
    return response;
}

OxaResponse OxaConnection::read_by_handle(std::uint32_t handle, std::uint32_t length)
{
    return read(IndexGroup::ValueByHandle, handle, length);
}

OxaResponse OxaConnection::read_write_by_handle(std::uint32_t handle, std::uint32_t readLength,
                                                const std::vector<std::uint8_t>& writeData)
{
    OxaResponse response;
    if (shutDown) {
        response.code = DeviceCode::Timeout;
        return response;
    }
    response.data.assign(readLength, 0);
    const auto send = [&](std::uint32_t group) {
        std::uint32_t bytesRead = readLength;
        const std::int32_t ret =
            OxaSyncReadWriteReqEx2(port, &target, group, handle, readLength, response.data.data(),
                                   static_cast<std::uint32_t>(writeData.size()), writeData.data(), &bytesRead);
        return check_oxa_result(ret);
    };
    load_handle_support();
    // When the flag says 0xF018 is known, it is tried first; any answer other than
    // ServiceNotSupported, success or failure, is returned as it is.
    if (readWriteByHandleSupported) {
        response.code = send(IndexGroup::ReadWriteByHandle);
        if (response.code != DeviceCode::ServiceNotSupported) {
            return response;
        }
        // Marks 0xF018 unsupported for every connection sharing the config, and zero-fills the
        // buffer so nothing from the failed try survives into the 0xF005 retry.
        clear_handle_support();
        std::fill(response.data.begin(), response.data.end(), 0);
    }
    // 0xF005 takes the same handle, write data and read length; the data keep readLength bytes
    // whatever count was read.
    response.code = send(IndexGroup::ValueByHandle);
    return response;
}

OxaResponse OxaConnection::read_by_name(const std::string& name, std::uint32_t readLength)
{
    return name_request(IndexGroup::ValueByName, name, readLength);
}

OxaHandleResponse OxaConnection::get_handle_by_name(const std::string& name)
{
    OxaHandleResponse response;
    if (shutDown) {
        response.code = DeviceCode::Timeout;
        return response;
    }
    std::uint8_t handle[4] = {};
    std::uint32_t bytesRead = sizeof handle;
    const std::int32_t ret = OxaSyncReadWriteReqEx2(port, &target, IndexGroup::HandleByName, 0, sizeof handle, handle,
                                                    static_cast<std::uint32_t>(name.size()), name.data(), &bytesRead);
    response.code = check_oxa_result(ret);
    if (response.code == 0 && bytesRead < sizeof handle) {
        response.code = HMI_OXA_E_UNEXPECTED; // a handle answer without a whole handle
    }
    // The handle arrives as four little-endian bytes and is decoded only when the whole handle was
    // received.
    if (response.code == 0) {
        response.handle = SumLayout::read_u32(handle);
    }
    return response;
}

OxaResponse OxaConnection::get_symbol_info_by_name(const std::string& name)
{
    return name_request(IndexGroup::SymbolInfoByName, name, kSymbolInfoReadLength);
}

std::uint32_t OxaConnection::release_handles(const std::vector<std::uint32_t>& handles)
{
    if (shutDown) {
        return DeviceCode::Timeout;
    }
    if (handles.empty()) {
        return 0;
    }
    // Sum-write layout: every twelve-byte header first, then each handle's data in the same order.
    // Reserving 16 bytes per handle covers one header and its four-byte handle, so two handles
    // make a 32-byte request.
    std::vector<std::uint8_t> request;
    request.reserve(handles.size() * 16);
    for (std::size_t i = 0; i < handles.size(); ++i) {
        SumLayout::append_sub_request(request, SubRequest{IndexGroup::ReleaseHandle, 0, 4});
    }
    for (std::uint32_t handle : handles) {
        SumLayout::append_u32(request, handle);
    }
    // Only the sum's own code is returned; the per-handle codes in its answer are dropped.
    return sum_write(static_cast<std::uint32_t>(handles.size()), request).code;
}

OxaStateResponse OxaConnection::read_state()
{
    OxaStateResponse response;
    if (shutDown) {
        response.code = DeviceCode::Timeout;
        return response;
    }
    std::uint16_t state = 0, deviceState = 0;
    // State values are stored only on success and stay 0 otherwise.
    response.code = check_oxa_result(OxaSyncReadStateReqEx(port, &target, &state, &deviceState));
    if (response.code == 0) {
        response.state = state;
        response.deviceState = deviceState;
    }
    return response;
}

OxaDeviceInfo OxaConnection::read_device_info()
{
    OxaDeviceInfo info;
    if (shutDown) {
        info.code = DeviceCode::Timeout;
        return info;
    }
    // A copy of the target with the system port, so the connection's own target is left as it is.
    QirAddr system = target;
    system.port = kOxaSystemServicePort;
    char name[kOxaDeviceNameSize] = {};
    OxaDeviceVersion version{};
    info.code = check_oxa_result(OxaSyncReadDeviceInfoReqEx(port, &system, name, &version));
    if (info.code == 0) {
        // strnlen bounds the name by the buffer, so a name that fills the buffer without a
        // terminating NUL is cut at the buffer's end.
        info.name.assign(name, strnlen(name, sizeof name));
        std::memcpy(&info.version, &version, sizeof info.version);
    }
    return info;
}

OxaResponse OxaConnection::read_upload_block(std::uint32_t blockCount, std::uint32_t index)
{
    // blockCount << 10 equals blockCount * 1024, the same length read_upload_block_alt computes
    // with kUploadBlockBytes; the two differ only in index group, and both set the top bit of the
    // index.
    return read(IndexGroup::UploadBlock, index | kBlockIndexFlag, blockCount << 10);
}

OxaResponse OxaConnection::read_upload_block_alt(std::uint32_t blockCount, std::uint32_t index)
{
    return read(IndexGroup::UploadBlockAlt, index | kBlockIndexFlag, blockCount * kUploadBlockBytes);
}

OxaResponse OxaConnection::read_upload_info(std::uint32_t length) { return read(IndexGroup::UploadInfo, 0, length); }

std::uint32_t OxaConnection::write(std::uint32_t indexGroup, std::uint32_t indexOffset,
                                   const std::vector<std::uint8_t>& data)
{
    return write_raw(indexGroup, indexOffset, RawData{static_cast<std::uint32_t>(data.size()), data.data()});
}

std::uint32_t OxaConnection::write_raw(std::uint32_t indexGroup, std::uint32_t indexOffset, RawData data)
{
    if (shutDown) {
        return DeviceCode::Timeout;
    }
    return check_oxa_result(OxaSyncWriteReqEx(port, &target, indexGroup, indexOffset, data.length, data.data));
}

void OxaConnection::read_write(std::uint32_t indexGroup, std::uint32_t indexOffset, std::uint32_t readLength,
                               const std::vector<std::uint8_t>& writeData, OxaResponse& result,
                               std::uint32_t* bytesRead)
{
    if (shutDown) {
        result.code = DeviceCode::Timeout;
        if (bytesRead) {
            *bytesRead = 0;
        }
        return;
    }
    // Never read more than the caller's buffer holds.
    const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(readLength, result.data.size()));
    // The requested length is already capped at the caller's buffer size; the count handed back
    // below is capped again at that length.
    std::uint32_t read = length;
    const std::int32_t ret =
        OxaSyncReadWriteReqEx2(port, &target, indexGroup, indexOffset, length, result.data.data(),
                               static_cast<std::uint32_t>(writeData.size()), writeData.data(), &read);
    result.code = check_oxa_result(ret);
    // bytesRead is optional; when given, it receives the reported count capped at length, and on
    // shutdown it is set to 0.
    if (bytesRead) {
        *bytesRead = std::min(read, length);
    }
}

std::int32_t OxaConnection::set_timeout(std::int32_t timeoutMs)
{
    if (shutDown) {
        return static_cast<std::int32_t>(DeviceCode::Timeout);
    }
    // The component's result is returned unmapped, while the shutdown case returns the mapped
    // Timeout code cast to the signed type.
    return OxaSyncSetTimeoutEx(port, timeoutMs);
}

} // namespace ZuvoOxa

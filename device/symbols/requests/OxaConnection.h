// OxaConnection: the request context for one PLC runtime over the device-protocol component.
// A small value object built per operation and used by one thread. Every request makes at
// most one component call (sum requests may make several), maps its result with
// check_oxa_result and returns the bytes read with the code. The two support flags fall back
// to plain requests after a 0x701 answer and are shared through the runtime's RuntimeConfig.
#pragma once

#include "device/oxa/QirAddr.h"
#include "device/symbols/runtime/RuntimeConfig.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ZuvoOxa {

namespace IndexGroup {
constexpr std::uint32_t HandleByName = 0xF003;
constexpr std::uint32_t ValueByName = 0xF004;
constexpr std::uint32_t ValueByHandle = 0xF005;
constexpr std::uint32_t ReleaseHandle = 0xF006;
constexpr std::uint32_t SymbolInfoByName = 0xF009;
constexpr std::uint32_t UploadBlockAlt = 0xF00B;
constexpr std::uint32_t UploadBlock = 0xF00E;
constexpr std::uint32_t UploadInfo = 0xF00F;
constexpr std::uint32_t ReadWriteByHandle = 0xF018;
constexpr std::uint32_t SumRead = 0xF080;
constexpr std::uint32_t SumWrite = 0xF081;
constexpr std::uint32_t SumReadWrite = 0xF082;
} // namespace IndexGroup

// Limits of one device exchange of a sum request.
constexpr std::uint64_t kSumMaxCount = 500;
constexpr std::uint64_t kSumMaxReadLength = 0x200000;
constexpr std::uint32_t kSymbolInfoReadLength = 255;

struct OxaResponse {
    std::vector<std::uint8_t> data;
    std::uint32_t code = 0;
};

struct OxaHandleResponse {
    std::uint32_t handle = 0;
    std::uint32_t code = 0;
};

struct OxaStateResponse {
    std::uint16_t state = 0;
    std::uint16_t deviceState = 0;
    std::uint32_t code = 0;
};

struct OxaDeviceInfo {
    std::string name;
    std::uint32_t version = 0;
    std::uint32_t code = 0;
};

struct RawData {
    std::uint32_t length = 0;
    const void* data = nullptr;
};

class OxaConnection {
public:
    // The target is normalised (0.0.0.0.x.y goes to 127.0.0.1.x.y).
    OxaConnection(std::int32_t port, const QirAddr& target, std::shared_ptr<RuntimeConfig> config = nullptr);

    // --- plain requests ---
    OxaResponse read(std::uint32_t indexGroup, std::uint32_t indexOffset, std::uint32_t length);
    OxaResponse read_by_handle(std::uint32_t handle, std::uint32_t length);
    OxaResponse read_write_by_handle(std::uint32_t handle, std::uint32_t readLength,
                                     const std::vector<std::uint8_t>& writeData);
    OxaResponse read_by_name(const std::string& name, std::uint32_t readLength);
    OxaHandleResponse get_handle_by_name(const std::string& name);
    // Always 255 bytes of data, zero-filled after what was read.
    OxaResponse get_symbol_info_by_name(const std::string& name);
    std::uint32_t release_handles(const std::vector<std::uint32_t>& handles);
    OxaStateResponse read_state();
    // Asked of the device's system port (10000), whatever the connection's port.
    OxaDeviceInfo read_device_info();
    OxaResponse read_upload_block(std::uint32_t blockCount, std::uint32_t index);
    OxaResponse read_upload_block_alt(std::uint32_t blockCount, std::uint32_t index);
    OxaResponse read_upload_info(std::uint32_t length);
    std::uint32_t write(std::uint32_t indexGroup, std::uint32_t indexOffset, const std::vector<std::uint8_t>& data);
    std::uint32_t write_raw(std::uint32_t indexGroup, std::uint32_t indexOffset, RawData data);
    // Reads into result.data as the caller sized it; the code goes to result.code.
    void read_write(std::uint32_t indexGroup, std::uint32_t indexOffset, std::uint32_t readLength,
                    const std::vector<std::uint8_t>& writeData, OxaResponse& result, std::uint32_t* bytesRead);
    // The component's return value, unmapped.
    std::int32_t set_timeout(std::int32_t timeoutMs);

    // --- sum requests (count sub-requests in one exchange; answers keep the sum layout) ---
    OxaResponse sum_read(std::uint32_t count, const std::vector<std::uint8_t>& headers, std::uint32_t readLength);
    OxaResponse sum_write(std::uint32_t count, const std::vector<std::uint8_t>& headersAndData);
    OxaResponse sum_read_write(std::uint32_t count, const std::vector<std::uint8_t>& headersAndData,
                               std::uint32_t readLength);
    OxaResponse sum_request(std::uint32_t count, const std::vector<std::uint8_t>& data, std::uint32_t readLength,
                            std::uint32_t indexGroup);
    OxaResponse sum_request(std::uint32_t count, const void* data, std::uint32_t dataLength, std::uint32_t readLength,
                            std::uint32_t indexGroup);
    OxaResponse send_sum_request(std::uint32_t count, const void* data, std::uint32_t dataLength,
                                 std::uint32_t readLength, std::uint32_t indexGroup, std::uint64_t maxCount,
                                 std::uint64_t maxReadLength);
    OxaResponse send_single_request(std::uint32_t count, const void* data, std::uint32_t dataLength,
                                    std::uint32_t readLength, std::uint32_t indexGroup);
    OxaResponse split_sum_request(std::uint32_t count, const void* data, std::uint32_t dataLength,
                                  std::uint32_t readLength, std::uint32_t indexGroup, std::uint64_t maxCount,
                                  std::uint64_t maxReadLength);
    // Sum write of 0xF018 sub-requests; re-sent on 0xF005 when the runtime does not know 0xF018.
    OxaResponse sum_write_by_handle(std::uint32_t count, std::vector<std::uint8_t>& headersAndData);
    static void rewrite_sub_requests_by_handle(std::uint32_t count, std::vector<std::uint8_t>& headers);
    static bool find_unsupported_result(const std::vector<std::uint8_t>& answer);
    // The codes that fail a whole emulated sum request; 0 for any other.
    static std::uint32_t sum_result_filter(std::uint32_t code);

    std::int32_t port;
    QirAddr target;
    bool sumSupported = true;
    bool readWriteByHandleSupported = true;
    std::shared_ptr<RuntimeConfig> config;
    bool shutDown = false;

private:
    void load_flag(bool& flag, std::atomic<bool> SumSupport::*shared) const;
    void clear_flag(bool& flag, std::atomic<bool> SumSupport::*shared);
    // A by-name read-write (the name sent without its NUL) whose data keep the full read length.
    OxaResponse name_request(std::uint32_t indexGroup, const std::string& name, std::uint32_t readLength);
    void load_sum_support();
    void clear_sum_support();
    void load_handle_support();
    void clear_handle_support();
    // Serves a single sub-request with a plain request and lays its answer out as the sum's;
    // the request has been checked to hold its header and data.
    OxaResponse emulate_sub_request(const std::uint8_t* data, std::uint32_t readLength, std::uint32_t indexGroup);
};

} // namespace ZuvoOxa

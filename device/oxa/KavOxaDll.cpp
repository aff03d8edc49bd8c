// The device-protocol calls: a process-wide table of open ports, each a link and a time-out.
#include "device/oxa/KavOxaDll.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace ZuvoOxa {
namespace {

// Returned by close_port and OxaSyncSetTimeoutEx for a handle that is not in the table.
inline constexpr int32_t kCodePortNotOpen = 0x748;

// One table entry; timeout starts at kOxaDefaultTimeoutMs, and calls counts every send on the
// handle, failed or not.
struct OpenPort {
    std::shared_ptr<OxaLink> link;
    std::chrono::milliseconds timeout{kOxaDefaultTimeoutMs};
    uint64_t calls = 0;
};

// The mutex guards ports and next; it is held only for lookups and edits, never across a device
// call.
struct PortTable {
    std::mutex mutex;
    std::unordered_map<int32_t, OpenPort> ports;
    int32_t next = 1;
};

PortTable& port_table()
{
    // A function-local static is built once, thread-safely, on first use, so the table exists
    // before any port call.
    static PortTable table;
    return table;
}

// Per thread, so concurrent callers each see the reason for their own last failure.
thread_local OxaLinkError lastLinkError = OxaLinkError::None;

// Sends a request on port; the answer's result is the call's return value, with the thread's
// link error set from it.
OxaAnswer send(int32_t port, OxaRequest request)
{
    // The entry is copied under the lock; the copied shared_ptr keeps the link alive while the
    // call runs unlocked, even if close_port removes the port meanwhile.
    OpenPort open;
    {
        PortTable& table = port_table();
        std::lock_guard lock(table.mutex);
        auto found = table.ports.find(port);
        if (found != table.ports.end()) {
            ++found->second.calls;
            open = found->second;
        }
    }
    OxaAnswer answer;
    if (!open.link) {
        answer.result = -1;
        answer.linkError = OxaLinkError::NotConnected;
    } else {
        answer = open.link->call(request, open.timeout);
        // A link that reports -1 without a reason counts as a malformed answer, so
        // oxa_last_link_error never says None after a -1.
        if (answer.result == -1 && answer.linkError == OxaLinkError::None) {
            answer.linkError = OxaLinkError::Protocol;
        }
    }
    lastLinkError = answer.result == -1 ? answer.linkError : OxaLinkError::None;
    return answer;
}

OxaRequest make_request(OxaRequestKind kind, const QirAddr* target)
{
    OxaRequest request;
    request.kind = kind;
    if (target) {
        request.target = *target;
    }
    return request;
}

int32_t copy_read(const OxaAnswer& answer, uint32_t length, void* buffer, uint32_t* bytesRead)
{
    // Copies at most what the caller asked for: a 10-byte answer to a 4-byte read copies 4 bytes.
    // Data is copied even under a device error code, and bytesRead is 0 only after a link failure.
    uint32_t count = static_cast<uint32_t>(std::min<size_t>(answer.data.size(), length));
    if (count > 0 && buffer) {
        std::memcpy(buffer, answer.data.data(), count);
    }
    if (bytesRead) {
        *bytesRead = answer.result == -1 ? 0 : count;
    }
    return answer.result;
}

} // namespace

int32_t open_port(std::shared_ptr<OxaLink> link)
{
    if (!link) {
        return 0;
    }
    PortTable& table = port_table();
    std::lock_guard lock(table.mutex);
    // Handles start at 1 and next only grows, so 0 stays invalid and a closed handle does not
    // reach a newer link.
    int32_t handle = table.next++;
    table.ports[handle] = OpenPort{std::move(link)};
    return handle;
}

int32_t close_port(int32_t port)
{
    std::shared_ptr<OxaLink> link;
    {
        PortTable& table = port_table();
        std::lock_guard lock(table.mutex);
        auto found = table.ports.find(port);
        if (found == table.ports.end()) {
            return kCodePortNotOpen;
        }
        // The link is moved out so that, if this was its last reference, it is released after the
        // lock, when link goes out of scope.
        link = std::move(found->second.link);
        table.ports.erase(found);
    }
    return 0; // the link ends when its last call returns
}

uint64_t port_call_count(int32_t port)
{
    PortTable& table = port_table();
    std::lock_guard lock(table.mutex);
    auto found = table.ports.find(port);
    return found == table.ports.end() ? 0 : found->second.calls;
}

int32_t OxaSyncSetTimeoutEx(int32_t port, int32_t timeoutMs)
{
    PortTable& table = port_table();
    std::lock_guard lock(table.mutex);
    auto found = table.ports.find(port);
    if (found == table.ports.end()) {
        return kCodePortNotOpen;
    }
    // The port is checked first, so an unknown port reports the not-open code even with an invalid
    // time-out.
    if (timeoutMs <= 0) {
        return static_cast<int32_t>(kOxaCodeInvalidData);
    }
    found->second.timeout = std::chrono::milliseconds(timeoutMs);
    return 0;
}

int32_t OxaSyncReadReqEx2(int32_t port, const QirAddr* target, uint32_t indexGroup, uint32_t indexOffset,
                          uint32_t length, void* buffer, uint32_t* bytesRead)
{
    // Argument errors are answered without a device round trip, and the thread's link error is
    // cleared because the result is not -1.
    if (length > 0 && !buffer) {
        lastLinkError = OxaLinkError::None;
        return static_cast<int32_t>(kOxaCodeInvalidData);
    }
    OxaRequest request = make_request(OxaRequestKind::Read, target);
    request.indexGroup = indexGroup;
    request.indexOffset = indexOffset;
    request.readLength = length;
    return copy_read(send(port, std::move(request)), length, buffer, bytesRead);
}

int32_t OxaSyncWriteReqEx(int32_t port, const QirAddr* target, uint32_t indexGroup, uint32_t indexOffset,
                          uint32_t length, const void* data)
{
    if (length > 0 && !data) {
        lastLinkError = OxaLinkError::None;
        return static_cast<int32_t>(kOxaCodeInvalidData);
    }
    OxaRequest request = make_request(OxaRequestKind::Write, target);
    request.indexGroup = indexGroup;
    request.indexOffset = indexOffset;
    const auto* bytes = static_cast<const uint8_t*>(data);
    request.writeData.assign(bytes, bytes + length);
    return send(port, std::move(request)).result;
}

int32_t OxaSyncReadWriteReqEx2(int32_t port, const QirAddr* target, uint32_t indexGroup, uint32_t indexOffset,
                               uint32_t readLength, void* readBuffer, uint32_t writeLength, const void* writeData,
                               uint32_t* bytesRead)
{
    if ((readLength > 0 && !readBuffer) || (writeLength > 0 && !writeData)) {
        lastLinkError = OxaLinkError::None;
        return static_cast<int32_t>(kOxaCodeInvalidData);
    }
    OxaRequest request = make_request(OxaRequestKind::ReadWrite, target);
    request.indexGroup = indexGroup;
    request.indexOffset = indexOffset;
    request.readLength = readLength;
    const auto* bytes = static_cast<const uint8_t*>(writeData);
    request.writeData.assign(bytes, bytes + writeLength);
    return copy_read(send(port, std::move(request)), readLength, readBuffer, bytesRead);
}

int32_t OxaSyncReadStateReqEx(int32_t port, const QirAddr* target, uint16_t* state, uint16_t* deviceState)
{
    OxaAnswer answer = send(port, make_request(OxaRequestKind::ReadState, target));
    // Both values are zeroed unless the result is 0, so callers never see values from a failed
    // call.
    if (state) {
        *state = answer.result == 0 ? answer.state : 0;
    }
    if (deviceState) {
        *deviceState = answer.result == 0 ? answer.deviceState : 0;
    }
    return answer.result;
}

int32_t OxaSyncReadDeviceInfoReqEx(int32_t port, const QirAddr* target, char* name, OxaDeviceVersion* version)
{
    OxaAnswer answer = send(port, make_request(OxaRequestKind::ReadDeviceInfo, target));
    if (name) {
        // The buffer is cleared first and at most 255 bytes are copied, so the text is always
        // NUL-terminated, and empty after any failure.
        std::memset(name, 0, kOxaDeviceNameSize);
        if (answer.result == 0) {
            size_t count = std::min<size_t>(answer.data.size(), kOxaDeviceNameSize - 1);
            std::memcpy(name, answer.data.data(), count);
        }
    }
    if (version) {
        uint32_t record = answer.result == 0 ? answer.version : 0;
        // The low byte is the version, the next the revision, the high half the build: 0x0BB80203
        // gives version 3, revision 2, build 3000.
        version->version = static_cast<uint8_t>(record & 0xFF);
        version->revision = static_cast<uint8_t>((record >> 8) & 0xFF);
        version->build = static_cast<uint16_t>(record >> 16);
    }
    return answer.result;
}

OxaLinkError oxa_last_link_error() { return lastLinkError; }

// The enum's value is the socket-error number, so None gives 0 and Aborted 10053.
int32_t oxa_last_socket_error() { return static_cast<int32_t>(lastLinkError); }

} // namespace ZuvoOxa

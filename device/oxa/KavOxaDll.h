// KavOxaDll: the device-protocol calls the symbol library makes, on ports opened here.
// Every call returns 0 on success, a device return code (low 16 bits) on a device error, and -1
// when the link failed; then oxa_last_link_error() on the same thread says why (aborted or other).
#pragma once

#include "device/oxa/OxaLink.h"
#include "device/oxa/QirAddr.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ZuvoOxa {

// The 4-byte version record of a device.
struct OxaDeviceVersion {
    uint8_t version = 0;
    uint8_t revision = 0;
    uint16_t build = 0;
};
static_assert(sizeof(OxaDeviceVersion) == 4);

inline constexpr int32_t kOxaDefaultTimeoutMs = 5000;
inline constexpr uint32_t kOxaDeviceNameSize = 256; // the name buffer of OxaSyncReadDeviceInfoReqEx

// --- Ports: a port handle (> 0) names one link and its time-out. 0 is never a valid handle.
// A port of any link: the TCP link below, or a simulated device in the same process (the tests'
// and fuzz targets' open_simulated_port). 0 when link is null.
int32_t open_port(std::shared_ptr<OxaLink> link);
int32_t open_tcp_port(const std::string& host, uint16_t tcpPort); // zuvo-devsim; connects lazily
// Closes the port; calls on it afterwards fail with -1 (NotConnected). Returns 0, or 0x748 when unknown.
int32_t close_port(int32_t port);
// Number of calls made on the port so far (each one device round trip); 0 for an unknown port.
uint64_t port_call_count(int32_t port);

// --- The calls. *bytesRead: set to length by the caller; receives the number of bytes written.
int32_t OxaSyncReadReqEx2(int32_t port, const QirAddr* target, uint32_t indexGroup, uint32_t indexOffset,
                          uint32_t length, void* buffer, uint32_t* bytesRead);
int32_t OxaSyncWriteReqEx(int32_t port, const QirAddr* target, uint32_t indexGroup, uint32_t indexOffset,
                          uint32_t length, const void* data);
int32_t OxaSyncReadWriteReqEx2(int32_t port, const QirAddr* target, uint32_t indexGroup, uint32_t indexOffset,
                               uint32_t readLength, void* readBuffer, uint32_t writeLength, const void* writeData,
                               uint32_t* bytesRead);
int32_t OxaSyncReadStateReqEx(int32_t port, const QirAddr* target, uint16_t* state, uint16_t* deviceState);
// name: a buffer of kOxaDeviceNameSize bytes, receives a NUL-terminated text.
int32_t OxaSyncReadDeviceInfoReqEx(int32_t port, const QirAddr* target, char* name, OxaDeviceVersion* version);
// Time-out in milliseconds for the port's later calls (> 0). Returns 0, or 0x748 for an unknown port.
int32_t OxaSyncSetTimeoutEx(int32_t port, int32_t timeoutMs);

// Why the calling thread's last call returned -1 (None after a call that did not).
OxaLinkError oxa_last_link_error();
// The socket-error number of oxa_last_link_error(): 10053 for an aborted connection.
int32_t oxa_last_socket_error();
inline constexpr int32_t kOxaSocketErrorAborted = static_cast<int32_t>(OxaLinkError::Aborted);

} // namespace ZuvoOxa

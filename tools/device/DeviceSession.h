// DeviceSession: the work of zuvo-device on one device: the port to the device, the symbol
// provider with the runtime of the project, the upload of the program's symbols, and the
// answers to the commands (list, read, write, schema, userSymbols), each a host value that the
// program prints as one JSON line. Used by one thread.
#pragma once

#include "device/symbols/errors/OxaError.h"
#include "device/symbols/provider/OxaSymbolProvider.h"
#include "host/api/Value.h"
#include "tools/device/ProjectFile.h"

#include <cstdint>
#include <string>

namespace ZuvoOxa::tools {

class DeviceSession {
public:
    DeviceSession(std::string host, std::uint16_t tcpPort, ProjectFile project);
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    // Opens the port, stores the project's datatypes and uploads its symbols. The answer line
    // says how many symbols the device knows and lists those it does not ("missing"); a failure
    // to reach the device, and a device that knows none of the project's symbols, is an error.
    ZuvoSrv::Value upload();
    // One command object {"command": ..., ...}; the answer always has "command" and "result".
    ZuvoSrv::Value handle(const ZuvoSrv::Value& command);

    ZuvoSrv::Value list();
    ZuvoSrv::Value read(const std::string& path);
    ZuvoSrv::Value write(const std::string& path, const ZuvoSrv::Value& value);
    ZuvoSrv::Value schema(const std::string& path);
    ZuvoSrv::Value user_symbols(const ZuvoSrv::Value& batch);

private:
    struct Target;
    // The device path, datatype and handle of a user path (uploading what it needs).
    OxaError resolve(const std::string& path, Target& target);
    // The device does not know the target's handle: it restarted (or released its handles), so
    // no handle taken before holds. All are acquired again in one request, once per command.
    OxaError renew_handles(Target& target);
    OxaError read_image(Target& target, std::vector<std::uint8_t>& image);
    OxaError read_value(Target& target, ZuvoSrv::Value& value);

    std::string host_;
    std::uint16_t tcpPort_;
    ProjectFile project_;
    OxaSymbolProvider provider_;
    RuntimeConfigPtr runtime_;
    std::int32_t port_ = 0;
};

} // namespace ZuvoOxa::tools

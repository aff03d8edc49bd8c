// The extension library's one export: the host calls it to create the extension object.
#include "extension/core/ZuvoOpcUa.h"
#include "support/log/Log.h"
#include "uaclient/transport/NetworkLoop.h"

#include <exception>
#include <new>

namespace {

// The host learns of a failed start only as a missing object: the cause goes to its log (a
// failing log loses the line, never crosses into the host).
void log_extension_start_failure(const char* cause) noexcept
{
    try {
        ZuvoSrv::Log(ZuvoSrv::Severity::Error, "OPCUA_START_FAILED", "ZuvoOpcUa").add_parameter(cause);
    } catch (...) {
    }
}

// A handler of the network loop that threw (std::bad_alloc, say, when memory runs short): a line
// of the extension's log, as every other of its lines (a failing log loses the line).
void log_network_handler_failure(const char* what) noexcept
{
    try {
        ZuvoSrv::Log(ZuvoSrv::Severity::Error, "OPCUA_NETWORK_HANDLER_FAILED", "ZuvoOpcUa").add_parameter(what);
    } catch (...) {
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) int ext_interface(ZuvoSrv::IZuvoSrvExtHost* host,
                                                                    ZuvoSrv::IZuvoSrvExt** extension, double* version)
{
    if (extension == nullptr || version == nullptr) {
        return 0;
    }
    ZuvoSrv::initialize_api(host);
    UaStack::NetworkLoop::set_failure_report(&log_network_handler_failure);
    try {
        *extension = new ZuvoOpcUa::ZuvoOpcUa(host);
    } catch (const std::exception& error) {
        // Nothing may cross into the host: report no extension (its threads could not start,
        // say), and why.
        *extension = nullptr;
        log_extension_start_failure(error.what());
        return 0;
    } catch (...) {
        *extension = nullptr;
        log_extension_start_failure("unknown exception");
        return 0;
    }
    *version = 16.0;
    return 0;
}

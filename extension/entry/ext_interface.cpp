// The extension library's one export: the host calls it to create the extension object.
#include "extension/core/ZuvoOpcUa.h"

#include <new>

extern "C" __attribute__((visibility("default"))) int ext_interface(ZuvoSrv::IZuvoSrvExtHost* host,
                                                                    ZuvoSrv::IZuvoSrvExt** extension, double* version)
{
    if (extension == nullptr || version == nullptr) {
        return 0;
    }
    ZuvoSrv::initialize_api(host);
    try {
        *extension = new ZuvoOpcUa::ZuvoOpcUa(host);
    } catch (...) {
        // Nothing may cross into the host: report no extension (threads could not start).
        *extension = nullptr;
        return 0;
    }
    *version = 16.0;
    return 0;
}

// ExtensionLibrary: loads an extension library and creates its extension object through the
// library's ext_interface export.
#pragma once

#include "host/api/Interfaces.h"

#include <string>

namespace ZuvoSrv {

class ExtensionLibrary {
public:
    ExtensionLibrary() = default;
    ~ExtensionLibrary();
    ExtensionLibrary(const ExtensionLibrary&) = delete;
    ExtensionLibrary& operator=(const ExtensionLibrary&) = delete;

    // dlopen and ext_interface; false with a message on failure.
    bool load(const std::string& path, IZuvoSrvExtHost* host, std::string& error);
    IZuvoSrvExt* extension() const { return extension_; }
    double version() const { return version_; }
    // Deletes the extension object, which joins its worker threads. The library stays mapped
    // (RTLD_NODELETE): a thread that ended its own object from inside its work is left to finish
    // and may still be leaving the library's code.
    void release();

    // "ZuvoOpcUa" for ".../libZuvoOpcUa.so": the domain of the extension's Context.
    static std::string domain_of(const std::string& path);

private:
    void* handle_ = nullptr;
    IZuvoSrvExt* extension_ = nullptr;
    double version_ = 0;
};

} // namespace ZuvoSrv

/*
 * Loads an extension library with dlopen, calls its ext_interface export with the host to get the
 * extension object and a version, and keeps them with the handle until release() deletes the
 * object and closes the handle; domain_of only derives a name from a path.
 */
#include "hostprogram/program/ExtensionLibrary.h"

#include <dlfcn.h>

namespace ZuvoSrv {

namespace {
using EntryPoint = int (*)(IZuvoSrvExtHost*, IZuvoSrvExt**, double*);
}

ExtensionLibrary::~ExtensionLibrary() { release(); }

bool ExtensionLibrary::load(const std::string& path, IZuvoSrvExtHost* host, std::string& error)
{
    // A name without a slash would be searched on the library path; the user means a file.
    std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW resolves every symbol now, so a missing one fails the load here instead of at a
    // later call.
    handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle_) {
        const char* why = ::dlerror();
        error = "cannot load extension '" + path + "': " + (why ? why : "unknown error");
        return false;
    }
    auto entry = reinterpret_cast<EntryPoint>(::dlsym(handle_, "ext_interface"));
    if (!entry) {
        error = "extension '" + path + "' has no ext_interface export";
        return false;
    }
    IZuvoSrvExt* ext = nullptr;
    double version = 0;
    int rc = entry(host, &ext, &version);
    // A nonzero result or a null object fails; an object handed out with a failing result is
    // deleted here and never kept.
    if (rc != 0 || !ext) {
        error = "ext_interface of '" + path + "' failed (result " + std::to_string(rc) +
                (ext ? ")" : ", no extension object)");
        delete ext;
        return false;
    }
    extension_ = ext;
    version_ = version;
    return true;
}

void ExtensionLibrary::release()
{
    // The object goes before dlclose, as its destructor runs code of the library.
    delete extension_;
    extension_ = nullptr;
    if (handle_) {
        ::dlclose(handle_);
        handle_ = nullptr;
    }
}

// "/opt/libZuvoOpcUa.so.1" gives "libZuvoOpcUa.so.1", then "ZuvoOpcUa.so.1", then "ZuvoOpcUa" at
// the first dot; "/opt/lib.so" leaves nothing and gives "extension".
std::string ExtensionLibrary::domain_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.rfind("lib", 0) == 0) {
        name.erase(0, 3);
    }
    size_t dot = name.find('.');
    if (dot != std::string::npos) {
        name.erase(dot);
    }
    return name.empty() ? "extension" : name;
}

} // namespace ZuvoSrv

// The process-wide host pointer set by the extension's entry point.
#include "host/api/Interfaces.h"

#include <atomic>

namespace ZuvoSrv {

namespace {
std::atomic<IZuvoSrvExtHost*> hostObject{nullptr};
}

void initialize_api(IZuvoSrvExtHost* h) { hostObject.store(h, std::memory_order_release); }

IZuvoSrvExtHost* host() { return hostObject.load(std::memory_order_acquire); }

} // namespace ZuvoSrv

// The in-process link: a simulated device answers each call, unless its link-failure knob fails it.
#include "device/sim/SimulatedLink.h"

#include "device/oxa/KavOxaDll.h"

#include <utility>

namespace ZuvoOxa {
namespace {

// Serves an in-process device, with its link-failure knob.
class SimulatedLink : public OxaLink {
public:
    explicit SimulatedLink(std::shared_ptr<SimulatedDevice> device) : device_(std::move(device)) {}
    OxaAnswer call(const OxaRequest& request, std::chrono::milliseconds) override
    {
        if (OxaLinkError cause = device_->take_link_failure(); cause != OxaLinkError::None) {
            OxaAnswer answer;
            answer.result = -1;
            answer.linkError = cause;
            return answer;
        }
        return device_->handle(request);
    }

private:
    std::shared_ptr<SimulatedDevice> device_;
};

} // namespace

int32_t open_simulated_port(std::shared_ptr<SimulatedDevice> device)
{
    if (!device) {
        return 0;
    }
    return open_port(std::make_shared<SimulatedLink>(std::move(device)));
}

} // namespace ZuvoOxa

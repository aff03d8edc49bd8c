#include "device/oxa/KavOxaDll.h"

namespace ZuvoOxa {
namespace {
class PendingTcpLink : public OxaLink {
public:
    OxaAnswer call(const OxaRequest&, std::chrono::milliseconds) override {
        OxaAnswer answer;
        answer.result = -1;
        answer.linkError = OxaLinkError::Refused;
        return answer;
    }
};
} // namespace

int32_t open_tcp_port(const std::string&, uint16_t) {
    return open_port(std::make_shared<PendingTcpLink>());
}
} // namespace ZuvoOxa

// Helpers of the request tests: byte building, a scripted link that answers from a function
// and records what it was asked, and sum-request builders.
#pragma once

#include "device/oxa/KavOxaDll.h"
#include "tests/device/oxa/DeviceBytes.h"
#include "device/oxa/OxaLink.h"
#include "device/symbols/requests/OxaConnection.h"
#include "device/symbols/requests/SumLayout.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ZuvoOxa::testing {

inline QirAddr runtime_target(uint16_t port = 851)
{
    QirAddr target;
    target.netId = QirNetId{{127, 0, 0, 1, 1, 1}};
    target.port = port;
    return target;
}

inline uint32_t code_at(const Bytes& answer, std::size_t index, std::size_t stride = 4)
{
    return SumLayout::read_u32(answer.data() + index * stride);
}

// A link whose answers come from a function; every request is kept.
class ScriptedLink : public OxaLink {
public:
    using Script = std::function<OxaAnswer(const OxaRequest&)>;
    explicit ScriptedLink(Script script) : script_(std::move(script)) {}
    OxaAnswer call(const OxaRequest& request, std::chrono::milliseconds) override
    {
        std::lock_guard guard(mutex_);
        requests_.push_back(request);
        return script_(request);
    }
    std::vector<OxaRequest> requests() const
    {
        std::lock_guard guard(mutex_);
        return requests_;
    }

private:
    Script script_;
    mutable std::mutex mutex_;
    std::vector<OxaRequest> requests_;
};

// Sum read headers of count sub-requests of `length` bytes at group 0x4040, offsets length apart.
inline Bytes sum_read_headers(uint32_t count, uint32_t length, uint32_t group = 0x4040)
{
    Bytes headers;
    for (uint32_t i = 0; i < count; ++i) {
        SumLayout::append_sub_request(headers, SubRequest{group, i * length, length});
    }
    return headers;
}

} // namespace ZuvoOxa::testing

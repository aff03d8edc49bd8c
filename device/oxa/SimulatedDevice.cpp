/*
 * Answers every request with result 0x701 in an otherwise default-constructed OxaAnswer, and
 * reports no link failure.
 */
#include "device/oxa/SimulatedDevice.h"

namespace ZuvoOxa {
struct SimulatedDevice::Impl {
    SimKnobs knobs;
    SimDeviceSettings settings;
};
SimulatedDevice::SimulatedDevice() : impl_(std::make_unique<Impl>()) {}
SimulatedDevice::~SimulatedDevice() = default;
OxaAnswer SimulatedDevice::handle(const OxaRequest&) {
    OxaAnswer answer;
    answer.result = 0x701;
    return answer;
}
OxaLinkError SimulatedDevice::take_link_failure() { return OxaLinkError::None; }
} // namespace ZuvoOxa

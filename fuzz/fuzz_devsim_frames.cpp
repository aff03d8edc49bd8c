// Fuzzes the frames between a device link and zuvo-devsim: the input is what one connection
// receives, frame after frame. Each payload is read as a request, which a simulated device answers
// as zuvo-devsim does, and as an answer, as a link reads it; what decodes encodes to the same
// bytes, and every answer the device gives decodes again.
#include "device/oxa/DevsimFrames.h"
#include "device/sim/SimulatedDevice.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/SampleDevice.h"

#include <memory>

namespace {

// The device serves reads of up to 64 MiB as asked; the target leaves out reads of more than this,
// which only cost time (a second under the sanitizers for the largest).
constexpr std::uint32_t kFuzzReadLimit = 1u << 20;

bool same_bytes(const std::vector<std::uint8_t>& encoded, std::span<const std::uint8_t> header,
                std::span<const std::uint8_t> payload)
{
    return encoded.size() == header.size() + payload.size() &&
           std::equal(header.begin(), header.end(), encoded.begin()) &&
           std::equal(payload.begin(), payload.end(), encoded.begin() + static_cast<std::ptrdiff_t>(header.size()));
}

// The device's answer, as zuvo-devsim sends it, decodes again and holds no more than was asked for.
void answer_request(ZuvoOxa::SimulatedDevice& device, const ZuvoOxa::DevsimRequestFrame& request)
{
    using namespace ZuvoOxa;
    const DevsimAnswerFrame answer{request.id, device.handle(request.request)};
    ZuvoFuzz::require(answer.answer.result != -1, "the device answers a link failure");
    const std::vector<std::uint8_t> answerBytes = encode_answer_frame(answer);
    const std::optional<DevsimAnswerFrame> back =
        decode_answer_payload(std::span(answerBytes).subspan(kDevsimFrameHeaderSize));
    ZuvoFuzz::require(back && back->id == answer.id && back->answer.result == answer.answer.result &&
                          back->answer.data == answer.answer.data,
                      "an answer of the device does not decode");
    if (request.request.kind == OxaRequestKind::Read || request.request.kind == OxaRequestKind::ReadWrite) {
        ZuvoFuzz::require(answer.answer.data.size() <= request.request.readLength,
                          "the device answers more than was asked for");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace ZuvoOxa;
    // A device of its own for each input, so that an input's answers do not depend on the last.
    const std::shared_ptr<SimulatedDevice> device = ZuvoFuzz::make_sample_device();

    std::span<const std::uint8_t> rest(data, size);
    while (rest.size() >= kDevsimFrameHeaderSize) {
        const std::span<const std::uint8_t, kDevsimFrameHeaderSize> header = rest.first<kDevsimFrameHeaderSize>();
        const std::optional<std::uint32_t> length = frame_payload_length(header);
        if (!length || *length > rest.size() - kDevsimFrameHeaderSize) {
            break; // a connection closes on a frame too long; the input ends inside this one
        }
        const std::span<const std::uint8_t> payload = rest.subspan(kDevsimFrameHeaderSize, *length);
        rest = rest.subspan(kDevsimFrameHeaderSize + *length);

        if (const std::optional<DevsimRequestFrame> request = decode_request_payload(payload)) {
            ZuvoFuzz::require(same_bytes(encode_request_frame(*request), header, payload),
                              "a request frame encodes to other bytes");
            if (request->request.readLength <= kFuzzReadLimit) {
                answer_request(*device, *request);
            }
        }
        if (const std::optional<DevsimAnswerFrame> answer = decode_answer_payload(payload)) {
            ZuvoFuzz::require(same_bytes(encode_answer_frame(*answer), header, payload),
                              "an answer frame encodes to other bytes");
        }
    }
    return 0;
}

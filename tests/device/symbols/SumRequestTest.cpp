/*
 * Drives OxaConnection's sum requests against a simulated device and a scripted link. It checks
 * how requests that are too large are split and their answers joined, how a device without sum
 * support is served one sub-request at a time, and how short or inconsistent answers become codes
 * for single sub-requests. The fixture fills group 0x4040 and gives every connection the same
 * RuntimeConfig, so a support flag stored by one connection holds for the next. Tests set device
 * knobs before connecting and judge the traffic by the calls the device recorded for each index
 * group.
 */
#include "device/sim/SimulatedDevice.h"
#include "device/sim/SimulatedLink.h"
#include "tests/device/symbols/SumTestSupport.h"

#include <gtest/gtest.h>

#include <numeric>

namespace ZuvoOxa {
namespace sum_request_test {

using namespace testing;

// A device with `words` 4-byte values 0, 1, 2, ... at group 0x4040 offset 0.
class SumRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        device_ = std::make_shared<SimulatedDevice>();
        Bytes memory;
        // 1024 words cover the largest word read here, 1000 words of 4 bytes; larger counts use
        // headers of length 0 or another group.
        for (uint32_t i = 0; i < 1024; ++i) {
            SumLayout::append_u32(memory, i);
        }
        device_->write_memory(0x4040, 0, memory);
        port_ = open_simulated_port(device_);
        // Shared by every connection() of a test; tests read its sumSupported and
        // readWriteByHandleSupported flags after the calls.
        runtime_ = std::make_shared<RuntimeConfig>("PLC");
    }
    void TearDown() override { close_port(port_); }

    // Each call builds a new connection on the same port and runtime, so a later connection starts
    // from what earlier ones stored in runtime_.
    OxaConnection connection() { return OxaConnection(port_, runtime_target(), runtime_); }
    void set_knobs(const std::function<void(SimKnobs&)>& change)
    {
        // Copies the current knobs so fields the caller leaves alone keep their values when the
        // copy is stored back.
        SimKnobs knobs = device_->knobs();
        change(knobs);
        device_->set_knobs(knobs);
    }
    std::vector<SimCall> calls_of(uint32_t group) const
    {
        // Keeps the recorded calls in recorded order; device_->clear_calls() empties the record
        // between the phases of a test.
        std::vector<SimCall> out;
        for (const SimCall& c : device_->calls()) {
            if (c.indexGroup == group) {
                out.push_back(c);
            }
        }
        return out;
    }
    // The answer of a sum read of count 4-byte words: all codes 0, then the words 0..count-1.
    static void expect_words(const OxaResponse& r, uint32_t count)
    {
        ASSERT_EQ(r.code, 0u);
        // Each word takes a 4-byte code and 4 data bytes; all codes come first, so word i's data
        // sits at slot count + i.
        ASSERT_EQ(r.data.size(), 8u * count);
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(code_at(r.data, i), 0u) << i;
            EXPECT_EQ(code_at(r.data, count + i), i) << i;
        }
    }

    std::shared_ptr<SimulatedDevice> device_;
    int32_t port_ = 0;
    std::shared_ptr<RuntimeConfig> runtime_;
};

TEST_F(SumRequestTest, LimitsSplitIntoHalvesAndJoinAnswers)
{
    OxaConnection c = connection();
    const OxaResponse r = c.sum_read(501, sum_read_headers(501, 4), 501 * 8);
    expect_words(r, 501);
    // For a call on 0xF080, indexOffset holds its sub-request count and readLength its answer
    // size: 250 × 8 = 2000 bytes.
    const auto sums = calls_of(0xF080);
    ASSERT_EQ(sums.size(), 2u);
    EXPECT_EQ(sums[0].indexOffset, 250u);
    EXPECT_EQ(sums[1].indexOffset, 251u);
    EXPECT_EQ(sums[0].readLength, 250u * 8);

    // 10,000 sub-requests need 20 exchanges of 500, not the next power of two.
    device_->clear_calls();
    // 1000 splits evenly into two exchanges of 500.
    expect_words(c.sum_read(1000, sum_read_headers(1000, 4), 8000), 1000);
    EXPECT_EQ(calls_of(0xF080).size(), 2u);
    device_->clear_calls();
    // Headers of length 0 make an answer of codes only, 4 bytes each: 10,000 × 4 = 40,000.
    const OxaResponse many = c.sum_read(10000, sum_read_headers(10000, 0), 40000);
    EXPECT_EQ(many.code, 0u);
    EXPECT_EQ(calls_of(0xF080).size(), 20u);
    for (const SimCall& call : calls_of(0xF080)) {
        EXPECT_EQ(call.indexOffset, 500u);
    }
}

TEST_F(SumRequestTest, ReadLengthLimit)
{
    OxaConnection c = connection();
    // Two sub-requests whose answer is one byte over the limit: split although the count is small.
    const uint32_t big = (0x200000 - 8) / 2;
    Bytes headers;
    SumLayout::append_sub_request(headers, SubRequest{0x5000, 0, big});
    SumLayout::append_sub_request(headers, SubRequest{0x5000, big, big + 1});
    // 24 is two 12-byte headers; the last argument is the 0x200000 answer limit this request
    // passes by one byte.
    const OxaResponse r = c.send_sum_request(2, headers.data(), 24, 0x200001, 0xF080, 500, 0x200000);
    EXPECT_EQ(r.code, 0u);
    EXPECT_EQ(r.data.size(), 0x200001u);
    // One call per sub-request, since each half fits on its own.
    EXPECT_EQ(calls_of(0xF080).size(), 2u);
    device_->clear_calls();
    // One sub-request is sent as it is.
    Bytes one;
    SumLayout::append_sub_request(one, SubRequest{0x5000, 0, 0x200000});
    // 4 + 0x200000 answer bytes are over the limit too, but a single sub-request cannot be halved,
    // so it goes out in one call.
    EXPECT_EQ(c.sum_read(1, one, 0x200004).code, 0u);
    EXPECT_EQ(calls_of(0xF080).size(), 1u);
}

TEST_F(SumRequestTest, DeviceLimitAnswersAreSplitUntilTheyFit)
{
    // With at most 100 sub-requests per sum, 300 is turned down, each half of 150 is turned down,
    // and four quarters of 75 fit, so 300, 150 and counts up to 100 are the only counts seen.
    set_knobs([](SimKnobs& k) { k.maxSumCount = 100; });
    OxaConnection c = connection();
    expect_words(c.sum_read(300, sum_read_headers(300, 4), 300 * 8), 300);
    for (const SimCall& call : calls_of(0xF080)) {
        EXPECT_TRUE(call.indexOffset == 300 || call.indexOffset == 150 || call.indexOffset <= 100) << call.indexOffset;
    }
}

TEST_F(SumRequestTest, OneSubRequestTooLargeIsReturnedNotSplitForEver)
{
    // One sub-request needs 8 answer bytes (code and word), over the 4-byte limit, and splitting
    // cannot make it smaller.
    set_knobs([](SimKnobs& k) { k.maxSumReadLength = 4; });
    OxaConnection c = connection();
    const OxaResponse r = c.sum_read(1, sum_read_headers(1, 4), 8);
    EXPECT_EQ(r.code, 0x70Au);
    EXPECT_EQ(calls_of(0xF080).size(), 1u);
    // Halves down to single sub-requests that still do not fit: each reports 0x70A once.
    device_->clear_calls();
    EXPECT_EQ(c.sum_read(4, sum_read_headers(4, 4), 32).code, 0x70Au);
    // One call of 4, two of 2 and four of 1 make 7 calls, and the answer's code is 0x70A.
    EXPECT_EQ(calls_of(0xF080).size(), 7u);
}

TEST_F(SumRequestTest, UnsupportedSumsAreServedOneByOne)
{
    set_knobs([](SimKnobs& k) { k.sumSupported = false; });
    OxaConnection c = connection();
    expect_words(c.sum_read(3, sum_read_headers(3, 4), 24), 3);
    // One sum attempt on 0xF080, then three single reads on 0x4040 once the device turns it down.
    EXPECT_EQ(calls_of(0xF080).size(), 1u);
    EXPECT_EQ(calls_of(0x4040).size(), 3u);
    EXPECT_FALSE(runtime_->sumSupported);

    // A later connection of the runtime sends no sum request at all.
    device_->clear_calls();
    // later shares runtime_, whose sumSupported is now false.
    OxaConnection later = connection();
    expect_words(later.sum_read(2, sum_read_headers(2, 4), 16), 2);
    EXPECT_EQ(calls_of(0xF080).size(), 0u);
    EXPECT_EQ(calls_of(0x4040).size(), 2u);

    // Writes and read-writes keep the layout too.
    Bytes write;
    SumLayout::append_sub_request(write, SubRequest{0x4040, 0, 4});
    SumLayout::append_sub_request(write, SubRequest{0x4040, 4, 4});
    for (uint32_t v : {7u, 9u}) {
        SumLayout::append_u32(write, v);
    }
    const OxaResponse w = later.sum_write(2, write);
    EXPECT_EQ(w.code, 0u);
    // The answer of a sum write is one 4-byte code per sub-request.
    EXPECT_EQ(w.data, u32({0, 0}));
    EXPECT_EQ(device_->read_memory(0x4040, 0, 8), u32({7, 9}));

    Bytes rw;
    // Reads 4 bytes at offset 4 and writes none; the next reads 8 bytes at offset 0.
    SumLayout::append_sub_request(rw, ReadWriteSubRequest{0x4040, 4, 4, 0});
    SumLayout::append_sub_request(rw, ReadWriteSubRequest{0x4040, 0, 8, 0});
    const OxaResponse r = later.sum_read_write(2, rw, 8 + 4 + 8 + 8);
    EXPECT_EQ(r.code, 0u);
    // A code and a returned length per sub-request (0,4 and 0,8), then the data in order: 9 from
    // offset 4, then 7 and 9 from offset 0, 28 bytes in all.
    EXPECT_EQ(r.data, u32({0, 4, 0, 8, 9, 7, 9}));
}

TEST_F(SumRequestTest, EmulatedSubRequestCodes)
{
    set_knobs([](SimKnobs& k) {
        k.sumSupported = false;
        k.failures.push_back({0x4040, 0u, 0x710, 1});
        k.failures.push_back({0x4040, 4u, 0x705, 1});
    });
    OxaConnection c = connection();
    EXPECT_EQ(c.sum_read(1, sum_read_headers(1, 4), 8).code, 0x710u);
    // The 12 bytes are group 0x4040, offset 4 and length 4 as little-endian 32-bit values.
    const Bytes second = {0x40, 0x40, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0};
    const OxaResponse r = c.sum_read(1, second, 8);
    EXPECT_EQ(r.code, 0u);
    // Here the failure stays in the sub-request's slot of the 8-byte answer and the answer's own
    // code is 0, while 0x710 above became the answer's code.
    EXPECT_EQ(code_at(r.data, 0), 0x705u);
    EXPECT_EQ(r.data.size(), 8u);
}

TEST_F(SumRequestTest, EmulatedWriteReportsLinkFailures)
{
    set_knobs([](SimKnobs& k) { k.sumSupported = false; });
    OxaConnection c = connection();
    // Cleared on the runtime as well, so the write is served one sub-request at a time.
    runtime_->sumSupported = false;
    Bytes write;
    SumLayout::append_sub_request(write, SubRequest{0x4040, 0, 4});
    SumLayout::append_u32(write, 5);
    const struct {
        OxaLinkError cause;
        uint32_t code;
    } cases[] = {{OxaLinkError::Aborted, 0x100012}, {OxaLinkError::TimedOut, 0x100032}};
    for (const auto& x : cases) {
        // The link fails once with the given cause; its code is expected both as the answer's code
        // and in the sub-request's slot.
        set_knobs([&](SimKnobs& k) { k.linkFailure = SimLinkFailure{0, x.cause, 1}; });
        const OxaResponse r = c.sum_write(1, write);
        EXPECT_EQ(r.code, x.code);
        EXPECT_EQ(code_at(r.data, 0), x.code);
    }
}

TEST(SumRequest, SplitHalvesReportTheFirstFailure)
{
    const struct {
        const char* name;
        uint32_t first;
        uint32_t second;
        uint32_t expected;
    } cases[] = {{"first fails", 0x745, 0, 0x745}, {"second fails", 0, 0x710, 0x710}, {"both fail", 6, 7, 6}};
    for (const auto& x : cases) {
        int call = 0;
        auto link = std::make_shared<ScriptedLink>([&](const OxaRequest& r) {
            OxaAnswer a;
            // The first exchange gets `first`, every later one `second`.
            a.result = static_cast<int32_t>(call++ == 0 ? x.first : x.second);
            if (a.result == 0) {
                // A successful answer carries readLength zero bytes, so the join has data to
                // place.
                a.data.assign(r.readLength, 0);
            }
            return a;
        });
        const int32_t port = open_port(link);
        OxaConnection c(port, runtime_target());
        // 48 header bytes = 4 × 12 and 32 answer bytes = 4 × 8; at most 2 per exchange gives two
        // halves, and the code is the first nonzero result in request order, e.g. 6 over 7.
        EXPECT_EQ(c.send_sum_request(4, sum_read_headers(4, 4).data(), 48, 32, 0xF080, 2, 0x200000).code, x.expected)
            << x.name;
        // The second half goes out even when the first fails.
        EXPECT_EQ(link->requests().size(), 2u) << x.name;
        close_port(port);
    }
}

TEST_F(SumRequestTest, WriteByHandleRetriesOnValueGroup)
{
    set_knobs([](SimKnobs& k) { k.readWriteByHandleSupported = false; });
    device_->add_symbol(SimSymbol{.name = "A", .typeName = "UDINT", .indexGroup = 0x4040, .indexOffset = 0, .size = 4});
    device_->add_symbol(SimSymbol{.name = "B", .typeName = "UDINT", .indexGroup = 0x4040, .indexOffset = 4, .size = 4});
    OxaConnection c = connection();
    const uint32_t a = c.get_handle_by_name("A").handle, b = c.get_handle_by_name("B").handle;
    Bytes request;
    SumLayout::append_sub_request(request, SubRequest{0xF018, a, 4});
    SumLayout::append_sub_request(request, SubRequest{0xF018, b, 4});
    for (uint32_t v : {11u, 22u}) {
        SumLayout::append_u32(request, v);
    }
    const OxaResponse r = c.sum_write_by_handle(2, request);
    EXPECT_EQ(r.code, 0u);
    EXPECT_EQ(r.data, u32({0, 0}));
    EXPECT_EQ(device_->read_memory(0x4040, 0, 8), u32({11, 22}));
    // The sum write changed the first header in the caller's buffer from group 0xF018 to 0xF005.
    EXPECT_EQ(SumLayout::read_u32(request.data()), 0xF005u);
    EXPECT_EQ(calls_of(0xF081).size(), 2u);
    // The refusal is kept on the runtime for later connections.
    EXPECT_FALSE(runtime_->readWriteByHandleSupported);
    // 0x701 counts only as a whole 4-byte value; the two bytes 0x01, 0x07 hold no full value.
    EXPECT_TRUE(OxaConnection::find_unsupported_result(u32({0, 0, 0x701})));
    EXPECT_FALSE(OxaConnection::find_unsupported_result({0x01, 0x07}));
}

TEST_F(SumRequestTest, ShortOrInconsistentAnswersFailTheirSubRequests)
{
    OxaConnection c = connection();
    // The answer is cut after the codes and the first data block.
    set_knobs([](SimKnobs& k) { k.sumAnswerLimit = 3 * 4 + 4 + 2; });
    const OxaResponse r = c.sum_read(3, sum_read_headers(3, 4), 24);
    ASSERT_EQ(r.code, 0u);
    // Code slots 0–2 and data words 3–5 stay in place; only sub-request 0 arrived whole, so it
    // keeps code 0 and word 0 in slot 3, and the two cut ones get 0x100032.
    ASSERT_EQ(r.data.size(), 24u);
    EXPECT_EQ(code_at(r.data, 0), 0u);
    EXPECT_EQ(code_at(r.data, 3), 0u);
    EXPECT_EQ(code_at(r.data, 1), 0x100032u);
    EXPECT_EQ(code_at(r.data, 2), 0x100032u);

    // Returned lengths that claim more than was asked or received.
    set_knobs([](SimKnobs& k) {
        k.sumAnswerLimit.reset();
        k.sumReturnedLengthExtra = 1000;
    });
    Bytes rw;
    SumLayout::append_sub_request(rw, ReadWriteSubRequest{0x4040, 0, 4, 0});
    SumLayout::append_sub_request(rw, ReadWriteSubRequest{0x4040, 4, 4, 0});
    const OxaResponse bad = c.sum_read_write(2, rw, 24);
    ASSERT_EQ(bad.code, 0u);
    // Lengths 1000 beyond what was asked fail both sub-requests with 0x100032 and a returned
    // length of 0, so the 16 bytes hold no data.
    EXPECT_EQ(bad.data, u32({0x100032, 0, 0x100032, 0}));

    // Only the codes arrive for a sum write of three.
    set_knobs([](SimKnobs& k) {
        k.sumReturnedLengthExtra = 0;
        // 5 bytes hold only the first code whole, so the second and third sub-requests get
        // 0x100032.
        k.sumAnswerLimit = 5;
    });
    Bytes write;
    for (uint32_t i = 0; i < 3; ++i) {
        SumLayout::append_sub_request(write, SubRequest{0x4040, 4 * i, 4});
    }
    // The data: three 4-byte values, all 0, after the three headers.
    write.resize(write.size() + 12, 0);
    EXPECT_EQ(c.sum_write(3, write).data, u32({0, 0x100032, 0x100032}));
}

TEST(SumRequest, RequestsThatDoNotHoldTheirHeadersAreRefused)
{
    auto link = std::make_shared<ScriptedLink>([](const OxaRequest&) { return OxaAnswer{}; });
    const int32_t port = open_port(link);
    OxaConnection c(port, runtime_target());
    const Bytes headers = sum_read_headers(2, 4);
    // Three sub-requests are announced but the headers hold only two, so the request is refused
    // before anything is sent.
    EXPECT_EQ(c.sum_read(3, headers, 24).code, 0x100034u);
    Bytes write = sum_read_headers(1, 4); // announces 4 bytes of data but holds none
    EXPECT_EQ(c.sum_write(1, write).code, 0x100034u);
    // Neither refusal made an exchange on the link.
    EXPECT_TRUE(link->requests().empty());
    EXPECT_EQ(c.sum_read(0, headers, 0).code, 0u);
    EXPECT_EQ(c.sum_read(2, {}, 16).code, 0u);
    close_port(port);
}

} // namespace sum_request_test
} // namespace ZuvoOxa

// The one retry of a read whose service status is BadTimeout. A real server does not time out on
// demand, so the session talks to a message-level stand-in that stays silent or answers a
// fault when the test says so.
#include "connections/services/UaServiceHelper.h"
#include "tests/uaclient/session/FakeServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace ZuvoOpcUa {
namespace read_retry_test {

using namespace std::chrono_literals;

// SetUp installs a handler that decodes each Read and numbers it in reads_, recording its
// timeoutHint. It then answers by answers_[attempt]: kSilent gets no reply at all, another bad
// code gets a fault. Good, or any attempt past the end of answers_, gets one Int32 per node equal
// to the attempt number. That number shows which attempt's values reached the caller.
class ReadRetryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server_.on(UaStack::OpcUaId_ReadRequest_Encoding_DefaultBinary,
                   [this](UaStack::BinaryReader& reader) -> std::optional<std::vector<std::uint8_t>> {
                       UaStack::ReadRequest request;
                       if (!decode(reader, request)) {
                           return UaTest::FakeServer::respond_fault(OpcUa_BadDecodingError);
                       }
                       // Post-increment makes the first read attempt 0. With answers_ =
                       // {BadTimeout}, attempt 0 gets a fault and attempt 1 lies past the end, so
                       // it is answered with the value 1.
                       const std::size_t attempt = reads_++;
                       timeoutHints_.push_back(request.requestHeader.timeoutHint);
                       if (attempt < answers_.size() && answers_[attempt] != OpcUa_Good) {
                           if (answers_[attempt] == kSilent) {
                               return std::nullopt;
                           }
                           return UaTest::FakeServer::respond_fault(answers_[attempt]);
                       }
                       UaStack::ReadResponse response;
                       for (std::size_t i = 0; i < request.nodesToRead.size(); ++i) {
                           response.results.emplace_back().value.set_int32(static_cast<std::int32_t>(attempt));
                       }
                       return UaTest::FakeServer::respond(response);
                   });
        // The session's transport comes from server_, so every request goes to the handler above.
        session_ = std::make_shared<UaClientSdk::UaSession>([this] { return server_.make_transport(); });
        UaClientSdk::SessionConnectInfo info;
        info.nConnectTimeout = 2000;
        info.nWatchdogTime = 0;
        ASSERT_TRUE(session_->connect(UaString("opc.tcp://fake:4840"), info, {}, nullptr).isGood());
        reads_ = 0; // the connect reads the server's limits
        timeoutHints_.clear();
    }

    // The handler checks for OpcUa_Good before this marker, so the marker must differ from Good to
    // be reached.
    static constexpr UaStatusCode kSilent = 0x00000001; // marker: no answer at all
    UaTest::FakeServer server_;
    std::vector<UaStatusCode> answers_;
    std::atomic<std::size_t> reads_{0};
    std::vector<std::uint32_t> timeoutHints_;
    UaSessionPtr session_;
    UaServiceHelper helper_;
};

// 0x0400 sets bits below the code. The retry still happens, so the timeout is recognised with
// those bits present. The second request's hint is then 10000 ms above the first.
TEST_F(ReadRetryTest, TimeoutWithInfoBitsIsRetriedOnceWithTenSecondsMore)
{
    answers_ = {OpcUa_BadTimeout | 0x0400};
    UaDataValues values;
    const UaStatus status = helper_.read_attribute(session_, UaNodeId(1), values, UaStack::AttributeId_Value, 3000);
    EXPECT_TRUE(status.isGood()) << std::hex << status.statusCode();
    EXPECT_EQ(reads_.load(), 2u);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(*values[0].value.scalar_if<OpcUaType_Int32>(), 1) << "the retry's values";
    ASSERT_EQ(timeoutHints_.size(), 2u);
    EXPECT_EQ(timeoutHints_[1], timeoutHints_[0] + 10000);
}

// With no answer, the client gives up after its own 300 ms. The elapsed time is checked against
// 250 ms to leave room for clock granularity. The retry's response carries both nodes.
TEST_F(ReadRetryTest, ClientSideTimeoutIsRetried)
{
    answers_ = {kSilent};
    UaDataValues values;
    const auto begin = std::chrono::steady_clock::now();
    const UaStatus status =
        helper_.read_attribute_of_nodes(session_, {UaNodeId(1), UaNodeId(2)}, values, UaStack::AttributeId_Value, 300);
    EXPECT_TRUE(status.isGood()) << std::hex << status.statusCode();
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 250ms);
    EXPECT_EQ(reads_.load(), 2u);
    EXPECT_EQ(values.size(), 2u);
}

// A second timeout is returned exactly as the server sent it, info bits included, after two reads.
// Any other failure is returned after one read.
TEST_F(ReadRetryTest, SecondTimeoutAndOtherFailuresAreReturned)
{
    const struct {
        const char* label;
        std::vector<UaStatusCode> answers;
        UaStatusCode expected;
        std::size_t reads;
    } cases[] = {
        {"timeout twice", {OpcUa_BadTimeout, OpcUa_BadTimeout | 0x0080}, OpcUa_BadTimeout | 0x0080, 2},
        {"too many operations", {OpcUa_BadTooManyOperations}, OpcUa_BadTooManyOperations, 1},
    };
    for (const auto& c : cases) {
        answers_ = c.answers;
        // The fixture is shared by the cases, so the read counter starts again for each one.
        reads_ = 0;
        UaDataValues values;
        const UaStatus status = helper_.read_attribute(session_, UaNodeId(1), values, UaStack::AttributeId_Value, 3000);
        EXPECT_EQ(status.statusCode(), c.expected) << c.label;
        EXPECT_EQ(reads_.load(), c.reads) << c.label;
    }
}

// A timeout on read_data_type comes back after a single read, with no retry.
TEST_F(ReadRetryTest, DataTypeReadIsNotRetried)
{
    answers_ = {OpcUa_BadTimeout};
    UaDataValues values;
    EXPECT_EQ(helper_.read_data_type(session_, UaNodeId(1), values, 3000).statusCode(), OpcUa_BadTimeout);
    EXPECT_EQ(reads_.load(), 1u);
}

// The replaced handler answers every Read with Good and an empty results list. Each wrapper then
// reports BadUnknownResponse. read_value_attribute keeps the caller's 3, and the failed namespace
// read leaves the table empty.
TEST_F(ReadRetryTest, GoodResponseWithoutResultsIsAnUnknownResponse)
{
    server_.on(UaStack::OpcUaId_ReadRequest_Encoding_DefaultBinary,
               [](UaStack::BinaryReader&) { return UaTest::FakeServer::respond(UaStack::ReadResponse{}); });
    UaDataValues values;
    UaVariant value;
    value.set_int32(3);
    EXPECT_EQ(helper_.read_attribute(session_, UaNodeId(1), values, UaStack::AttributeId_Value, 3000).statusCode(),
              OpcUa_BadUnknownResponse);
    EXPECT_EQ(helper_.read_value_attribute(session_, UaNodeId(1), value).statusCode(), OpcUa_BadUnknownResponse);
    EXPECT_EQ(*value.scalar_if<OpcUaType_Int32>(), 3);
    UaServiceHelper table;
    EXPECT_EQ(table.read_namespace_array(session_).statusCode(), OpcUa_BadUnknownResponse);
    // The count starts at 7, so reading 0 afterwards proves namespace_table_size wrote it.
    std::uint32_t count = 7;
    table.namespace_table_size(count);
    EXPECT_EQ(count, 0u);
}

} // namespace read_retry_test
} // namespace ZuvoOpcUa

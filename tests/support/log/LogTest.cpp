// Log messages: parameters, domain and context, sending through the host's send-message
// operation, shared logs and severity tags.
#include "support/log/Log.h"

#include "host/api/Interfaces.h"

#include <gtest/gtest.h>

#include <limits>

namespace ZuvoSrv {
namespace log_test {

// Records what the extension sends through operation 3; every other operation is unused here.
class RecordingHost : public IZuvoSrvExtHost {
public:
    // One recorded call. The context's domain is copied at send time because the Context may be
    // gone when the test checks it, and the Message is kept by value.
    struct Sent {
        const Context* context; // only for identity checks while the sender's Context lives
        std::string contextDomain;
        Message message;
    };
    std::vector<Sent> sent;

    // Appends one entry per call and returns a default-constructed ResultPair.
    ResultPair send_message(const Context& context, const Message& message) override
    {
        sent.push_back({&context, context.domain(), message});
        return {};
    }

    // The remaining overrides only answer HMI_E_NOT_IMPLEMENTED, and read_config an empty Value.
    // Nothing but send_message records anything.
    ResultPair host_version(Value&) override { return unused(); }
    ResultPair send_event(const Context&, const Event&) override { return unused(); }
    ResultPair send_alarm(const Context&, const Alarm&) override { return unused(); }
    ResultPair localize(const Context&, const ILocalizable&, String&) override { return unused(); }
    ResultPair execute_request(const Context&, CommandGroup&) override { return unused(); }
    ResultPair unregister_listener(const Context&, IZuvoSrvListener*) override { return unused(); }
    ResultPair register_listener_with_settings(const Context&, IZuvoSrvListener*, const Value&) override
    {
        return unused();
    }
    ResultPair register_listener(const Context&, IZuvoSrvListener*) override { return unused(); }
    ResultPair list_config(const Context&, const char*, Value&) override { return unused(); }
    ResultPair remove_config(const Context&, const char*) override { return unused(); }
    ResultPair rename_config(const Context&, const char*, const char*) override { return unused(); }
    ResultPair config_schema(const Context&, const char*, Value&) override { return unused(); }
    int write_config(const Context&, const char*, const Value&) override { return HMI_E_NOT_IMPLEMENTED; }
    Value read_config(const Context&, const char*) override { return {}; }
    ResultPair data_directory(const Context&, String&) override { return unused(); }

private:
    static ResultPair unused() { return ResultPair{HMI_E_NOT_IMPLEMENTED}; }
};

class LogTest : public ::testing::Test {
protected:
    // SetUp points the log code at the recorder. TearDown clears it, so no later test sends to a
    // recorder already destroyed with its fixture.
    void SetUp() override { initialize_api(&recorder_); }
    void TearDown() override { initialize_api(nullptr); }

    RecordingHost recorder_;
};

// A Log sends once, when it is destroyed. Eleven parameters are added but only ten arrive, keyed
// "0" to "9"; the eleventh is dropped.
TEST_F(LogTest, SendsSeverityNameDomainAndTenParameters)
{
    // Taken before the Log exists, so time_raised must not be earlier.
    const Timestamp before = Timestamp::now();
    {
        Log log(Severity::Warning, "ARRAY_TOO_SMALL", "ZuvoOpcUa");
        for (int i = 0; i < 11; ++i) {
            log.add_parameter(100 + i);
        }
        EXPECT_TRUE(recorder_.sent.empty()); // nothing is sent before destruction
    }
    ASSERT_EQ(recorder_.sent.size(), 1u);
    const auto& sent = recorder_.sent[0];
    EXPECT_EQ(sent.message.severity(), Severity::Warning);
    EXPECT_STREQ(sent.message.name(), "ARRAY_TOO_SMALL");
    EXPECT_STREQ(sent.message.domain(), "ZuvoOpcUa");
    EXPECT_EQ(sent.contextDomain, "ZuvoOpcUa");
    EXPECT_GE(sent.message.time_raised(), before);
    const Value& parameters = sent.message.parameters();
    ASSERT_EQ(parameters.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        const std::string key = std::to_string(i);
        EXPECT_EQ(parameters[key], Value{100 + i}) << key;
    }
    // The eleventh value is found nowhere.
    for (const auto& member : parameters) {
        EXPECT_NE(member, Value{110});
    }
}

// add_parameter returns the Log, so calls chain. A null C string is kept as a Null value under its
// key. Unsigned values become signed 64-bit, and the largest uint64, which does not fit, is stored
// as its decimal text.
TEST_F(LogTest, ParameterKinds)
{
    const std::string text = "text";
    {
        Log log(Severity::Info, "KINDS", "d");
        log.add_parameter("c text")
            .add_parameter(static_cast<const char*>(nullptr))
            .add_parameter(text)
            .add_parameter(std::int32_t{-5})
            .add_parameter(std::int64_t{-6000000000})
            .add_parameter(std::uint64_t{5})
            .add_parameter(std::numeric_limits<std::uint64_t>::max())
            .add_parameter(2.5)
            .add_parameter(true)
            .add_parameter(7u);
    }
    ASSERT_EQ(recorder_.sent.size(), 1u);
    const Value& p = recorder_.sent[0].message.parameters();
    EXPECT_EQ(p["0"], Value{"c text"});
    EXPECT_EQ(p["1"].type(), ValueType::Null);
    ASSERT_NE(p.find("1"), nullptr); // the key is there, holding null
    EXPECT_EQ(p["2"], Value{"text"});
    EXPECT_EQ(p["3"], Value{-5});
    EXPECT_EQ(p["4"], Value{std::int64_t{-6000000000}});
    EXPECT_EQ(p["5"], Value{std::int64_t{5}});
    EXPECT_EQ(p["6"], Value{"18446744073709551615"});
    EXPECT_EQ(p["7"], Value{2.5});
    EXPECT_EQ(p["8"], Value{true});
    EXPECT_EQ(p["9"], Value{std::int64_t{7}});
}

// A Context passed in reaches send_message by reference: the recorded pointer equals &context, and
// the domain comes from it. With no parameters, the Value is still an empty map rather than null.
TEST_F(LogTest, ContextIsPassedThrough)
{
    Context context("Plant");
    {
        Log log(Severity::Error, "NO_TYPE", context);
    }
    ASSERT_EQ(recorder_.sent.size(), 1u);
    EXPECT_EQ(recorder_.sent[0].context, &context);
    EXPECT_STREQ(recorder_.sent[0].message.domain(), "Plant");
    EXPECT_EQ(recorder_.sent[0].message.parameters().size(), 0u);
    EXPECT_EQ(recorder_.sent[0].message.parameters().type(), ValueType::Map);
}

// The string changes before the Log is destroyed, so the domain can only read "Temporary" if the
// constructor copied it.
TEST_F(LogTest, DomainTextIsCopied)
{
    {
        std::string domain = "Temporary";
        Log log(Severity::Info, "X", domain.c_str());
        domain.assign(100, 'z');
    }
    ASSERT_EQ(recorder_.sent.size(), 1u);
    EXPECT_STREQ(recorder_.sent[0].message.domain(), "Temporary");
}

TEST_F(LogTest, WithoutHostNothingIsSent)
{
    // Clears the host set by SetUp, so the Log sends nothing and the recorder stays empty.
    initialize_api(nullptr);
    {
        Log log(Severity::Critical, "LOST", "d");
        log.add_parameter(1);
    }
    EXPECT_TRUE(recorder_.sent.empty());
}

// add_log returns the new Log. The vector's shared pointers keep all three alive until the block
// ends, and they are expected to be sent in order of addition.
TEST_F(LogTest, SharedLogsAreSentInOrderOfAddition)
{
    {
        std::vector<std::shared_ptr<Log>> logs;
        add_log(logs, Severity::Info, "FIRST", "d").add_parameter(1);
        add_log(logs, Severity::Info, "SECOND", "d");
        add_log(logs, Severity::Info, "THIRD", "d");
        EXPECT_TRUE(recorder_.sent.empty());
    }
    ASSERT_EQ(recorder_.sent.size(), 3u);
    EXPECT_STREQ(recorder_.sent[0].message.name(), "FIRST");
    EXPECT_STREQ(recorder_.sent[1].message.name(), "SECOND");
    EXPECT_STREQ(recorder_.sent[2].message.name(), "THIRD");
}

// Each severity maps to a doubled letter, and the value cast from 7 is expected to get the Info
// tag.
TEST(LogSeverityTag, Tags)
{
    EXPECT_EQ(severity_tag(Severity::Diagnostics), "DD");
    EXPECT_EQ(severity_tag(Severity::Verbose), "VV");
    EXPECT_EQ(severity_tag(Severity::Info), "II");
    EXPECT_EQ(severity_tag(Severity::Warning), "WW");
    EXPECT_EQ(severity_tag(Severity::Error), "EE");
    EXPECT_EQ(severity_tag(Severity::Critical), "CC");
    EXPECT_EQ(severity_tag(static_cast<Severity>(7)), "II");
}

} // namespace log_test
} // namespace ZuvoSrv

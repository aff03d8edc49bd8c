/*
 * Tests for building, formatting and mapping errors, device-state texts and network addresses.
 * OxaErrorStream collects a message and closes it with a full stop and an optional bracketed path.
 * with_error_path_moved rewrites only that closing path, and apply_error_to_command copies an
 * OxaError into a command unless the command already holds a result. Raw device results go through
 * check_oxa_result before they are named or texted. The address tests parse, print, normalize,
 * complete and order QirAddr values built by the local addr helper.
 */
#include "device/oxa/KavOxaDll.h"
#include "device/symbols/errors/DeviceStatus.h"
#include "device/symbols/errors/OxaError.h"
#include "device/symbols/errors/QirAddress.h"
#include "host/api/Command.h"
#include "host/api/Value.h"

#include <gtest/gtest.h>

namespace ZuvoOxa {
namespace oxa_error_test {

// Each case pairs a code and a path with the text written. The expected message shows a single
// full stop and a bracketed path only when the path is non-empty. A zero code drops whatever was
// written.
TEST(OxaErrorStream, FinishesMessagesWithFullStopAndPath)
{
    const struct {
        const char* name;
        std::uint32_t code;
        std::string path;
        std::string written;
        std::string expected;
    } cases[] = {
        {"text and path", 0x100036, "MAIN.x", "Unknown symbol", "Unknown symbol. [MAIN.x]"},
        {"already ends with a full stop", 0x100036, "MAIN.x", "Unknown symbol.", "Unknown symbol. [MAIN.x]"},
        {"no path", 0x100036, "", "Unknown symbol", "Unknown symbol."},
        {"nothing written", 0x100036, "", "", "."},
        {"success drops the message", 0, "MAIN.x", "ignored", ""},
    };
    // "Unknown symbol" with path "MAIN.x" becomes "Unknown symbol. [MAIN.x]". A text that already
    // ends in '.' gets no second one, and an empty text still gets "." on a failure code.
    for (const auto& c : cases) {
        OxaErrorStream s(c.code, c.path);
        s << c.written;
        const OxaError e = s.to_error();
        EXPECT_EQ(e.message, c.expected) << c.name;
        EXPECT_EQ(e.code, c.code) << c.name;
        // failed() follows the code alone, so the zero-code case reports success even though text
        // was written.
        EXPECT_EQ(e.failed(), c.code != 0) << c.name;
    }
    // A stream built from a code alone has no path, so the message ends at the full stop. The
    // integer 5 is streamed as decimal, and append_quoted wraps its text in single quotes.
    OxaErrorStream quoted(1);
    quoted << "type " << 5 << " ";
    quoted.append_quoted("INT");
    EXPECT_EQ(quoted.to_error().message, "type 5 'INT'.");
}

// Only the path that ends the message moves, and only where it is the old path or lies inside it.
TEST(OxaErrorStream, PathMovedToWhereTheValueLies)
{
    const struct {
        const char* name;
        std::string message;
        std::string expected;
    } cases[] = {
        {"a member inside", "Bad. [MAIN.r.t]", "Bad. [MAIN.r[1].t]"},
        {"the path itself", "Bad. [MAIN.r]", "Bad. [MAIN.r[1]]"},
        {"an index after it", "Bad. [MAIN.r[2].t]", "Bad. [MAIN.r[1][2].t]"},
        {"a name that begins the same way", "Bad. [MAIN.rx.t]", "Bad. [MAIN.rx.t]"},
        {"another path", "Bad. [MAIN.q.r]", "Bad. [MAIN.q.r]"},
        {"no path", "Bad.", "Bad."},
        {"the path in the text, not at its end", "Bad [MAIN.r] here.", "Bad [MAIN.r] here."},
    };
    for (const auto& c : cases) {
        // Every case moves "MAIN.r" to "MAIN.r[1]". The old path matches only when it is followed
        // by '.', '[', or the closing bracket, so "MAIN.rx" and "MAIN.q.r" stay as they are. The
        // code is kept unchanged.
        const OxaError moved = with_error_path_moved({HMI_OXA_E_INVALID_DATA, c.message}, "MAIN.r", "MAIN.r[1]");
        EXPECT_EQ(moved.message, c.expected) << c.name;
        EXPECT_EQ(moved.code, HMI_OXA_E_INVALID_DATA) << c.name;
    }
    // A default OxaError has code zero, and moving its path leaves it a success.
    EXPECT_FALSE(with_error_path_moved({}, "MAIN.r", "MAIN.r[1]").failed()) << "success stays success";
}

// The hex part is lowercase and padded to at least two digits (5 gives "0x05"), with no padding
// beyond that (0x12345). Codes without their own name fall back to a shared generic or
// unregistered name.
TEST(OxaErrorCodes, NamesTextsAndHex)
{
    EXPECT_EQ(error_code_text(0), "HMI_OXA_SUCCESS (0x00)");
    EXPECT_EQ(error_code_text(0x10003F), "HMI_OXA_E_SYMBOL_HIDDEN (0x10003f)");
    EXPECT_EQ(error_code_text(0x745), "OXA_API_RETURN_CODE (0x745)");
    EXPECT_EQ(error_code_text(6), "OXA_API_RETURN_CODE (0x06)");
    EXPECT_EQ(error_code_text(0x10003B), "HMI_OXA_IMPL_UNREGISTERED_ERROR_CODE (0x10003b)");
    EXPECT_STREQ(error_code_name(0x10004B), "HMI_OXA_E_RESULT_NOT_PROCESSED");
    EXPECT_EQ(code_hex_text(5), "0x05");
    EXPECT_EQ(code_hex_text(0x12345), "0x12345");
}

// check_oxa_result strips the 0x10000 part of 0x10745 to give device code 0x745 and passes 0x701
// through unchanged. Only 0x702, not 0x70A, counts as unsupported.
TEST(OxaErrorCodes, ResultMapping)
{
    EXPECT_EQ(check_oxa_result(0), 0u);
    EXPECT_EQ(check_oxa_result(0x10745), 0x745u);
    EXPECT_EQ(check_oxa_result(0x701), 0x701u);
    EXPECT_TRUE(is_unsupported_code(0x702));
    EXPECT_FALSE(is_unsupported_code(0x70A));
    // For each raw result, including 0x10701, the result-level check agrees with the code-level
    // one. Any non-zero result maps to a value that is_error_code accepts.
    for (const int32_t ret : {0x701, 0x702, 0x10701, 0x70A, 0}) {
        EXPECT_EQ(is_unsupported_result(ret), is_unsupported_code(ret)) << ret;
        EXPECT_EQ(is_error_code(check_oxa_result(ret)), ret != 0) << ret;
    }
    // -1 never yields a device code: on a closed port the link error is "not connected".
    const int32_t port = 987654;
    uint16_t state = 0, deviceState = 0;
    QirAddr target{};
    // The call runs first to show that -1 is what a port that was never opened returns, which
    // makes the mapping below the one that matters in practice.
    ASSERT_EQ(OxaSyncReadStateReqEx(port, &target, &state, &deviceState), -1);
    EXPECT_EQ(check_oxa_result(-1), 0x100032u);
}

// Numbers past the "Max states" entry at 20 map to "Error", as do 11 and 18 inside the range.
TEST(DeviceStatus, StateNamesAndReasonTexts)
{
    const struct {
        uint32_t state;
        const char* name;
    } states[] = {{0, "Invalid"},   {3, "init"},   {5, "Run"},         {11, "Error"}, {12, "Shutdown"},
                  {17, "Stopping"}, {18, "Error"}, {20, "Max states"}, {21, "Error"}};
    for (const auto& s : states) {
        EXPECT_EQ(device_state_name(s.state), s.name) << s.state;
    }
    // The flag is set for states 5 and 6 but not for 4.
    EXPECT_TRUE(device_state_info(5).flag);
    EXPECT_TRUE(device_state_info(6).flag);
    EXPECT_FALSE(device_state_info(4).flag);

    const struct {
        int32_t code;
        const char* text;
        bool flag;
    } reasons[] = {
        {6, "Target Port Not Found (0x06)", false},
        {7, "Target Machine Not Found (0x07)", false},
        {0x12, "Stop (0x12)", false},
        {0x1B, "Host Unreachable (0x1b)", false},
        {0x710, "No Symbol Information (0x710)", false},
        {0x745, "Timeout (0x745)", false},
        {0x100031, "No Symbol Information (0x100031)", true},
        {0x100036, "HMI_OXA_E_INVALID_SYMBOL (0x100036)", false},
        {0x42, "OXA Error (0x42)", false},
    };
    // Known reasons get a fixed text followed by the hex code in parentheses. An unlisted code
    // (0x42) falls back to "OXA Error", while 0x100036 is shown by its code name. Only 0x100031
    // sets the flag.
    for (const auto& r : reasons) {
        const DeviceStatusText t = runtime_unavailable_reason_text(r.code);
        EXPECT_EQ(t.text, r.text);
        EXPECT_EQ(t.flag, r.flag) << r.text;
    }
}

// With reason 1, a stored failure replaces the default code 0x100031 and its text is appended to
// the message. With reason 2, a stored code replaces the default but its text is not appended.
// Reasons 3 and 9 share code 0x100032 but get different messages.
TEST(DeviceStatus, RuntimeUnavailableErrors)
{
    // clang-format off
    const struct { int32_t reason; RefreshFailure stored; uint32_t code; const char* message; } cases[] = {
        {0, {}, 0x100015, "Symbol information is out of date and currently cannot be updated because the connection timed out."},
        {1, {0x745, "Timeout"}, 0x745, "Initial refresh of symbol information hasn't finished, yet. Timeout."},
        {1, {}, 0x100031, "Initial refresh of symbol information hasn't finished, yet."},
        {2, {}, 0x100047, "Refresh of symbol information hasn't finished, yet."},
        {2, {7, "x"}, 7, "Refresh of symbol information hasn't finished, yet."},
        {3, {}, 0x100032, "Runtime is unavailable but no explicit reason is known."},
        {9, {}, 0x100032, "Runtime unavailable for an unknown reason."},
    };
    // clang-format on
    for (const auto& c : cases) {
        const OxaError e = runtime_unavailable_error(c.reason, c.stored);
        EXPECT_EQ(e.code, c.code) << c.reason;
        EXPECT_EQ(e.message, c.message);
    }
}

// A command that already has a non-zero extension result keeps both its result and its text. An
// empty message sets the code but leaves the existing text. A success sets code 0 and leaves a
// present but empty result string.
TEST(ApplyErrorToCommand, KeepsEarlierResultsAndEmptyMessages)
{
    ZuvoSrv::Command already;
    already.set_extension_result(5);
    already.set_result_string("earlier");
    apply_error_to_command({0x100036, "Unknown."}, already);
    EXPECT_EQ(already.extension_result(), 5u);
    EXPECT_STREQ(already.result_string(), "earlier");

    ZuvoSrv::Command noMessage;
    noMessage.set_result_string("kept");
    apply_error_to_command({0x100036, ""}, noMessage);
    EXPECT_EQ(noMessage.extension_result(), 0x100036u);
    EXPECT_STREQ(noMessage.result_string(), "kept");

    ZuvoSrv::Command success;
    success.set_result_string("old");
    apply_error_to_command({}, success);
    EXPECT_EQ(success.extension_result(), 0u);
    EXPECT_TRUE(success.has_result_string());
    EXPECT_STREQ(success.result_string(), "");
}

// Builds an address from octets written in order into the net id, with unwritten octets left zero
// by the value-initialization. Every caller here passes six octets.
QirAddr addr(std::initializer_list<uint8_t> octets, uint16_t port)
{
    QirAddr a{};
    std::size_t i = 0;
    for (uint8_t o : octets) {
        a.netId.octets[i++] = o;
    }
    a.port = port;
    return a;
}

// More than six parts keeps the first six. Fewer parts, a part above 255, an empty part, a
// non-digit, or empty text all yield the all-zero id.
TEST(QirAddress, ParseAndPrint)
{
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"1.2.3.4.5.6", "1.2.3.4.5.6"},           {"1.2.3.4.5.6.7", "1.2.3.4.5.6"},
        {"192.168.0.10.1.1", "192.168.0.10.1.1"}, {"1.2.3.4.5", "0.0.0.0.0.0"},
        {"1.2.3.4.5.256", "0.0.0.0.0.0"},         {"1.2..4.5.6", "0.0.0.0.0.0"},
        {"1.2.3.4.5.x", "0.0.0.0.0.0"},           {"", "0.0.0.0.0.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qir_net_id_to_string(parse_qir_net_id(c.text), false), c.expected) << c.text;
    }
    // Passing true prints only the first four octets.
    EXPECT_EQ(qir_net_id_to_string(parse_qir_net_id("10.1.2.3.1.1"), true), "10.1.2.3");
}

TEST(QirAddress, CompareNormalizeComplete)
{
    const QirAddr local = normalize_qir_addr(addr({0, 0, 0, 0, 1, 1}, 851));
    EXPECT_EQ(qir_net_id_to_string(local.netId, false), "127.0.0.1.1.1");
    EXPECT_EQ(local.port, 851);
    const QirAddr remote = addr({10, 0, 0, 1, 1, 1}, 851);
    EXPECT_TRUE(qir_addr_equal(normalize_qir_addr(remote), remote));

    // The net ids are equal, so the ports decide: 0x00FF sorts before 0x0100.
    EXPECT_TRUE(qir_addr_less(addr({1, 1, 1, 1, 1, 1}, 0x00FF), addr({1, 1, 1, 1, 1, 1}, 0x0100)));
    EXPECT_TRUE(qir_addr_greater(addr({1, 1, 1, 1, 1, 1}, 0x0100), addr({1, 1, 1, 1, 1, 1}, 0x00FF)));
    // Signed: a port with its top bit set sorts first, whatever the net id.
    EXPECT_TRUE(qir_addr_less(addr({9, 9, 9, 9, 9, 9}, 0x8000), addr({1, 1, 1, 1, 1, 1}, 0x0001)));
    EXPECT_TRUE(qir_net_id_less(addr({1, 2, 3, 4, 5, 6}, 0).netId, addr({1, 2, 3, 5, 0, 0}, 0).netId));
    // Net-id equality ignores the port, whereas address inequality below does not.
    EXPECT_TRUE(qir_net_id_equal(addr({1, 2, 3, 4, 5, 6}, 1).netId, addr({1, 2, 3, 4, 5, 6}, 2).netId));
    EXPECT_FALSE(qir_net_id_not_equal(addr({1, 2, 3, 4, 5, 6}, 1).netId, addr({1, 2, 3, 4, 5, 6}, 2).netId));
    EXPECT_TRUE(qir_net_id_not_equal(addr({1, 2, 3, 4, 5, 6}, 1).netId, addr({1, 2, 3, 4, 5, 7}, 1).netId));
    EXPECT_TRUE(qir_addr_not_equal(addr({1, 2, 3, 4, 5, 6}, 1), addr({1, 2, 3, 4, 5, 6}, 2)));
    EXPECT_FALSE(qir_addr_not_equal(remote, remote));

    const uint8_t ipv4[4] = {192, 168, 1, 2};
    // The zero host octets are filled from the IPv4 bytes when the last octet is 1. With last
    // octet 0 (next line) the id stays unchanged.
    EXPECT_EQ(qir_net_id_to_string(complete_qir_net_id(addr({0, 0, 0, 0, 3, 1}, 0).netId, ipv4), false),
              "192.168.1.2.3.1");
    EXPECT_EQ(qir_net_id_to_string(complete_qir_net_id(addr({0, 0, 0, 0, 3, 0}, 0).netId, ipv4), false), "0.0.0.0.3.0");
    QirAddr cleared = remote;
    clear_qir_addr(cleared);
    EXPECT_TRUE(qir_addr_equal(cleared, QirAddr{}));
}

TEST(QirAddress, NetIdPatterns)
{
    const ZuvoSrv::Value v =
        net_id_patterns_to_value({"10.0.0.1", "10.0.0.1.1.1", "10.0.0.1.2.1", "127.0.0.1.1.1", "1.2", "bad"});
    ASSERT_EQ(v.type(), ZuvoSrv::ValueType::Vector);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(std::string(v[0]), "10.0.0.1.x.x");
    EXPECT_EQ(std::string(v[1]), "127.0.0.1.1.1");
}

} // namespace oxa_error_test
} // namespace ZuvoOxa

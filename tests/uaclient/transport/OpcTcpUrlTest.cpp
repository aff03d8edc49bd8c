// opc.tcp URL parsing: host forms, ports, paths and the URLs that must be refused.
#include "uaclient/transport/OpcTcpUrl.h"

#include <gtest/gtest.h>

namespace opc_tcp_url_test {

using namespace UaStack;

// Each row pairs a URL with the parts it must split into. A URL that names no port gets 4840. An
// IPv6 literal loses its brackets and sets isIpv6Literal. The scheme is matched without regard to
// case, and 65535 is still a valid port.
TEST(OpcTcpUrl, SplitsValidUrls)
{
    const struct {
        const char* label;
        const char* text;
        const char* host;
        std::uint16_t port;
        const char* path;
        bool isIpv6;
    } cases[] = {
        {"name, port, path", "opc.tcp://plc-7.local:4841/UA/Server", "plc-7.local", 4841, "/UA/Server", false},
        {"default port", "opc.tcp://localhost", "localhost", 4840, "", false},
        {"default port with path", "opc.tcp://localhost/x", "localhost", 4840, "/x", false},
        {"IPv4 address", "opc.tcp://127.0.0.1:48010", "127.0.0.1", 48010, "", false},
        {"IPv6 literal", "opc.tcp://[::1]:4840/path", "::1", 4840, "/path", true},
        {"IPv6 without port", "opc.tcp://[fe80::1]", "fe80::1", 4840, "", true},
        {"scheme in capitals", "OPC.TCP://Host:1/", "Host", 1, "/", false},
        {"highest port", "opc.tcp://h:65535", "h", 65535, "", false},
    };
    for (const auto& c : cases) {
        OpcTcpUrl url;
        // ASSERT ends the test at the first refused URL, so the field checks never read a result
        // that was not filled in.
        ASSERT_EQ(parse_opc_tcp_url(c.text, url), OpcUa_Good) << c.label;
        EXPECT_EQ(url.host, c.host) << c.label;
        EXPECT_EQ(url.port, c.port) << c.label;
        EXPECT_EQ(url.path, c.path) << c.label;
        EXPECT_EQ(url.isIpv6Literal, c.isIpv6) << c.label;
    }
}

// Every row must be refused with BadTcpEndpointUrlInvalid. Ports run from 1 to 65535, so 0 and
// 65536 fail, as do user information, a space in the host and anything after an IPv6 closing
// bracket.
TEST(OpcTcpUrl, RefusesMalformedUrls)
{
    const struct {
        const char* label;
        const char* text;
    } cases[] = {
        {"other scheme", "http://localhost:4840"},
        {"no scheme", "localhost:4840"},
        {"empty host", "opc.tcp://:4840"},
        {"empty", ""},
        {"port zero", "opc.tcp://h:0"},
        {"port too large", "opc.tcp://h:65536"},
        {"port not a number", "opc.tcp://h:48a0"},
        {"empty port", "opc.tcp://h:/x"},
        {"unclosed IPv6", "opc.tcp://[::1:4840"},
        {"bad IPv6", "opc.tcp://[zz::1]:4840"},
        {"junk after IPv6", "opc.tcp://[::1]x"},
        {"user information", "opc.tcp://user@host:4840"},
        {"space in host", "opc.tcp://my host:4840"},
    };
    for (const auto& c : cases) {
        OpcTcpUrl url;
        // The seeded host shows that a refused parse writes nothing into the output, not even a
        // partial host.
        url.host = "untouched";
        // EXPECT rather than ASSERT, so every row is still checked after one fails.
        EXPECT_EQ(parse_opc_tcp_url(c.text, url), OpcUa_BadTcpEndpointUrlInvalid) << c.label;
        EXPECT_EQ(url.host, "untouched") << c.label;
    }
}

} // namespace opc_tcp_url_test

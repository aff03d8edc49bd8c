// Parsing of "opc.tcp://host:port/path" endpoint URLs into their parts, IPv6 literals included.
#pragma once

#include "uaclient/types/StatusCodes.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace UaStack {

struct OpcTcpUrl {
    std::string host;          // name or address; an IPv6 literal without its brackets
    std::uint16_t port = 4840; // the OPC UA default when the URL names none
    std::string path;          // everything after the authority, starting with '/' or empty
    bool isIpv6Literal = false;
};

// Splits an opc.tcp URL. The scheme is matched without regard to case; the port must be a
// decimal number from 1 to 65535. Returns BadTcpEndpointUrlInvalid for anything else, leaving
// the output untouched.
[[nodiscard]] UaStatusCode parse_opc_tcp_url(std::string_view text, OpcTcpUrl& url);

} // namespace UaStack

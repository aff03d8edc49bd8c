// The host's network identity: its IPv4 addresses, the first adapter's MAC address, and text
// tests for loopback and any-addresses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ZuvoSrv {

// The IPv4 addresses that the host's name resolves to (address families configured on the
// host only), dotted decimal, in the resolver's order without repeats. A resolver failure gives
// none; a failure to read the host name throws std::system_error.
std::vector<std::string> host_ipv4_addresses();

// 1 when the text contains "127.0.0.1", 2 when it contains "[::1]", else 0.
int loopback_address_kind(std::string_view text);
// 1 when the text contains "0.0.0.0", 2 when it contains "[::]", else 0.
int any_address_kind(std::string_view text);

// The hardware address of the first network adapter other than loopback, as upper-case
// hexadecimal bytes joined by ":" ("00:1A:2B:3C:4D:5E"); empty when there is none.
std::string mac_address_text();
// The same text of given bytes.
std::string mac_address_text(const unsigned char* bytes, std::size_t count);

} // namespace ZuvoSrv

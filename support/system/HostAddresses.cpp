// Host addresses through the Boost.Asio resolver, hardware addresses through getifaddrs.
#include "support/system/HostAddresses.h"

#include "support/strings/StringCompare.h"
#include "support/strings/StringEdit.h"
#include "text/strings/HexText.h"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cerrno>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <system_error>
#include <unistd.h>

namespace ZuvoSrv {

std::vector<std::string> host_ipv4_addresses()
{
    char name[1024] = {};
    // Passing one byte less than the buffer keeps the final byte zero, so the name is terminated
    // even if gethostname truncates it.
    if (::gethostname(name, sizeof name - 1) != 0) {
        throw std::system_error(errno, std::system_category(), "gethostname");
    }
    boost::asio::io_context context;
    boost::asio::ip::tcp::resolver resolver(context);
    boost::system::error_code error;
    // The error_code overload reports a failed lookup instead of throwing. The empty service
    // leaves the port at 0.
    const auto results = resolver.resolve(name, "", boost::asio::ip::resolver_base::address_configured, error);
    std::vector<std::string> addresses;
    if (error) {
        return addresses;
    }
    for (const auto& entry : results) {
        const boost::asio::ip::address address = entry.endpoint().address();
        // The resolver can also give IPv6 entries; these are skipped.
        if (!address.is_v4()) {
            continue;
        }
        std::string text = address.to_string();
        // Entries can repeat an address, so a linear search keeps only the first copy and the
        // resolver's order is kept.
        if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) {
            addresses.push_back(std::move(text));
        }
    }
    return addresses;
}

int loopback_address_kind(std::string_view text)
{
    if (contains(text, "127.0.0.1")) {
        return 1;
    }
    return contains(text, "[::1]") ? 2 : 0;
}

int any_address_kind(std::string_view text)
{
    if (contains(text, "0.0.0.0")) {
        return 1;
    }
    return contains(text, "[::]") ? 2 : 0;
}

std::string mac_address_text(const unsigned char* bytes, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            text.push_back(':');
        }
        text += byte_to_hex(bytes[i]);
    }
    // The whole text is upper-cased at the end, so the letters come out upper-case whatever case
    // byte_to_hex writes.
    return to_upper(std::move(text));
}

std::string mac_address_text()
{
    ifaddrs* interfaces = nullptr;
    // A failing getifaddrs gives the same empty text as a list with no suitable adapter.
    if (::getifaddrs(&interfaces) != 0) {
        return {};
    }
    std::string text;
    for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
        // Only AF_PACKET entries carry a hardware address. Loopback adapters and entries without
        // an address are passed over, and the first remaining entry in list order is used.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET ||
            (entry->ifa_flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        // The reported length is clamped to the size of the sll_addr array, so the read cannot go
        // past it.
        const std::size_t length = std::min<std::size_t>(link->sll_halen, sizeof link->sll_addr);
        text = mac_address_text(link->sll_addr, length);
        break;
    }
    ::freeifaddrs(interfaces);
    return text;
}

} // namespace ZuvoSrv

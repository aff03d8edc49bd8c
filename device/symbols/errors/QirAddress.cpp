/*
 * Works on the raw octets of net ids and addresses. Address equality and ordering go through an
 * 8-byte image made of the net id followed by the port in little-endian order, while net ids
 * compare octet by octet. Text forms are built and parsed as dot-separated decimals.
 * complete_qir_net_id and normalize_qir_addr fill a zero IPv4 part, either from a given IPv4
 * address or with 127.0.0.1. net_id_patterns_to_value reduces net id texts to wildcard patterns
 * for a host list.
 */
#include "device/symbols/errors/QirAddress.h"

#include "host/api/Value.h"

#include <algorithm>
#include <cstring>

namespace ZuvoOxa {

namespace {

// Six net id octets, then the port's low byte and high byte. Comparing two such arrays compares
// net id and port together.
std::array<std::uint8_t, 8> addr_bytes(const QirAddr& addr)
{
    std::array<std::uint8_t, 8> bytes{};
    std::copy(addr.netId.octets, addr.netId.octets + 6, bytes.begin());
    bytes[6] = static_cast<std::uint8_t>(addr.port & 0xFF);
    bytes[7] = static_cast<std::uint8_t>(addr.port >> 8);
    return bytes;
}

// Bytes are folded from index 7 down, so the port's high byte ends up most significant. For
// example, port 0x8000 sets the sign bit, so that address orders before any address with a port
// below 0x8000.
std::int64_t addr_as_int64(const QirAddr& addr)
{
    const auto bytes = addr_bytes(addr);
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        v = (v << 8) | bytes[static_cast<std::size_t>(i)];
    }
    return static_cast<std::int64_t>(v);
}

std::size_t count_dots(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '.'));
}

} // namespace

QirAddr make_qir_addr(const QirNetId& netId, std::uint16_t port) { return QirAddr{netId, port}; }

void clear_qir_addr(QirAddr& addr) { addr = QirAddr{}; }

bool qir_addr_equal(const QirAddr& a, const QirAddr& b) { return addr_bytes(a) == addr_bytes(b); }
bool qir_addr_not_equal(const QirAddr& a, const QirAddr& b) { return !qir_addr_equal(a, b); }
bool qir_net_id_equal(const QirNetId& a, const QirNetId& b) { return std::equal(a.octets, a.octets + 6, b.octets); }
bool qir_net_id_not_equal(const QirNetId& a, const QirNetId& b) { return !qir_net_id_equal(a, b); }
bool qir_addr_less(const QirAddr& a, const QirAddr& b) { return addr_as_int64(a) < addr_as_int64(b); }
bool qir_addr_greater(const QirAddr& a, const QirAddr& b) { return addr_as_int64(a) > addr_as_int64(b); }
bool qir_net_id_less(const QirNetId& a, const QirNetId& b)
{
    // Lexicographic octet order with the first octet weighing most, unlike qir_addr_less, where
    // the last byte weighs most.
    return std::lexicographical_compare(a.octets, a.octets + 6, b.octets, b.octets + 6);
}

bool is_zero_ipv4(const std::uint8_t ipv4[4]) { return ipv4[0] == 0 && ipv4[1] == 0 && ipv4[2] == 0 && ipv4[3] == 0; }

bool is_partial_qir_net_id(const QirNetId& netId)
{
    // For example, 0.0.0.0.1.1 is partial, while 0.0.0.0.1.0 and 1.0.0.0.1.1 are not.
    return is_zero_ipv4(netId.octets) && netId.octets[4] != 0 && netId.octets[5] != 0;
}

QirNetId complete_qir_net_id(const QirNetId& netId, const std::uint8_t ipv4[4])
{
    if (!is_partial_qir_net_id(netId)) {
        return netId;
    }
    QirNetId completed = netId;
    // Only the first four octets are replaced; the two sub-ids stay as they were.
    std::copy(ipv4, ipv4 + 4, completed.octets);
    return completed;
}

QirAddr normalize_qir_addr(QirAddr addr)
{
    // Octets 1 and 2 are already zero here, so setting the first and fourth octets yields
    // 127.0.0.1.
    if (is_zero_ipv4(addr.netId.octets)) {
        addr.netId.octets[0] = 127;
        addr.netId.octets[3] = 1;
    }
    return addr;
}

std::string qir_net_id_to_string(const QirNetId& netId, bool shortForm)
{
    std::string text;
    const std::size_t count = shortForm ? 4 : 6;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            text += '.';
        }
        text += std::to_string(static_cast<unsigned>(netId.octets[i]));
    }
    return text;
}

QirNetId parse_qir_net_id(const std::string& text)
{
    QirNetId result;
    std::size_t octet = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('.', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string component = text.substr(start, end - start);
        if (component.empty()) {
            // An empty component, as in "1..2" or a text with a leading dot, rejects the whole
            // text.
            return {};
        }
        unsigned value = 0;
        for (char c : component) {
            if (c < '0' || c > '9') {
                return {};
            }
            value = value * 10 + static_cast<unsigned>(c - '0');
            // The range is checked after each digit, so a long run of digits is rejected before
            // value can overflow.
            if (value > 255) {
                return {};
            }
        }
        result.octets[octet++] = static_cast<std::uint8_t>(value);
        // Parsing stops after the sixth octet, so anything after it is ignored: "1.2.3.4.5.6.junk"
        // is accepted.
        if (octet == 6) {
            return result;
        }
        start = end + 1;
    }
    // Fewer than six octets, including an empty text or "1.2.3.4.5.", gives the all-zero id.
    return {};
}

ZuvoSrv::Value net_id_patterns_to_value(const std::set<std::string>& netIds)
{
    std::set<std::string> patterns;
    for (const std::string& text : netIds) {
        const std::size_t dots = count_dots(text);
        // A text with three dots is taken as IPv4 and gets ".x.x" appended. Texts with any dot
        // count other than 3 or 5 are dropped.
        if (dots == 3) {
            patterns.insert(text + ".x.x");
        } else if (dots == 5) {
            if (text.rfind("127.0.0.1", 0) == 0) {
                patterns.insert(text);
            } else {
                std::size_t pos = 0;
                for (int i = 0; i < 4; ++i) {
                    pos = text.find('.', pos) + 1;
                }
                patterns.insert(text.substr(0, pos) + "x.x");
            }
        }
    }
    ZuvoSrv::Value list;
    list.set_type(ZuvoSrv::ValueType::Vector);
    for (const std::string& pattern : patterns) {
        list << ZuvoSrv::Value(pattern.c_str());
    }
    return list;
}

} // namespace ZuvoOxa

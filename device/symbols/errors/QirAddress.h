// Helpers on device network ids (QirNetId) and device addresses (QirAddr): comparison,
// completion, normalisation and text forms.
#pragma once

#include "device/oxa/QirAddr.h"

#include <cstdint>
#include <set>
#include <string>

namespace ZuvoSrv {
class Value;
}

namespace ZuvoOxa {

QirAddr make_qir_addr(const QirNetId& netId, std::uint16_t port);
void clear_qir_addr(QirAddr& addr);
bool qir_addr_equal(const QirAddr& a, const QirAddr& b);
bool qir_addr_not_equal(const QirAddr& a, const QirAddr& b);
bool qir_net_id_equal(const QirNetId& a, const QirNetId& b);
bool qir_net_id_not_equal(const QirNetId& a, const QirNetId& b);
// The 8 bytes read as one signed little-endian 64-bit number: the port's high byte weighs most.
bool qir_addr_less(const QirAddr& a, const QirAddr& b);
bool qir_addr_greater(const QirAddr& a, const QirAddr& b);
bool qir_net_id_less(const QirNetId& a, const QirNetId& b);

bool is_zero_ipv4(const std::uint8_t ipv4[4]);
// Octets 1-4 zero and both sub-ids non-zero.
bool is_partial_qir_net_id(const QirNetId& netId);
QirNetId complete_qir_net_id(const QirNetId& netId, const std::uint8_t ipv4[4]);
// A zero IPv4 part becomes 127.0.0.1; sub-ids and port stay.
QirAddr normalize_qir_addr(QirAddr addr);

std::string qir_net_id_to_string(const QirNetId& netId, bool shortForm);
// Six decimal octets joined by "."; any fault gives the all-zero id.
QirNetId parse_qir_net_id(const std::string& text);

// Sorted, unique patterns ("a.b.c.d.x.x") as a host list of strings.
ZuvoSrv::Value net_id_patterns_to_value(const std::set<std::string>& netIds);

} // namespace ZuvoOxa

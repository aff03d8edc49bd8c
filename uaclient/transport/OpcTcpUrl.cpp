// Parsing of opc.tcp endpoint URLs.
#include "uaclient/transport/OpcTcpUrl.h"

#include <boost/asio/ip/address.hpp>

#include <cctype>

namespace UaStack {
namespace {

constexpr std::string_view kScheme = "opc.tcp://";

bool starts_with_scheme(std::string_view text)
{
    if (text.size() < kScheme.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != kScheme[i]) {
            return false;
        }
    }
    return true;
}

bool parse_port(std::string_view digits, std::uint16_t& port)
{
    // The length check comes before the loop, so value stays at most 99999 and cannot overflow.
    // Leading zeros pass: "080" gives 80, while "0" and "65536" fail the range check.
    if (digits.empty() || digits.size() > 5) {
        return false;
    }
    std::uint32_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value == 0 || value > 65535) {
        return false;
    }
    port = static_cast<std::uint16_t>(value);
    return true;
}

bool is_host_name_char(char c)
{
    // Registered names (RFC 3986): unreserved characters, percent escapes and sub-delimiters;
    // '@' (user information) is not accepted.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~' || c == '%' ||
           c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' || c == ',' ||
           c == ';' || c == '=';
}

} // namespace

UaStatusCode parse_opc_tcp_url(std::string_view text, OpcTcpUrl& url)
{
    if (!starts_with_scheme(text)) {
        return OpcUa_BadTcpEndpointUrlInvalid;
    }
    std::string_view rest = text.substr(kScheme.size());
    const std::size_t authorityEnd = rest.find('/');
    std::string_view authority = rest.substr(0, authorityEnd);
    const std::string_view path =
        authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);

    OpcTcpUrl parsed;
    std::string_view portText;
    // A bracketed authority is an IPv6 literal, checked by Asio's parser. Its host is stored
    // without the brackets.
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return OpcUa_BadTcpEndpointUrlInvalid;
        }
        const std::string_view literal = authority.substr(1, close - 1);
        boost::system::error_code error;
        const auto address = boost::asio::ip::make_address_v6(std::string(literal), error);
        if (error || literal.empty()) {
            return OpcUa_BadTcpEndpointUrlInvalid;
        }
        (void)address;
        parsed.host = std::string(literal);
        parsed.isIpv6Literal = true;
        // After ']' only ":port" or nothing may follow. "[::1]x" fails, and "[::1]:" fails because
        // its port text is empty.
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return OpcUa_BadTcpEndpointUrlInvalid;
            }
            portText = after.substr(1);
            if (!parse_port(portText, parsed.port)) {
                return OpcUa_BadTcpEndpointUrlInvalid;
            }
        }
    } else {
        // The host ends at the first colon. An unbracketed "::1" gives an empty host and fails.
        // "h:1:2" leaves "1:2" as port text, which fails on the ':'.
        const std::size_t colon = authority.find(':');
        const std::string_view host = authority.substr(0, colon);
        if (host.empty()) {
            return OpcUa_BadTcpEndpointUrlInvalid;
        }
        for (char c : host) {
            if (!is_host_name_char(c)) {
                return OpcUa_BadTcpEndpointUrlInvalid;
            }
        }
        parsed.host = std::string(host);
        // Without a colon the port keeps the OpcTcpUrl default of 4840.
        if (colon != std::string_view::npos) {
            portText = authority.substr(colon + 1);
            if (!parse_port(portText, parsed.port)) {
                return OpcUa_BadTcpEndpointUrlInvalid;
            }
        }
    }
    parsed.path = std::string(path);
    // All parsing works on the local parsed, so each early return leaves url as it was.
    url = std::move(parsed);
    return OpcUa_Good;
}

} // namespace UaStack

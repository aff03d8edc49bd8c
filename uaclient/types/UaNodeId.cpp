// Null test, order and text forms of UaNodeId and UaExpandedNodeId.
#include "uaclient/types/UaNodeId.h"

#include "text/strings/Base64.h"

#include <charconv>

namespace {

// Parses a whole decimal number of type T. False on anything else.
template <typename T>
bool parse_decimal(std::string_view text, T& out)
{
    if (text.empty()) {
        return false;
    }
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check rejects trailing text such as "12x", which from_chars would stop before. A
    // value too large for T, such as "70000" for a uint16_t, fails through ec.
    if (ec != std::errc() || end != text.data() + text.size()) {
        return false;
    }
    out = value;
    return true;
}

// "ns=<n>;" prefix, if present, consumed from `text`.
bool take_namespace_index(std::string_view& text, std::uint16_t& ns)
{
    // Without the prefix the namespace is 0, and text is left unchanged for parse_identifier.
    ns = 0;
    if (text.substr(0, 3) != "ns=") {
        return true;
    }
    // This is the first ';' in the text, so in "ns=2;s=a;b" it ends the index, and the string id
    // keeps its own semicolons.
    const std::size_t semicolon = text.find(';');
    if (semicolon == std::string_view::npos || !parse_decimal(text.substr(3, semicolon - 3), ns)) {
        return false;
    }
    // For "ns=2;s=Motor" this leaves "s=Motor".
    text.remove_prefix(semicolon + 1);
    return true;
}

bool parse_identifier(std::string_view text, std::uint16_t ns, UaNodeId& out)
{
    // The identifier needs a kind letter and '='. "i=" passes here with an empty value that
    // parse_decimal rejects, while "s=" yields an empty string id.
    if (text.size() < 2 || text[1] != '=') {
        return false;
    }
    const std::string_view value = text.substr(2);
    switch (text[0]) {
    case 'i': {
        std::uint32_t id = 0;
        if (!parse_decimal(value, id)) {
            return false;
        }
        out = UaNodeId(id, ns);
        return true;
    }
    // String ids take the rest verbatim, including any ';' or '='.
    case 's': out = UaNodeId(UaString(value), ns); return true;
    case 'g': {
        UaGuid guid;
        if (!UaGuid::from_string(value, guid)) {
            return false;
        }
        out = UaNodeId(guid, ns);
        return true;
    }
    case 'b': {
        // The opaque id must be strict base64. A failure leaves `out` unchanged.
        auto bytes = ZuvoSrv::base64_decode_strict(value);
        if (!bytes) {
            return false;
        }
        out = UaNodeId(UaByteString(std::move(*bytes)), ns);
        return true;
    }
    default: return false;
    }
}

std::string identifier_text(const UaNodeId& id)
{
    switch (id.identifier_type()) {
    // Only the identifier is written here. The namespace prefix is added by the callers.
    case UaNodeIdType::Numeric: return "i=" + std::to_string(id.numeric());
    case UaNodeIdType::String: return "s=" + id.string_id().to_utf8();
    case UaNodeIdType::Guid: return "g=" + id.guid().to_string();
    case UaNodeIdType::Opaque: return "b=" + ZuvoSrv::base64_encode(id.opaque().bytes());
    }
    return {};
}

} // namespace

bool UaNodeId::is_null() const
{
    // A nonzero namespace is never null, even with identifier 0.
    if (ns_ != 0) {
        return false;
    }
    switch (identifier_type()) {
    case UaNodeIdType::Numeric: return numeric() == 0;
    case UaNodeIdType::String: return string_id().is_empty();
    case UaNodeIdType::Guid: return guid().is_null();
    // UaByteString::is_empty is true for null as well, so both a null and an empty opaque id
    // count.
    case UaNodeIdType::Opaque: return opaque().is_empty();
    }
    return false;
}

std::string UaNodeId::to_string() const
{
    std::string text;
    // UaNodeId(85) prints "i=85", and UaNodeId(85, 2) prints "ns=2;i=85".
    if (ns_ != 0) {
        text = "ns=" + std::to_string(ns_) + ";";
    }
    return text + identifier_text(*this);
}

bool UaNodeId::from_string(std::string_view text, UaNodeId& out)
{
    std::uint16_t ns = 0;
    if (!take_namespace_index(text, ns)) {
        return false;
    }
    return parse_identifier(text, ns, out);
}

std::strong_ordering operator<=>(const UaNodeId& a, const UaNodeId& b)
{
    if (auto c = a.ns_ <=> b.ns_; c != 0) {
        return c;
    }
    // Ids of different kinds order by variant index: Numeric < String < Guid < Opaque, so within
    // one namespace every numeric id precedes every string id.
    if (auto c = a.id_.index() <=> b.id_.index(); c != 0) {
        return c;
    }
    switch (a.identifier_type()) {
    case UaNodeIdType::Numeric: return a.numeric() <=> b.numeric();
    case UaNodeIdType::String: return a.string_id() <=> b.string_id();
    case UaNodeIdType::Guid: return a.guid() <=> b.guid();
    case UaNodeIdType::Opaque: return a.opaque() <=> b.opaque();
    }
    return std::strong_ordering::equal;
}

std::string UaExpandedNodeId::to_string() const
{
    std::string text;
    if (serverIndex_ != 0) {
        text += "svr=" + std::to_string(serverIndex_) + ";";
    }
    if (!namespaceUri_.is_null()) {
        // ';' inside the URI would end the prefix early; OPC UA Part 6 escapes it as %3B.
        std::string uri;
        for (char c : namespaceUri_.view()) {
            // '%' is escaped too, so a URI literally containing "%3B" is written "%253B" and
            // from_string reads it back unchanged.
            uri += c == ';' ? std::string("%3B") : c == '%' ? std::string("%25") : std::string(1, c);
        }
        text += "nsu=" + uri + ";";
        // With a URI the namespace index is not written, and from_string gives namespace 0 for an
        // nsu= form.
        return text + identifier_text(nodeId_);
    }
    return text + nodeId_.to_string();
}

bool UaExpandedNodeId::from_string(std::string_view text, UaExpandedNodeId& out)
{
    std::uint32_t serverIndex = 0;
    // "svr=" is recognised only at the very start, before "nsu=" or "ns=".
    if (text.substr(0, 4) == "svr=") {
        const std::size_t semicolon = text.find(';');
        if (semicolon == std::string_view::npos || !parse_decimal(text.substr(4, semicolon - 4), serverIndex)) {
            return false;
        }
        text.remove_prefix(semicolon + 1);
    }
    UaString uri;
    std::uint16_t ns = 0;
    if (text.substr(0, 4) == "nsu=") {
        // The first ';' ends the URI, which is why to_string escapes semicolons inside it.
        const std::size_t semicolon = text.find(';');
        if (semicolon == std::string_view::npos) {
            return false;
        }
        std::string decoded;
        const std::string_view raw = text.substr(4, semicolon - 4);
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // Lower-case "%3b" is accepted as well. Any other %xx, such as "%20", is copied as the
            // three characters.
            if (raw.substr(i, 3) == "%3B" || raw.substr(i, 3) == "%3b") {
                decoded += ';';
                i += 2;
            } else if (raw.substr(i, 3) == "%25") {
                decoded += '%';
                i += 2;
            } else {
                decoded += raw[i];
            }
        }
        uri = UaString(std::move(decoded));
        text.remove_prefix(semicolon + 1);
    } else if (!take_namespace_index(text, ns)) {
        return false;
    }
    UaNodeId nodeId;
    if (!parse_identifier(text, ns, nodeId)) {
        return false;
    }
    // `out` is written only after every part has parsed.
    out = UaExpandedNodeId(std::move(nodeId), std::move(uri), serverIndex);
    return true;
}

std::strong_ordering operator<=>(const UaExpandedNodeId& a, const UaExpandedNodeId& b)
{
    // The order is server index, then namespace URI, then NodeId.
    if (auto c = a.serverIndex_ <=> b.serverIndex_; c != 0) {
        return c;
    }
    if (auto c = a.namespaceUri_ <=> b.namespaceUri_; c != 0) {
        return c;
    }
    return a.nodeId_ <=> b.nodeId_;
}

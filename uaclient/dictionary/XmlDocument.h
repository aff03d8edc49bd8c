// A small, bounded XML reader for the legacy OPC UA binary type dictionaries (OPC UA Part 5,
// Annex D, "Opc.Binary" schemas read from a server): elements and attributes only. Text content
// is skipped; DTDs are refused (no entity definitions to expand).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace UaStack {

struct XmlElement {
    std::string name;                                            // as written, with its prefix ("opc:StructuredType")
    std::vector<std::pair<std::string, std::string>> attributes; // values with references resolved
    std::vector<XmlElement> children;

    // The value of an attribute, or null.
    [[nodiscard]] const std::string* attribute(std::string_view attributeName) const;
    // The name without its prefix.
    [[nodiscard]] std::string_view local_name() const;
    // The prefix ("" when there is none).
    [[nodiscard]] std::string_view prefix() const;
};

struct XmlLimits {
    std::size_t maxInputBytes = 16 * 1024 * 1024;
    std::uint32_t maxDepth = 32;
    std::size_t maxElements = 250000;
    std::size_t maxAttributes = 64; // per element
};

// Parses one document. False with a reason (and its byte offset) in `error` for anything that is
// not well-formed within the limits; `root` is written only on success.
[[nodiscard]] bool parse_xml(std::string_view text, XmlElement& root, std::string& error, const XmlLimits& limits = {});

} // namespace UaStack

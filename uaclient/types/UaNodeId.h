// UaNodeId (namespace index + numeric, string, GUID or opaque identifier) and UaExpandedNodeId
// (a NodeId with an optional namespace URI and server index), with their text forms
// ("ns=2;s=Motor", "i=85", "svr=1;nsu=urn:x;g=...") and a strict weak order for map keys.
#pragma once

#include "uaclient/types/UaByteString.h"
#include "uaclient/types/UaGuid.h"
#include "uaclient/types/UaString.h"

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

enum class UaNodeIdType : std::uint8_t { Numeric = 0, String = 1, Guid = 2, Opaque = 3 };

class UaNodeId {
public:
    UaNodeId() = default; // ns=0;i=0, the null NodeId
    UaNodeId(std::uint32_t id, std::uint16_t namespaceIndex = 0) : ns_(namespaceIndex), id_(id) {}
    UaNodeId(UaString id, std::uint16_t namespaceIndex) : ns_(namespaceIndex), id_(std::move(id)) {}
    UaNodeId(UaGuid id, std::uint16_t namespaceIndex) : ns_(namespaceIndex), id_(id) {}
    UaNodeId(UaByteString id, std::uint16_t namespaceIndex) : ns_(namespaceIndex), id_(std::move(id)) {}

    [[nodiscard]] UaNodeIdType identifier_type() const { return static_cast<UaNodeIdType>(id_.index()); }
    [[nodiscard]] std::uint16_t namespace_index() const { return ns_; }
    void set_namespace_index(std::uint16_t ns) { ns_ = ns; }

    // The identifier; each accessor is valid only for its identifier_type().
    [[nodiscard]] std::uint32_t numeric() const { return std::get<0>(id_); }
    [[nodiscard]] const UaString& string_id() const { return std::get<1>(id_); }
    [[nodiscard]] const UaGuid& guid() const { return std::get<2>(id_); }
    [[nodiscard]] const UaByteString& opaque() const { return std::get<3>(id_); }

    // Null NodeId (OPC UA Part 3, 8.2.4): namespace 0 and a null or empty identifier of any kind.
    [[nodiscard]] bool is_null() const;

    // "ns=2;s=x"; the namespace prefix is left out for namespace 0; opaque ids in base64.
    [[nodiscard]] std::string to_string() const;
    // Parses the text form above. Writes `out` only on success.
    [[nodiscard]] static bool from_string(std::string_view text, UaNodeId& out);

    friend bool operator==(const UaNodeId&, const UaNodeId&) = default;
    // Order: namespace index, identifier type, identifier.
    friend std::strong_ordering operator<=>(const UaNodeId& a, const UaNodeId& b);

private:
    std::uint16_t ns_ = 0;
    std::variant<std::uint32_t, UaString, UaGuid, UaByteString> id_{std::uint32_t{0}};
};

class UaExpandedNodeId {
public:
    UaExpandedNodeId() = default;
    UaExpandedNodeId(UaNodeId nodeId, UaString namespaceUri = {}, std::uint32_t serverIndex = 0)
        : nodeId_(std::move(nodeId)), namespaceUri_(std::move(namespaceUri)), serverIndex_(serverIndex)
    {
    }

    [[nodiscard]] const UaNodeId& node_id() const { return nodeId_; }
    [[nodiscard]] const UaString& namespace_uri() const { return namespaceUri_; }
    [[nodiscard]] std::uint32_t server_index() const { return serverIndex_; }
    void set_node_id(UaNodeId nodeId) { nodeId_ = std::move(nodeId); }
    void set_namespace_uri(UaString uri) { namespaceUri_ = std::move(uri); }
    void set_server_index(std::uint32_t index) { serverIndex_ = index; }

    // Local: no server index and no namespace URI (the namespace index is meaningful).
    [[nodiscard]] bool is_local() const { return serverIndex_ == 0 && namespaceUri_.is_null(); }
    [[nodiscard]] bool is_null() const { return is_local() && nodeId_.is_null(); }

    // "svr=1;nsu=urn:x;s=a"; without the prefixes that hold their defaults.
    [[nodiscard]] std::string to_string() const;
    [[nodiscard]] static bool from_string(std::string_view text, UaExpandedNodeId& out);

    friend bool operator==(const UaExpandedNodeId&, const UaExpandedNodeId&) = default;
    friend std::strong_ordering operator<=>(const UaExpandedNodeId& a, const UaExpandedNodeId& b);

private:
    UaNodeId nodeId_;
    UaString namespaceUri_;
    std::uint32_t serverIndex_ = 0;
};

using UaNodeIdArray = std::vector<UaNodeId>;
using UaExpandedNodeIdArray = std::vector<UaExpandedNodeId>;

/*
 * Turns node ids into definition names. node_identifier_text renders the identifier by its kind,
 * and make_type_id_name frames that text with a prefix, the namespace and a fixed suffix. Both it
 * and clean_definition_name then replace the characters that cannot stand in a definition
 * reference.
 */
#include "mapping/schema/DefinitionNames.h"

#include "mapping/values/GuidForms.h"
#include "support/strings/StringEdit.h"
#include "text/strings/HexText.h"

#include <algorithm>
#include <span>

namespace ZuvoOpcUa {

namespace {

constexpr const char* kReplacementCharacter = "\xEF\xBF\xBD";
constexpr std::size_t kMaxOpaqueText = 255;

void clean_brackets_and_marks(std::string& name)
{
    ZuvoSrv::replace_char(name, '[', '.');
    ZuvoSrv::replace_char(name, ']', '.');
    ZuvoSrv::replace_all(name, "/", "__SLASH__");
    ZuvoSrv::replace_all(name, "#", "__HASH__");
}

} // namespace

std::string node_identifier_text(const UaNodeId& node)
{
    switch (node.identifier_type()) {
    case UaNodeIdType::Numeric: return std::to_string(node.numeric());
    case UaNodeIdType::String: return node.string_id().to_utf8();
    case UaNodeIdType::Guid: return guid_to_braced_text(node.guid());
    case UaNodeIdType::Opaque: {
        // "0x" and as many whole bytes as fit in kMaxOpaqueText characters.
        const std::span<const std::uint8_t> bytes = node.opaque().bytes();
        // With kMaxOpaqueText at 255, (255 - 2) / 2 keeps at most 126 bytes, which gives 252 hex
        // digits plus "0x", 254 characters in all; a shorter id keeps all its bytes.
        return "0x" + ZuvoSrv::bytes_to_upper_hex(bytes.first(std::min(bytes.size(), (kMaxOpaqueText - 2) / 2)));
    }
    }
    return {};
}

std::string make_type_id_name(const UaNodeId& node, const std::string& namespaceName, bool isTypeId)
{
    std::string name = isTypeId ? "UA.TYPEID." : "UA.ID.";
    name += namespaceName;
    name += '.';
    name += node_identifier_text(node);
    name += ".ZUVO_GENERIC_TYP";
    // No replacement text contains any of the replaced characters, so the order of the steps here
    // and in clean_definition_name gives the same name.
    ZuvoSrv::replace_char(name, ':', '.');
    ZuvoSrv::replace_all(name, kReplacementCharacter, "__NOT_AN_UTF8_CHAR__");
    clean_brackets_and_marks(name);
    return name;
}

void clean_definition_name(std::string& name)
{
    ZuvoSrv::replace_char(name, ':', '.');
    clean_brackets_and_marks(name);
    ZuvoSrv::replace_all(name, kReplacementCharacter, "__NOT_AN_UTF8_CHAR__");
}

} // namespace ZuvoOpcUa

// Reading and resolving "$ref", and the node's effective host type through its reference.
#include "jsonschema/schema/model/JsonSchema.h"

#include "jsonschema/schema/exceptions/SchemaExceptions.h"
#include "jsonschema/schema/references/SchemaRegistry.h"
#include "support/strings/StringCompare.h"
#include "support/strings/StringEdit.h"

#include <cctype>
#include <string>
#include <string_view>

namespace ZuvoSrv {

namespace {
// The host's own schema file, referenced relatively from other schema files.
constexpr std::string_view hostSchemaParentPath = "../ZuvoSrv/schema/ZuvoSrv.Schema.json";
constexpr std::string_view hostSchemaSiblingPath = "./ZuvoSrv.Schema.json";
constexpr std::string_view definitionsPointer = "#/definitions/";
bool has_scheme_authority(const std::string& uri) { return uri.find("://") != std::string::npos; }

// A JSON pointer token as written in a URI fragment: percent escapes, then "~1" and "~0". A token
// with neither (nearly every definition name) is taken as it is, in one allocation.
std::string decode_pointer_token(std::string_view text)
{
    if (text.find_first_of("%~") == std::string_view::npos) {
        return std::string(text);
    }
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) && hex(text[i + 2])) {
            decoded += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    replace_all(decoded, "~1", "/");
    replace_all(decoded, "~0", "~");
    return decoded;
}

} // namespace

std::string resolve_uri(const std::string& base, const std::string& reference)
{
    if (reference.empty() || reference[0] == '#' || has_scheme_authority(reference) || starts_with(reference, "urn:")) {
        return reference;
    }
    const std::size_t authority = base.find("://");
    if (authority == std::string::npos) {
        return reference;
    }
    std::string document = base.substr(0, base.find('#'));
    if (reference[0] == '/') {
        const std::size_t pathStart = document.find('/', authority + 3);
        return document.substr(0, pathStart) + reference;
    }
    const std::size_t lastSlash = document.rfind('/');
    if (lastSlash == std::string::npos || lastSlash < authority + 3) {
        return document + "/" + reference;
    }
    return document.substr(0, lastSlash + 1) + reference;
}

void JsonSchema::parse_ref(const SchemaDocument& document)
{
    if (!document.IsObject() || !document.HasMember("$ref")) {
        return;
    }
    const SchemaDocument& value = document["$ref"];
    if (!value.IsString()) {
        throw syntax_exception(path, "$ref");
    }
    rawRef.assign(value.GetString(), value.GetStringLength());
    if (rawRef == "#") {
        refKind = SchemaRefKind::Root;
        ref = "#";
        return;
    }
    if (starts_with(rawRef, jsonSchemaDraftPrefix)) {
        refKind = SchemaRefKind::MetaSchema;
        ref = rawRef;
        return;
    }
    // Made in place from the raw text: a list of 60,000 variables has as many references.
    const std::string_view raw(rawRef);
    const auto hostSchema = [&](std::string_view relative) {
        const std::string_view uri(serverSchemaUri);
        std::string text;
        text.reserve(uri.size() + raw.size() - relative.size());
        text.append(uri).append(raw.substr(relative.size()));
        return text;
    };
    std::string text;
    // Both relative spellings of the host's schema file name the host schema URI.
    if (starts_with(raw, hostSchemaParentPath)) {
        text = hostSchema(hostSchemaParentPath);
    } else if (starts_with(raw, hostSchemaSiblingPath)) {
        text = hostSchema(hostSchemaSiblingPath);
    } else if (starts_with(raw, definitionsPointer)) {
        text = decode_pointer_token(raw.substr(definitionsPointer.size()));
    } else {
        text = rawRef;
    }
    refKind = SchemaRefKind::Reference;
    ref = std::move(text);
}

ConstSchemaPtr JsonSchema::resolve_ref(const std::string& base, const std::string& reference,
                                       const ConstSchemaPtr& root) const
{
    if (refKind == SchemaRefKind::MetaSchema) {
        return shared_from_this();
    }
    if (reference == "#") {
        // "#" inside another registered document names that document's root.
        if (root && root->baseUri != base) {
            if (SchemaPtr other = find_registered_document_root(base)) {
                return other;
            }
        }
        return root;
    }
    SchemaPtr found = find_registered_schema(base, reference);
    if (found) {
        return found;
    }
    // Relative references resolve against the base URI when it is hierarchical.
    const std::string absolute = resolve_uri(base, reference);
    if (absolute != reference && (found = find_registered_schema(base, absolute))) {
        return found;
    }
    // A pointer into another registered document is followed from that document's root.
    const SchemaRefParts parts = split_schema_ref(base, absolute);
    if (parts.documentUri != base) {
        if (const SchemaPtr other = find_registered_document_root(parts.documentUri)) {
            return other->schema_at_pointer("#/" + parts.key, 0);
        }
    }
    if (!root) {
        return found;
    }
    return root->schema_at_pointer(reference, 0);
}

ValueType JsonSchema::value_type(bool throughCombinators, const ConstSchemaPtr& root) const
{
    // Without a reference the node's own type is the answer; no walk (and no check) needed.
    if (!throughCombinators && ref.empty()) {
        return valueType;
    }
    RecursionCheck check;
    return value_type_checked(throughCombinators, root, check);
}

ValueType JsonSchema::value_type_checked(bool throughCombinators, const ConstSchemaPtr& root,
                                         RecursionCheck& check) const
{
    RecursionVisitor visitor(check);
    if (throughCombinators) {
        ConstSchemaPtr selected;
        return combined_value_type_checked(selected, nullptr, check);
    }
    if (ref.empty()) {
        return valueType;
    }
    ConstSchemaPtr target = resolve_ref(baseUri, ref, root);
    if (target && !visitor.visit(*target)) {
        return target->value_type_checked(false, root, check);
    }
    return valueType;
}

} // namespace ZuvoSrv

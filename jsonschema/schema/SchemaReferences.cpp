// Reading and resolving "$ref", and the node's effective host type through its reference.
#include "jsonschema/schema/JsonSchema.h"

#include "jsonschema/schema/SchemaExceptions.h"
#include "jsonschema/schema/SchemaRegistry.h"
#include "support/strings/StringCompare.h"
#include "support/strings/StringEdit.h"

namespace ZuvoSrv {

namespace {
// The host's own schema file, referenced relatively from other schema files.
constexpr const char* hostSchemaParentPath = "../ZuvoSrv/schema/ZuvoSrv.Schema.json";
constexpr const char* hostSchemaSiblingPath = "./ZuvoSrv.Schema.json";
} // namespace

// Nodes without $ref keep their reference fields untouched; a $ref that is not a string throws a
// syntax error at this node's path.
void JsonSchema::parse_ref(const SchemaDocument& document) {
    if (!document.IsObject() || !document.HasMember("$ref")) return;
    const SchemaDocument& value = document["$ref"];
    if (!value.IsString()) throw syntax_exception(path, "$ref");
    rawRef.assign(value.GetString(), value.GetStringLength());
    // "#" marks the root, and a text starting with jsonSchemaDraftPrefix is kept as a meta-schema
    // reference. Anything else becomes a Reference.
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
    std::string text = rawRef;
    // Both relative spellings of the host's schema file name the host schema URI.
    if (starts_with(text, hostSchemaParentPath))
        replace_first(text, hostSchemaParentPath, serverSchemaUri);
    else if (starts_with(text, hostSchemaSiblingPath))
        replace_first(text, hostSchemaSiblingPath, serverSchemaUri);
    // "#/definitions/Point" becomes "Point"; the prefix is removed only at the start of the text.
    remove_prefix(text, "#/definitions/");
    refKind = SchemaRefKind::Reference;
    ref = std::move(text);
}

// Lookup order: a meta-schema reference returns this node and "#" returns root. Then come the
// registry by base and reference, another registered document's root, and a pointer inside this
// root. With no root and no match, it returns the empty found.
ConstSchemaPtr JsonSchema::resolve_ref(const std::string& base, const std::string& reference,
                                       const ConstSchemaPtr& root) const {
    if (refKind == SchemaRefKind::MetaSchema) return shared_from_this();
    if (reference == "#") return root;
    SchemaPtr found = find_registered_schema(base, reference);
    if (found) return found;
    // A pointer into another registered document is followed from that document's root.
    const SchemaRefParts parts = split_schema_ref(base, reference);
    // Only a reference naming a different document is followed from that document's root, with
    // parts.key turned into the pointer "#/" + key.
    if (parts.documentUri != base) {
        if (const SchemaPtr other = find_registered_document_root(parts.documentUri))
            return other->schema_at_pointer("#/" + parts.key, 0);
    }
    if (!root) return found;
    return root->schema_at_pointer(reference, 0);
}

// Starts a fresh RecursionCheck for one standalone type lookup.
ValueType JsonSchema::value_type(bool throughCombinators, const ConstSchemaPtr& root) const {
    RecursionCheck check;
    return value_type_checked(throughCombinators, root, check);
}

ValueType JsonSchema::value_type_checked(bool throughCombinators, const ConstSchemaPtr& root,
                                         RecursionCheck& check) const {
    RecursionVisitor visitor(check);
    // Through combinators, $ref and root are not consulted here; combined_value_type_checked
    // decides.
    if (throughCombinators) {
        ConstSchemaPtr selected;
        return combined_value_type_checked(selected, nullptr, check);
    }
    // Without $ref this is the node's own valueType. With one, the target's type is followed
    // recursively. A target already visited in this chain, such as a self-reference, or an
    // unresolved reference falls back to this node's own valueType.
    if (ref.empty()) return valueType;
    ConstSchemaPtr target = resolve_ref(baseUri, ref, root);
    if (target && !visitor.visit(*target)) return target->value_type_checked(false, root, check);
    return valueType;
}

} // namespace ZuvoSrv

/*
 * Cuts a symbol list schema into one part per namespace and merges such parts back into a list.
 * namespace_part follows properties.Root.properties.<namespace> and uses a worklist over "$ref"
 * names to gather every definition that property reaches. add_namespace_part copies a part's
 * definitions and property back into a list. Both build the Root skeleton through
 * ensure_property_object, which uses struct_member to create or repair each level.
 */
#include "extension/symbols/SymbolListShape.h"

#include "extension/symbols/SchemaQueries.h"
#include "jsonschema/schema/model/JsonSchema.h"

#include <set>
#include <string_view>
#include <vector>

namespace ZuvoOpcUa {

namespace {

// Nesting of a definition that the walk for references follows (the generator's own nesting is
// far below it).
constexpr int kPartReferenceDepth = 512;

// Returns the member `name` of `parent`, created as an empty struct when absent; an existing
// member that is neither struct nor map is replaced by an empty struct, so a caller can always
// descend one more level.
ZuvoSrv::Value& struct_member(ZuvoSrv::Value& parent, const char* name)
{
    ZuvoSrv::Value& member = parent.insert(name, ZuvoSrv::Value(ZuvoSrv::ValueType::Struct));
    if (!member.is(ZuvoSrv::ValueType::Struct) && !member.is(ZuvoSrv::ValueType::Map)) {
        member = ZuvoSrv::Value(ZuvoSrv::ValueType::Struct);
    }
    return member;
}

// Adds the definition names that the references into the list's definitions held by `schema`,
// at any depth, name.
void add_definition_references(const ZuvoSrv::Value& schema, std::vector<std::string>& names, int depth = 0)
{
    // Values nested deeper than 512 levels are skipped without error, which keeps a deeply nested
    // schema from exhausting the stack.
    if (depth > kPartReferenceDepth) {
        return;
    }
    if (schema.is(ZuvoSrv::ValueType::Vector)) {
        for (auto it = schema.begin_vector(); it != schema.end_vector(); ++it) {
            add_definition_references(*it, names, depth + 1);
        }
        return;
    }
    if (!schema.is(ZuvoSrv::ValueType::Struct) && !schema.is(ZuvoSrv::ValueType::Map)) {
        return;
    }
    for (auto it = schema.begin(); it != schema.end(); ++it) {
        // Only a string "$ref" into the local or the server schema's definitions is taken, as the
        // key schema_ref_definition_key derives; other references are dropped, and a non-string
        // "$ref" is walked like any other member. The same name may be pushed many times.
        if (std::string_view(it.name()) == "$ref" && it->is(ZuvoSrv::ValueType::String)) {
            const std::string reference = it->as_string();
            if (reference.starts_with("#/definitions/") ||
                reference.starts_with(std::string(kServerSchemaUri) + "#/definitions/")) {
                names.push_back(ZuvoSrv::schema_ref_definition_key(kServerSchemaUri, reference));
            }
        } else {
            add_definition_references(*it, names, depth + 1);
        }
    }
}

} // namespace

ZuvoSrv::Value& ensure_property_object(const std::string& name, ZuvoSrv::Value& schema)
{
    // A map is rebuilt as a struct with the same members; nested maps need no conversion, since
    // struct_member accepts them.
    if (!schema.is(ZuvoSrv::ValueType::Struct)) {
        ZuvoSrv::Value converted(ZuvoSrv::ValueType::Struct);
        // A map keeps its members (the pass's read value starts as one).
        for (auto it = schema.begin(); it != schema.end(); ++it) {
            converted.insert(it.name(), *it);
        }
        schema = std::move(converted);
    }
    ZuvoSrv::Value& properties = struct_member(schema, "properties");
    ZuvoSrv::Value& property = struct_member(properties, name.c_str());
    property.insert("allowMapping", ZuvoSrv::Value(false));
    return struct_member(property, "properties");
}

ZuvoSrv::Value namespace_property(const std::string& definitionName)
{
    ZuvoSrv::Value noMapping(ZuvoSrv::ValueType::Struct);
    noMapping.insert("allowMapping", ZuvoSrv::Value(false));
    ZuvoSrv::Value reference(ZuvoSrv::ValueType::Struct);
    reference.insert("$ref", ZuvoSrv::Value("#/definitions/" + definitionName));
    ZuvoSrv::Value allOf(ZuvoSrv::ValueType::Vector);
    allOf << std::move(noMapping);
    allOf << std::move(reference);
    ZuvoSrv::Value property(ZuvoSrv::ValueType::Struct);
    property.insert("allOf", std::move(allOf));
    return property;
}

ZuvoSrv::Value namespace_part(const ZuvoSrv::Value& list, const std::string& namespaceName)
{
    ZuvoSrv::Value part(ZuvoSrv::ValueType::Struct);
    const ZuvoSrv::Value* root = list.find("properties");
    // Each step gives null when a level is missing, so an absent namespace leaves property null
    // and yields a part with empty "definitions" and only the Root skeleton.
    root = root != nullptr ? root->find("Root") : nullptr;
    const ZuvoSrv::Value* namespaces = root != nullptr ? root->find("properties") : nullptr;
    const ZuvoSrv::Value* property = namespaces != nullptr ? namespaces->find(namespaceName) : nullptr;
    const ZuvoSrv::Value* definitions = list.find("definitions");
    ZuvoSrv::Value reached(ZuvoSrv::ValueType::Struct);
    if (property != nullptr) {
        // The definitions the property reaches, each once, walked without recursion over names.
        std::vector<std::string> toVisit;
        add_definition_references(*property, toVisit);
        std::set<std::string> visited;
        // Example: the property refers to A, and A refers to B and to A. toVisit [A] pops A and
        // pushes B and A; A is skipped as visited, then B is added, so reached holds A and B. A
        // name missing from definitions is skipped and is not marked visited.
        while (!toVisit.empty() && definitions != nullptr) {
            const std::string name = std::move(toVisit.back());
            toVisit.pop_back();
            const ZuvoSrv::Value* definition = definitions->find(name);
            if (definition == nullptr || !visited.insert(name).second) {
                continue;
            }
            add_definition_references(*definition, toVisit);
            reached.insert(name, *definition);
        }
    }
    part.insert("definitions", std::move(reached));
    ZuvoSrv::Value& inRoot = ensure_property_object("Root", part);
    if (property != nullptr) {
        inRoot.insert(namespaceName, *property);
    }
    return part;
}

void add_namespace_part(ZuvoSrv::Value& list, const std::string& namespaceName, const ZuvoSrv::Value& part)
{
    // A name the list's definitions already hold keeps its value, following the header's rule that
    // a definition is the same whichever namespace's walk produced it.
    if (const ZuvoSrv::Value* definitions = part.find("definitions")) {
        ZuvoSrv::Value& into = list.insert("definitions", ZuvoSrv::Value(ZuvoSrv::ValueType::Struct));
        for (auto it = definitions->begin(); it != definitions->end(); ++it) {
            into.insert(it.name(), *it);
        }
    }
    const ZuvoSrv::Value* root = part.find("properties");
    root = root != nullptr ? root->find("Root") : nullptr;
    const ZuvoSrv::Value* namespaces = root != nullptr ? root->find("properties") : nullptr;
    if (const ZuvoSrv::Value* property = namespaces != nullptr ? namespaces->find(namespaceName) : nullptr) {
        // Unlike the definitions, the property replaces any of the same name, and this call also
        // makes list a struct and sets allowMapping false on Root unless already set.
        ensure_property_object("Root", list).insert_or_update(namespaceName, *property);
    }
}

} // namespace ZuvoOpcUa

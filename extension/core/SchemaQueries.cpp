/*
 * Splits symbol paths into parts and a namespace name, and cuts the JSON schema of one symbol path
 * out of a server's symbol list. build_symbol_schema compiles the list, or takes one compiled
 * earlier by compile_symbol_list so that several paths share one compile. It serializes the node
 * at the path into `out`, copies each definition the node references from the list's
 * "definitions", and attaches them as `out`'s "definitions". Both overloads answer 0 for a usable
 * schema and 1 for any failure, engine exceptions included, so callers learn no reason.
 */
#include "extension/core/SchemaQueries.h"

#include "jsonschema/schema/JsonSchema.h"
#include "jsonschema/schema/RecursionCheck.h"
#include "support/paths/SymbolPathTokenizer.h"

#include <set>

namespace ZuvoOpcUa {

namespace {

bool is_object(const ZuvoSrv::Value& v)
{
    return v.type() == ZuvoSrv::ValueType::Map || v.type() == ZuvoSrv::ValueType::Struct;
}

// True when every reference into the server's definitions that `schema` holds, at any depth,
// names a member of `definitions`. The schema engine leaves a reference it cannot resolve in
// place and does not list it, so without this check such an answer would point nowhere.
bool references_resolve(const ZuvoSrv::Value& schema, const ZuvoSrv::Value* definitions, int depth = 0)
{
    // Nesting deeper than 512 levels counts as unresolved, which keeps the recursion bounded.
    if (depth > 512) {
        return false;
    }
    if (schema.type() == ZuvoSrv::ValueType::Vector) {
        for (auto it = schema.begin_vector(); it != schema.end_vector(); ++it) {
            if (!references_resolve(*it, definitions, depth + 1)) {
                return false;
            }
        }
        return true;
    }
    if (!is_object(schema)) {
        return true;
    }
    for (auto it = schema.begin(); it != schema.end(); ++it) {
        // A "$ref" whose value is not a string is walked like any other member; references into
        // other documents are not checked at all.
        if (std::string_view(it.name()) == "$ref" && it->type() == ZuvoSrv::ValueType::String) {
            const std::string reference = it->as_string();
            const bool local = reference.starts_with("#/definitions/") ||
                               reference.starts_with(std::string(kServerSchemaUri) + "#/definitions/");
            if (local && (definitions == nullptr || definitions->find(ZuvoSrv::schema_ref_definition_key(
                                                        kServerSchemaUri, reference)) == nullptr)) {
                return false;
            }
        } else if (!references_resolve(*it, definitions, depth + 1)) {
            return false;
        }
    }
    return true;
}

} // namespace

std::vector<std::string> symbol_path_parts(const std::string& path)
{
    std::vector<std::string> parts;
    ZuvoSrv::SymbolPathTokenizer tokenizer(path.c_str());
    while (tokenizer.next()) {
        parts.push_back(tokenizer.token());
    }
    // A path the tokenizer rejects gives no parts at all, not the parts read before the error.
    if (!tokenizer.is_valid()) {
        parts.clear();
    }
    return parts;
}

std::string symbol_path_namespace(const std::vector<std::string>& parts)
{
    // For example {"Root","Plant","Tank"} gives "Plant" and {"Numeric","Plant","42"} gives
    // "Plant", but {"Numeric","Plant"} gives an empty name, as does a lone "Root".
    if (parts.size() >= 2 && parts[0] == "Root") {
        return parts[1];
    }
    // "Numeric", "String", "GUID", "ByteString": namespace, then the node identifier.
    return parts.size() >= 3 ? parts[1] : std::string();
}

std::shared_ptr<ZuvoSrv::JsonSchema> compile_symbol_list(const ZuvoSrv::Value& symbolList)
{
    // Any exception of the schema engine becomes nullptr, which the first build_symbol_schema
    // answers as 1.
    try {
        return ZuvoSrv::json_schema_from_value(kServerSchemaUri, symbolList, 0, "").schema;
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::uint32_t build_symbol_schema(const ZuvoSrv::Value& symbolList, const std::string& path, ZuvoSrv::Value& out)
{
    const auto compiled = compile_symbol_list(symbolList);
    return compiled ? build_symbol_schema(*compiled, symbolList, path, out) : 1;
}

std::uint32_t build_symbol_schema(const ZuvoSrv::JsonSchema& compiled, const ZuvoSrv::Value& symbolList,
                                  const std::string& path, ZuvoSrv::Value& out)
{
    try {
        const auto node = compiled.schema_at_path(path, 0);
        if (!node) {
            return 1;
        }
        {
            ZuvoSrv::RecursionCheck check;
            node->to_json(out, 0, check);
        }
        std::set<std::string> references;
        {
            ZuvoSrv::RecursionCheck check;
            node->collect_refs(references, check);
        }
        // Without references the node still must not hold a local reference: with no definitions
        // to check against, any such reference fails.
        if (references.empty()) {
            return references_resolve(out, nullptr) ? 0 : 1;
        }
        const ZuvoSrv::Value* definitions = symbolList.find("definitions");
        // The definitions are added as a member of `out`, so the serialized node must be an
        // object, as must the list's definitions.
        if (!is_object(out) || definitions == nullptr || !is_object(*definitions)) {
            return 1;
        }
        ZuvoSrv::Value collected(ZuvoSrv::ValueType::Struct);
        for (const auto& reference : references) {
            // Written in full ("zuvo:server#/definitions/X") or local ("#/definitions/X").
            const std::string key = ZuvoSrv::schema_ref_definition_key(kServerSchemaUri, reference);
            // Both spellings of one reference reduce to the same key, so the set can name one
            // definition twice under different texts; the second is skipped.
            if (collected.find(key) != nullptr) {
                continue;
            }
            const ZuvoSrv::Value* definition = definitions->find(key);
            if (definition == nullptr) {
                return 1;
            }
            collected.insert(key, *definition);
        }
        // A copied definition that refers to a definition the node itself did not reference leaves
        // that reference unresolved and fails the whole answer.
        if (!references_resolve(out, &collected) || !references_resolve(collected, &collected)) {
            return 1;
        }
        // Replaces any "definitions" member the serialized node already had.
        out.insert_or_update("definitions", std::move(collected));
        return 0;
    } catch (const std::exception&) {
        // The schema engine reports bad schemas (e.g. an unusable pattern) by exception.
        return 1;
    }
}

} // namespace ZuvoOpcUa

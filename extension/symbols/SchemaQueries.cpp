/*
 * Builds the schema answer for one symbol path from a symbol list: the list is compiled, or taken
 * already compiled from a SymbolListPart, and the schema found at the path is written out. Only
 * the definitions its references name are then copied from the list's "definitions" member into
 * the answer. Every failure returns GetSchemaFailed and, when the caller passes `why`, a reason
 * text. unresolved_reference checks the answer and the copied definitions, so no answer holds a
 * local reference that points nowhere. Two helpers split a symbol path into its tokens and pick
 * its namespace.
 */
#include "extension/symbols/SchemaQueries.h"

#include "extension/symbols/SymbolListPart.h"
#include "jsonschema/schema/model/JsonSchema.h"
#include "jsonschema/schema/model/RecursionCheck.h"
#include "jsonschema/schema/references/SchemaRegistry.h"
#include "support/paths/PathText.h"

#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

namespace ZuvoOpcUa {

namespace {

bool is_object(const ZuvoSrv::Value& v)
{
    return v.type() == ZuvoSrv::ValueType::Map || v.type() == ZuvoSrv::ValueType::Struct;
}

// The first reference into the server's definitions that `schema` holds, at any depth, that
// names no member of `definitions`; empty when every one does. The schema engine leaves a
// reference it cannot resolve in place and does not list it, so without this check such an
// answer would point nowhere.
std::string unresolved_reference(const ZuvoSrv::Value& schema, const ZuvoSrv::Value* definitions, int depth = 0)
{
    // Caps recursion on deeply nested values; the text is non-empty, so callers treat it as a
    // failure.
    if (depth > 512) {
        return "(nested too deeply)";
    }
    if (schema.type() == ZuvoSrv::ValueType::Vector) {
        for (auto it = schema.begin_vector(); it != schema.end_vector(); ++it) {
            if (std::string missing = unresolved_reference(*it, definitions, depth + 1); !missing.empty()) {
                return missing;
            }
        }
        return {};
    }
    if (!is_object(schema)) {
        return {};
    }
    for (auto it = schema.begin(); it != schema.end(); ++it) {
        if (std::string_view(it.name()) == "$ref" && it->type() == ZuvoSrv::ValueType::String) {
            const std::string reference = it->as_string();
            // Only references into the server's own definitions are checked, in local or full
            // spelling; any other reference passes. With no `definitions`, every local reference
            // counts as missing.
            const bool local = reference.starts_with("#/definitions/") ||
                               reference.starts_with(std::string(kServerSchemaUri) + "#/definitions/");
            if (local && (definitions == nullptr || definitions->find(ZuvoSrv::schema_ref_definition_key(
                                                        kServerSchemaUri, reference)) == nullptr)) {
                return reference;
            }
        } else if (std::string missing = unresolved_reference(*it, definitions, depth + 1); !missing.empty()) {
            return missing;
        }
    }
    return {};
}

// Always returns GetSchemaFailed, so a caller can return its result directly; the reason is
// dropped when `why` is null.
ExtensionResult failed(std::string* why, std::string text)
{
    if (why != nullptr) {
        *why = std::move(text);
    }
    return ExtensionResult::GetSchemaFailed;
}

std::string missing_reference_text(const std::string& reference)
{
    return "the definition that \"" + reference + "\" refers to is not in the symbol list";
}

} // namespace

std::vector<std::string> symbol_path_parts(const std::string& path)
{
    std::vector<std::string> parts;
    for (ZuvoSrv::PathTokenAsWritten& token : ZuvoSrv::path_tokens_as_written(path.c_str())) {
        parts.push_back(std::move(token.text));
    }
    return parts;
}

std::string symbol_path_namespace(const std::vector<std::string>& parts)
{
    // Parts Root, Plant, Motor give Plant; for any other first part, three or more parts give the
    // second one and fewer give an empty name.
    if (parts.size() >= 2 && parts[0] == "Root") {
        return parts[1];
    }
    // "Numeric", "String", "GUID", "ByteString": namespace, then the node identifier.
    return parts.size() >= 3 ? parts[1] : std::string();
}

std::shared_ptr<ZuvoSrv::JsonSchema> compile_symbol_list(const ZuvoSrv::Value& symbolList, std::string* why,
                                                         ZuvoSrv::SchemaRegistryHold* registrations)
{
    try {
        std::optional<ZuvoSrv::HeldRegistration> held;
        // With a hold given, the compile's registrations are tied to it and leave the registry
        // when the hold ends.
        if (registrations != nullptr) {
            held.emplace(*registrations);
        }
        auto compiled = ZuvoSrv::json_schema_from_value(kServerSchemaUri, symbolList, 0, "").schema;
        // A compile that yields no schema without throwing still returns null, now with a reason
        // set.
        if (!compiled) {
            (void)failed(why, "the symbol list does not compile");
        }
        return compiled;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        (void)failed(why, std::string("the symbol list does not compile: ") + error.what());
        return nullptr;
    }
}

ExtensionResult build_symbol_schema(const ZuvoSrv::Value& symbolList, const std::string& path, ZuvoSrv::Value& out,
                                    std::string* why)
{
    // Compiled for this answer alone: its definitions leave the registry with it.
    ZuvoSrv::SchemaRegistryHold registrations;
    const auto compiled = compile_symbol_list(symbolList, why, &registrations);
    // `registrations` lives until this returns, so the compiled definitions stay registered while
    // the answer is built.
    return compiled ? build_symbol_schema(*compiled, symbolList, path, out, why) : ExtensionResult::GetSchemaFailed;
}

ExtensionResult build_symbol_schema(const SymbolListPart& part, const std::string& path, ZuvoSrv::Value& out,
                                    std::string* why)
{
    // A part that has not been compiled yet is told apart from one whose compile failed; the
    // latter reports its stored failure text.
    if (!part.is_compiled()) {
        return failed(why, "the symbol list is not compiled");
    }
    const std::shared_ptr<const ZuvoSrv::JsonSchema> schema = part.schema();
    if (!schema) {
        const std::string failure = part.failure();
        return failed(why, failure.empty() ? "the symbol list does not compile" : failure);
    }
    return build_symbol_schema(*schema, part.list(), path, out, why);
}

ExtensionResult build_symbol_schema(const ZuvoSrv::JsonSchema& compiled, const ZuvoSrv::Value& symbolList,
                                    const std::string& path, ZuvoSrv::Value& out, std::string* why)
{
    try {
        const auto node = compiled.schema_at_path(path, 0);
        if (!node) {
            return failed(why, "the symbol list holds no symbol \"" + path + "\"");
        }
        {
            // Each walk gets its own RecursionCheck, so the reference walk starts fresh.
            ZuvoSrv::RecursionCheck check;
            node->to_json(out, 0, check);
        }
        std::set<std::string> references;
        {
            ZuvoSrv::RecursionCheck check;
            node->collect_refs(references, check);
        }
        // The output is still scanned with no definitions: a reference the engine could not
        // resolve is left in place unlisted and must fail here.
        if (references.empty()) {
            const std::string missing = unresolved_reference(out, nullptr);
            return missing.empty() ? ExtensionResult::Success : failed(why, missing_reference_text(missing));
        }
        const ZuvoSrv::Value* definitions = symbolList.find("definitions");
        // The definitions are added as a member of `out`, so the answer must be an object.
        if (!is_object(out) || definitions == nullptr || !is_object(*definitions)) {
            return failed(why, "the symbol list has no definitions");
        }
        ZuvoSrv::Value collected(ZuvoSrv::ValueType::Struct);
        for (const auto& reference : references) {
            // Written in full ("zuvo:server#/definitions/X") or local ("#/definitions/X").
            const std::string key = ZuvoSrv::schema_ref_definition_key(kServerSchemaUri, reference);
            // The full and local spellings of one definition give the same key, so it is copied
            // once.
            if (collected.find(key) != nullptr) {
                continue;
            }
            const ZuvoSrv::Value* definition = definitions->find(key);
            if (definition == nullptr) {
                return failed(why, missing_reference_text(reference));
            }
            collected.insert(key, *definition);
        }
        // The answer is checked first, then the copied definitions themselves, so a reference
        // inside a definition that was not collected also fails.
        std::string missing = unresolved_reference(out, &collected);
        if (missing.empty()) {
            missing = unresolved_reference(collected, &collected);
        }
        if (!missing.empty()) {
            return failed(why, missing_reference_text(missing));
        }
        // Replaces any "definitions" member the written-out node already had.
        out.insert_or_update("definitions", std::move(collected));
        return ExtensionResult::Success;
    } catch (const std::exception& error) {
        // The schema engine reports bad schemas (e.g. an unusable pattern) by exception.
        return failed(why, std::string("the schema of \"") + path + "\" cannot be built: " + error.what());
    }
}

} // namespace ZuvoOpcUa

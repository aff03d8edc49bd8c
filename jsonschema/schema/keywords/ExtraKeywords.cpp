/*
 * Parses, writes back, compares and collects references for the "not", "if"/"then"/"else" and
 * content media keywords of a schema node. Each parse returns at once on a non-object document,
 * records each keyword it takes in handled, and builds sub-schemas with make_child_schema using
 * the keyword appended to the node's path. to_json writes only the parts that are set.
 * collect_refs passes each sub-schema handle to collect_child_refs with the caller's
 * RecursionCheck.
 */
#include "jsonschema/schema/keywords/ExtraKeywords.h"

#include "jsonschema/schema/exceptions/SchemaExceptions.h"

namespace ZuvoSrv {

// --- JsonSchemaNot -----------------------------------------------------------------------------

bool JsonSchemaNot::same_fields(const JsonSchemaNot& other, std::size_t depth) const
{
    // Compares the nested content through same_schema_content at the given depth, unlike
    // equal_fields, which uses equal_schema_ptr.
    return same_schema_content(schema, other.schema, depth);
}

void JsonSchemaNot::parse(const std::string& uri, const std::string& path, const SchemaDocument& document,
                          std::vector<std::string>& handled, unsigned flags)
{
    // A non-object document, or one without "not", leaves schema null; to_json and collect_refs
    // then see that null handle.
    if (!document.IsObject() || !document.HasMember("not")) {
        return;
    }
    handled.emplace_back("not");
    // path + "not" appends the keyword text as is, with no separator added here.
    schema = make_child_schema(uri, path + "not", document["not"], flags);
}

void JsonSchemaNot::to_json(const JsonSchema&, Value& out, unsigned options, RecursionCheck& check) const
{
    // Null when "not" was absent, so out gets no "not" member.
    if (!schema) {
        return;
    }
    Value item;
    schema->to_json(item, options, check);
    out.insert_or_update("not", std::move(item));
}

void JsonSchemaNot::collect_refs(const JsonSchema&, std::set<std::string>& refs, RecursionCheck& check) const
{
    collect_child_refs(schema, refs, check);
}

// --- JsonSchemaConditional ---------------------------------------------------------------------

bool JsonSchemaConditional::equal_fields(const JsonSchemaConditional& other) const
{
    // All three parts use equal_schema_ptr; same_fields below compares their content instead.
    return equal_schema_ptr(ifSchema, other.ifSchema) && equal_schema_ptr(thenSchema, other.thenSchema) &&
           equal_schema_ptr(elseSchema, other.elseSchema);
}

bool JsonSchemaConditional::same_fields(const JsonSchemaConditional& other, std::size_t depth) const
{
    return same_schema_content(ifSchema, other.ifSchema, depth) &&
           same_schema_content(thenSchema, other.thenSchema, depth) &&
           same_schema_content(elseSchema, other.elseSchema, depth);
}

void JsonSchemaConditional::parse(const std::string& uri, const std::string& path, const SchemaDocument& document,
                                  std::vector<std::string>& handled, unsigned flags)
{
    // A non-object document leaves all three parts unchanged.
    if (!document.IsObject()) {
        return;
    }
    // "if" is recorded before the loop, whether or not the document has it.
    handled.emplace_back("if");
    // A table of keys and pointers-to-member lets one loop fill ifSchema, thenSchema and
    // elseSchema through this->*part.field.
    const struct {
        const char* key;
        SchemaPtr JsonSchemaConditional::*field;
    } parts[] = {
        {"if", &JsonSchemaConditional::ifSchema},
        {"then", &JsonSchemaConditional::thenSchema},
        {"else", &JsonSchemaConditional::elseSchema},
    };
    for (const auto& part : parts) {
        if (!document.HasMember(part.key)) {
            continue;
        }
        // "if" is the only key starting with 'i' and is already in handled, so this adds just
        // "then" and "else" and no key is listed twice.
        if (part.key[0] != 'i') {
            handled.emplace_back(part.key);
        }
        // A part whose key is missing keeps whatever value it held before.
        this->*part.field = make_child_schema(uri, path + part.key, document[part.key], flags);
    }
}

void JsonSchemaConditional::to_json(const JsonSchema&, Value& out, unsigned options, RecursionCheck& check) const
{
    // References to the members, so the loop reads the current handles without copying them.
    const struct {
        const char* key;
        const SchemaPtr& schema;
    } parts[] = {{"if", ifSchema}, {"then", thenSchema}, {"else", elseSchema}};
    // Parts are written in if, then, else order, and each null part is skipped, so a lone "then"
    // is still written.
    for (const auto& part : parts) {
        if (!part.schema) {
            continue;
        }
        Value item;
        part.schema->to_json(item, options, check);
        out.insert_or_update(part.key, std::move(item));
    }
}

void JsonSchemaConditional::collect_refs(const JsonSchema&, std::set<std::string>& refs, RecursionCheck& check) const
{
    // All three parts, whether or not the condition is complete.
    collect_child_refs(ifSchema, refs, check);
    collect_child_refs(thenSchema, refs, check);
    collect_child_refs(elseSchema, refs, check);
}

// --- JsonSchemaMediaType -----------------------------------------------------------------------

void JsonSchemaMediaType::parse(const std::string&, const std::string& path, const SchemaDocument& document,
                                std::vector<std::string>& handled, unsigned)
{
    if (!document.IsObject()) {
        return;
    }
    // Each key is recorded in handled before its type check, so it is listed even when parse
    // throws.
    for (const char* key : {"contentMediaType", "contentEncoding"}) {
        if (!document.HasMember(key)) {
            continue;
        }
        handled.emplace_back(key);
        // Character 7 selects the field: "contentMediaType"[7] is 'M' and "contentEncoding"[7] is
        // 'E'. The text is copied using its explicit length.
        const SchemaDocument& value = document[key];
        if (!value.IsString()) {
            throw syntax_exception(path, key);
        }
        (key[7] == 'M' ? contentMediaType : contentEncoding) = std::string(value.GetString(), value.GetStringLength());
    }
}

void JsonSchemaMediaType::to_json(const JsonSchema&, Value& out, unsigned, RecursionCheck&) const
{
    // Each string is written only when parse set it.
    if (contentMediaType) {
        out.insert_or_update("contentMediaType", Value(*contentMediaType));
    }
    if (contentEncoding) {
        out.insert_or_update("contentEncoding", Value(*contentEncoding));
    }
}

} // namespace ZuvoSrv

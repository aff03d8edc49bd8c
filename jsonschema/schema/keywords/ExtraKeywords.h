// The keyword classes a node carries besides its main one: JsonSchemaNot ("not"),
// JsonSchemaConditional ("if"/"then"/"else") and JsonSchemaMediaType ("contentMediaType",
// "contentEncoding").
#pragma once

#include "jsonschema/schema/model/SchemaKeywords.h"

#include <optional>
#include <string>

namespace ZuvoSrv {

// Holds the "not" sub-schema. It is compared at two levels: equal_schema_ptr in equal_fields and
// same_schema_content with a depth in same_fields.
class JsonSchemaNot : public JsonSchemaDefaults<JsonSchemaNot, KindNot> {
public:
    bool equal_fields(const JsonSchemaNot& other) const { return equal_schema_ptr(schema, other.schema); }
    bool same_fields(const JsonSchemaNot& other, std::size_t depth) const;
    void to_json(const JsonSchema& owner, Value& out, unsigned options, RecursionCheck& check) const override;
    void validate(const JsonSchema& owner, const std::string& valuePath, Value& value, const ConstSchemaPtr& root,
                  const Value* dataRoot, unsigned flags, RecursionCheck& check) const override;
    void collect_refs(const JsonSchema& owner, std::set<std::string>& refs, RecursionCheck& check) const override;
    void parse(const std::string& uri, const std::string& path, const SchemaDocument& document,
               std::vector<std::string>& handled, unsigned flags) override;

    // Null until parse finds "not". to_json then writes nothing, and collect_refs passes the null
    // handle on.
    SchemaPtr schema;
};

// Holds the three parts of a conditional. Each part is parsed, written and compared on its own, so
// any subset of them may be set.
class JsonSchemaConditional : public JsonSchemaDefaults<JsonSchemaConditional, KindConditional> {
public:
    bool equal_fields(const JsonSchemaConditional& other) const;
    bool same_fields(const JsonSchemaConditional& other, std::size_t depth) const;
    void to_json(const JsonSchema& owner, Value& out, unsigned options, RecursionCheck& check) const override;
    void validate(const JsonSchema& owner, const std::string& valuePath, Value& value, const ConstSchemaPtr& root,
                  const Value* dataRoot, unsigned flags, RecursionCheck& check) const override;
    void collect_refs(const JsonSchema& owner, std::set<std::string>& refs, RecursionCheck& check) const override;
    void parse(const std::string& uri, const std::string& path, const SchemaDocument& document,
               std::vector<std::string>& handled, unsigned flags) override;

    // Each of these stays null when its key is missing from the document.
    SchemaPtr ifSchema;
    SchemaPtr thenSchema;
    SchemaPtr elseSchema;
};

// Keeps the two content strings exactly as given. parse throws syntax_exception when either value
// is not a JSON string.
class JsonSchemaMediaType : public JsonSchemaDefaults<JsonSchemaMediaType, KindMediaType> {
public:
    // Always reports equal, whatever the strings hold. Only same_fields compares them.
    bool equal_fields(const JsonSchemaMediaType&) const { return true; }
    bool same_fields(const JsonSchemaMediaType& other, std::size_t) const
    {
        return contentMediaType == other.contentMediaType && contentEncoding == other.contentEncoding;
    }
    void to_json(const JsonSchema& owner, Value& out, unsigned options, RecursionCheck& check) const override;
    void validate(const JsonSchema& owner, const std::string& valuePath, Value& value, const ConstSchemaPtr& root,
                  const Value* dataRoot, unsigned flags, RecursionCheck& check) const override;
    void parse(const std::string& uri, const std::string& path, const SchemaDocument& document,
               std::vector<std::string>& handled, unsigned flags) override;

    // Unset when the key is absent, which is distinct from a present empty string.
    std::optional<std::string> contentMediaType;
    std::optional<std::string> contentEncoding;
};

} // namespace ZuvoSrv

// JsonSchemaArray: the keywords of "array" schemas (items as one schema or a tuple, contains,
// additional items, item counts and uniqueness).
#pragma once

#include "jsonschema/schema/keywords/ObjectKeywords.h"
#include "jsonschema/schema/model/SchemaKeywords.h"

#include <optional>
#include <vector>

namespace ZuvoSrv {

// The value of "items" and "contains": a single schema or a tuple of schemas.
struct SchemaList {
    SchemaPtr schema;
    std::vector<SchemaPtr> schemas;
};

// Reads "items" or "contains": an array replaces the tuple list, anything else is loaded as
// the single schema; every sub-schema gets the owning node's path.
void read_schema_list(SchemaList& target, const std::string& uri, const std::string& path,
                      const SchemaDocument& document, unsigned flags);

class JsonSchemaArray : public JsonSchemaDefaults<JsonSchemaArray, KindArray> {
public:
    bool equal_fields(const JsonSchemaArray& other) const;
    bool same_fields(const JsonSchemaArray& other, std::size_t depth) const;

    void to_json(const JsonSchema& owner, Value& out, unsigned options, RecursionCheck& check) const override;
    void validate_with_context(const JsonSchema& owner, const std::string& valuePath, Value& value,
                               const Value* comparison, const ConstSchemaPtr& root, const Value* dataRoot,
                               unsigned flags, RecursionCheck& check) const override;
    void validate(const JsonSchema& owner, const std::string& valuePath, Value& value, const ConstSchemaPtr& root,
                  const Value* dataRoot, unsigned flags, RecursionCheck& check) const override;
    void generate_random(const JsonSchema& owner, unsigned flags, const std::string& valuePath, const Value* dataRoot,
                         Value& value, RecursionCheck& check) const override;
    void apply_defaults(const JsonSchema& owner, Value& value, unsigned flags, RecursionCheck& check) const override;
    ConstSchemaPtr child_schema(const JsonSchema& owner, const std::string& childName) const override;
    void collect_refs(const JsonSchema& owner, std::set<std::string>& refs, RecursionCheck& check) const override;
    void list_children(const JsonSchema& owner, std::vector<ConstSchemaPtr>& out, RecursionCheck& check) const override;
    void parse(const std::string& uri, const std::string& path, const SchemaDocument& document,
               std::vector<std::string>& handled, unsigned flags) override;

    SchemaList items;
    SchemaList contains;
    std::optional<std::int32_t> minItems;
    std::optional<std::int32_t> maxItems;
    std::optional<bool> uniqueItems;
    std::optional<BoolOrSchema> additionalItems;
};

} // namespace ZuvoSrv

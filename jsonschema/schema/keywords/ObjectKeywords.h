// JsonSchemaObject: the keywords of "object" schemas (properties, additional and pattern
// properties, required members, dependencies, property names and member counts).
#pragma once

#include "jsonschema/schema/model/SchemaKeywords.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ZuvoSrv {

// The value of "additionalProperties" and "additionalItems": a schema or a JSON boolean.
struct BoolOrSchema {
    SchemaPtr schema;
    bool isBool = false;
    bool value = false;
};

enum class DependencyKind : std::int32_t { Name = 0, Names = 1, Schema = 2 };

// One entry of "dependencies"; only the field the kind selects is filled.
struct PropertyDependency {
    std::string name;
    std::vector<std::string> names;
    SchemaPtr schema;
    DependencyKind dependencyKind = DependencyKind::Name;
};

bool same_bool_or_schema(const std::optional<BoolOrSchema>& a, const std::optional<BoolOrSchema>& b);
bool same_bool_or_schema_content(const std::optional<BoolOrSchema>& a, const std::optional<BoolOrSchema>& b,
                                 std::size_t depth);
void write_bool_or_schema(const BoolOrSchema& item, Value& out, unsigned options, RecursionCheck& check);

class JsonSchemaObject : public JsonSchemaDefaults<JsonSchemaObject, KindObject> {
public:
    bool equal_fields(const JsonSchemaObject& other) const;
    bool same_fields(const JsonSchemaObject& other, std::size_t depth) const;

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

    // False only when "additionalProperties" was the literal false.
    bool additional_properties_allowed() const;
    // Every "patternProperties" schema whose expression is found in the name, in map order.
    std::vector<SchemaPtr> pattern_matches(const std::string& memberName, const std::string& valuePath) const;

    SchemaMap properties;
    std::optional<BoolOrSchema> additionalProperties;
    SchemaMap patternProperties;
    std::optional<std::vector<std::string>> required;
    std::map<std::string, PropertyDependency> dependencies;
    SchemaPtr propertyNames;
    std::optional<std::int32_t> minProperties;
    std::optional<std::int32_t> maxProperties;
};

// A JSON number as a 32-bit count: numbers outside the range are clamped, fractions cut.
std::int32_t document_number_as_int32(const SchemaDocument& value);
// A count limit ("minLength", "maxItems", "minProperties", ...): a number, clamped like
// document_number_as_int32; a negative limit throws syntax_exception(path, keyword ...).
std::int32_t document_count_limit(const SchemaDocument& value, const std::string& path, const char* keyword);

} // namespace ZuvoSrv

// The scalar keyword classes: JsonSchemaBase (null and boolean types), JsonSchemaString,
// JsonSchemaInteger (numbers and integers), JsonSchemaBoolean (true/false documents) and
// JsonSchemaConst.
#pragma once

#include "jsonschema/schema/model/SchemaKeywords.h"

#include <optional>
#include <string>

namespace ZuvoSrv {

// A "$data" pointer into the validated value, resolved at validation time.
struct DataReference {
    // Holds the "$data" text exactly as written in the schema; nothing here checks its syntax.
    std::string pointer;
    // Equality compares only the pointer text, which is what same_number_bound relies on.
    bool operator==(const DataReference&) const = default;
};

// A numeric bound: a number, or a "$data" reference (value then 0).
struct NumberBoundValue {
    // For a reference this 0.0 is a placeholder: comparisons then reduce to the pointer, and
    // to_json writes the reference instead.
    double value = 0.0;
    // Its presence decides whether to_json writes an object or a number.
    std::optional<DataReference> data;
};
using NumberBound = std::optional<NumberBoundValue>;

// "exclusiveMinimum"/"exclusiveMaximum": a number or the older boolean form.
struct ExclusiveBound {
    // Meaningful only when isBool is false; parse leaves it 0.0 for the boolean form.
    double value = 0.0;
    bool isBool = false;
    // Read only when isBool is true, both when comparing and in to_json.
    bool boolValue = false;
};

// With no keyword fields of its own, any two of these compare equal at any depth.
class JsonSchemaBase : public JsonSchemaDefaults<JsonSchemaBase, KindBase> {
public:
    bool equal_fields(const JsonSchemaBase&) const { return true; }
    bool same_fields(const JsonSchemaBase&, std::size_t) const { return true; }
};

class JsonSchemaString : public JsonSchemaDefaults<JsonSchemaString, KindString> {
public:
    bool equal_fields(const JsonSchemaString& other) const;
    bool same_fields(const JsonSchemaString& other, std::size_t depth) const;
    void to_json(const JsonSchema& owner, Value& out, unsigned options, RecursionCheck& check) const override;
    void validate(const JsonSchema& owner, const std::string& valuePath, Value& value, const ConstSchemaPtr& root,
                  const Value* dataRoot, unsigned flags, RecursionCheck& check) const override;
    void generate_random(const JsonSchema& owner, unsigned flags, const std::string& valuePath, const Value* dataRoot,
                         Value& value, RecursionCheck& check) const override;
    void apply_defaults(const JsonSchema& owner, Value& value, unsigned flags, RecursionCheck& check) const override;
    void parse(const std::string& uri, const std::string& path, const SchemaDocument& document,
               std::vector<std::string>& handled, unsigned flags) override;

    // Filled through document_count_limit; unset limits are not written by to_json.
    std::optional<std::int32_t> minLength;
    std::optional<std::int32_t> maxLength;
    // When unset, to_json derives a format from the owner's value type instead.
    std::optional<std::string> format;
    // An empty pattern can be held here but is never written out.
    std::optional<std::string> pattern;
    // Filled only from string values; a keyword with another kind of value leaves these unset.
    std::optional<std::string> formatMinimum;
    std::optional<std::string> formatMaximum;
};

// Serves both "integer" and "number" schemas: every bound is a double, and to_json picks the type
// name from the owner's value type.
class JsonSchemaInteger : public JsonSchemaDefaults<JsonSchemaInteger, KindInteger> {
public:
    bool equal_fields(const JsonSchemaInteger& other) const;
    bool same_fields(const JsonSchemaInteger& other, std::size_t depth) const;
    void to_json(const JsonSchema& owner, Value& out, unsigned options, RecursionCheck& check) const override;
    void validate(const JsonSchema& owner, const std::string& valuePath, Value& value, const ConstSchemaPtr& root,
                  const Value* dataRoot, unsigned flags, RecursionCheck& check) const override;
    void generate_random(const JsonSchema& owner, unsigned flags, const std::string& valuePath, const Value* dataRoot,
                         Value& value, RecursionCheck& check) const override;
    void apply_defaults(const JsonSchema& owner, Value& value, unsigned flags, RecursionCheck& check) const override;
    void parse(const std::string& uri, const std::string& path, const SchemaDocument& document,
               std::vector<std::string>& handled, unsigned flags) override;

    // Each may hold a number or a "$data" reference.
    NumberBound minimum;
    NumberBound maximum;
    NumberBound multipleOf;
    // Kept in whichever form the document used, so it is written back the same way.
    std::optional<ExclusiveBound> exclusiveMinimum;
    std::optional<ExclusiveBound> exclusiveMaximum;
};

class JsonSchemaBoolean : public JsonSchemaDefaults<JsonSchemaBoolean, KindBoolean> {
public:
    bool equal_fields(const JsonSchemaBoolean& other) const { return value == other.value; }
    bool same_fields(const JsonSchemaBoolean& other, std::size_t) const { return value == other.value; }
    void to_json(const JsonSchema& owner, Value& out, unsigned options, RecursionCheck& check) const override;
    void validate(const JsonSchema& owner, const std::string& valuePath, Value& value, const ConstSchemaPtr& root,
                  const Value* dataRoot, unsigned flags, RecursionCheck& check) const override;
    void parse(const std::string& uri, const std::string& path, const SchemaDocument& document,
               std::vector<std::string>& handled, unsigned flags) override;

    // The boolean that is the entire schema document, written back in place of an object.
    bool value = false;
};

class JsonSchemaConst : public JsonSchemaDefaults<JsonSchemaConst, KindConst> {
public:
    bool equal_fields(const JsonSchemaConst& other) const { return value == other.value; }
    bool same_fields(const JsonSchemaConst& other, std::size_t) const { return value == other.value; }
    void to_json(const JsonSchema& owner, Value& out, unsigned options, RecursionCheck& check) const override;
    void validate(const JsonSchema& owner, const std::string& valuePath, Value& value, const ConstSchemaPtr& root,
                  const Value* dataRoot, unsigned flags, RecursionCheck& check) const override;
    void parse(const std::string& uri, const std::string& path, const SchemaDocument& document,
               std::vector<std::string>& handled, unsigned flags) override;

    // Cleared and refilled from "const" by parse; both equality methods compare it with ==.
    Value value;
};

} // namespace ZuvoSrv

// IJsonSchemaBase: the interface of the keyword objects that hold a node's type-specific
// keywords, and JsonSchemaDefaults, the class template that supplies the common slots.
#pragma once

#include "jsonschema/schema/model/JsonSchema.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ZuvoSrv {

// Keyword kinds (the number each class reports).
enum KeywordKind : std::int32_t {
    KindBase = 0,
    KindString = 1,
    KindObject = 2,
    KindInteger = 3,
    KindArray = 4,
    KindBoolean = 5,
    KindConst = 6,
    KindNot = 7,
    KindConditional = 8,
    KindMediaType = 9,
};

class IJsonSchemaBase {
public:
    virtual ~IJsonSchemaBase() = default;

    // A member-wise copy; sub-schema pointers are shared with this object.
    virtual std::shared_ptr<IJsonSchemaBase> clone() const = 0;
    virtual std::int32_t kind() const = 0;
    // Same kind and equal class fields (sub-schemas by identity).
    virtual bool equals(const IJsonSchemaBase& other) const = 0;
    // Same kind, every field equal and sub-schemas of equal content (registry comparison).
    virtual bool same_content(const IJsonSchemaBase& other, std::size_t depth) const = 0;
    // Writes the class keywords into the object value out.
    virtual void to_json(const JsonSchema& owner, Value& out, unsigned options, RecursionCheck& check) const = 0;
    virtual void validate_with_context(const JsonSchema& owner, const std::string& valuePath, Value& value,
                                       const Value* comparison, const ConstSchemaPtr& root, const Value* dataRoot,
                                       unsigned flags, RecursionCheck& check) const = 0;
    virtual void validate(const JsonSchema& owner, const std::string& valuePath, Value& value,
                          const ConstSchemaPtr& root, const Value* dataRoot, unsigned flags,
                          RecursionCheck& check) const = 0;
    // Fills value with random content that fits the class keywords (sample values).
    virtual void generate_random(const JsonSchema& owner, unsigned flags, const std::string& valuePath,
                                 const Value* dataRoot, Value& value, RecursionCheck& check) const = 0;
    // The class part of default filling.
    virtual void apply_defaults(const JsonSchema& owner, Value& value, unsigned flags, RecursionCheck& check) const = 0;
    // The child schema of a member name or item index, or null.
    virtual ConstSchemaPtr child_schema(const JsonSchema& owner, const std::string& childName) const = 0;
    // Adds the references of the class's sub-schemas.
    virtual void collect_refs(const JsonSchema& owner, std::set<std::string>& refs, RecursionCheck& check) const = 0;
    virtual void list_children(const JsonSchema& owner, std::vector<ConstSchemaPtr>& out,
                               RecursionCheck& check) const = 0;
    // Reads the class keywords from the schema object; throws syntax_exception.
    virtual void parse(const std::string& uri, const std::string& path, const SchemaDocument& document,
                       std::vector<std::string>& handled, unsigned flags) = 0;
};

// The sample of a class without keywords of its own: a null value takes the owner's host type
// (a random bool for booleans); any other value is left alone.
void generate_typed_sample(const JsonSchema& owner, Value& value);

// The defaults every keyword class T of kind N inherits. T supplies
// `bool equal_fields(const T&) const` and `bool same_fields(const T&, std::size_t) const`.
template <class T, std::int32_t N>
class JsonSchemaDefaults : public IJsonSchemaBase {
public:
    std::shared_ptr<IJsonSchemaBase> clone() const override
    {
        return std::make_shared<T>(static_cast<const T&>(*this));
    }
    std::int32_t kind() const override { return N; }
    bool equals(const IJsonSchemaBase& other) const override
    {
        if (other.kind() != N) {
            return false;
        }
        return static_cast<const T&>(*this).equal_fields(static_cast<const T&>(other));
    }
    bool same_content(const IJsonSchemaBase& other, std::size_t depth) const override
    {
        if (other.kind() != N) {
            return false;
        }
        return static_cast<const T&>(*this).same_fields(static_cast<const T&>(other), depth);
    }
    void to_json(const JsonSchema& owner, Value& out, unsigned, RecursionCheck&) const override
    {
        owner.write_default_type(out);
    }
    void validate_with_context(const JsonSchema& owner, const std::string& valuePath, Value& value, const Value*,
                               const ConstSchemaPtr& root, const Value* dataRoot, unsigned flags,
                               RecursionCheck& check) const override
    {
        validate(owner, valuePath, value, root, dataRoot, flags, check);
    }
    void validate(const JsonSchema& owner, const std::string& valuePath, Value& value, const ConstSchemaPtr& root,
                  const Value*, unsigned, RecursionCheck&) const override
    {
        owner.check_type(valuePath, value, root);
    }
    void generate_random(const JsonSchema& owner, unsigned, const std::string&, const Value*, Value& value,
                         RecursionCheck&) const override
    {
        generate_typed_sample(owner, value);
    }
    void apply_defaults(const JsonSchema&, Value&, unsigned, RecursionCheck&) const override {}
    ConstSchemaPtr child_schema(const JsonSchema&, const std::string&) const override { return nullptr; }
    void collect_refs(const JsonSchema&, std::set<std::string>&, RecursionCheck&) const override {}
    void list_children(const JsonSchema&, std::vector<ConstSchemaPtr>&, RecursionCheck&) const override {}
    void parse(const std::string&, const std::string&, const SchemaDocument&, std::vector<std::string>&,
               unsigned) override
    {
    }
};

// Creates an empty keyword object of the kind (Base, String, Object, Integer, Array, Boolean,
// Const, Not, Conditional, MediaType).
KeywordsPtr make_keywords(std::int32_t kind);

// The child path of a keyword: path, "/" unless path is empty or ends in "/", then the keyword.
std::string keyword_child_path(const std::string& path, const char* keyword);

// Walks the child schema's references the way the node walk does (collect_refs of the node).
void collect_child_refs(const SchemaPtr& child, std::set<std::string>& refs, RecursionCheck& check);

} // namespace ZuvoSrv

// JsonSchema: one node of a compiled JSON schema, with the factories that compile documents,
// reference resolution, lookup by symbol path, closure walks, export and validation.
#pragma once

#include "host/api/ErrorValue.h"
#include "host/api/Value.h"
#include "host/api/ValueType.h"
#include "jsonschema/schema/model/RecursionCheck.h"
#include "jsonschema/schema/model/SchemaDocument.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ZuvoSrv {

class IJsonSchemaBase;
class JsonSchema;

using SchemaPtr = std::shared_ptr<JsonSchema>;
using ConstSchemaPtr = std::shared_ptr<const JsonSchema>;
using KeywordsPtr = std::shared_ptr<IJsonSchemaBase>;
using SchemaPtrList = std::vector<SchemaPtr>;
using SchemaMap = std::map<std::string, SchemaPtr>;

// The form of a node's "$ref".
enum class SchemaRefKind : std::int32_t {
    None = 0,       // no "$ref"
    Root = 1,       // "$ref" is exactly "#"
    MetaSchema = 2, // the JSON Schema draft URI: the node accepts a schema document as its value
    Reference = 3,  // a definition or a pointer, after rewriting
};

// The prefix of the published JSON Schema meta-schema URIs, up to and including "draft-".
inline constexpr const char* jsonSchemaDraftPrefix = "http://json-schema.org/draft-";
// The base URI of the host's own schema documents.
inline constexpr const char* serverSchemaUri = "zuvo:server";

// Bits of the closure walks' mask.
enum WalkMask : unsigned {
    WalkAllOf = 0x1,
    WalkAnyOf = 0x2,
    WalkOneOf = 0x4,
    // An answer found under an "allOf" member is dropped and the walk goes on (collecting walks).
    WalkCollectAllOf = 0x8,
    WalkCombinators = WalkAllOf | WalkAnyOf | WalkOneOf,
};

// Bits of the validation flags word.
enum ValidationFlag : unsigned {
    ValidationRepair = 0x1,
    ValidationAllowMissingRequired = 0x2,
    ValidationTrial = 0x8,
    ValidationSkipMinItems = 0x10,
};

// Bits of the default-filling flags word.
enum DefaultsFlag : unsigned {
    DefaultsAllProperties = 0x100, // object filling visits every property, not only the required ones
};

// Bits of the sample-generation flags word.
enum SampleFlag : unsigned {
    SampleHonourSchema = 0x1, // enum, length, item and member limits, formats, required, conversions
    SampleLargeSizes = 0x4,   // upper size bounds 1000 characters and 50 entries instead of 500 and 10
};

// Bits of the export options word.
enum SchemaExportOptions : unsigned {
    ExportInlineRefs = 0x0001,
    ExportCollectDefinitions = 0x0008,
    ExportBaseUriRefs = 0x0010,
    ExportRegisteredDefinitions = 0x0020,
    ExportSkipDefaultConfigurable = 0x0040,
    ExportServerRefs = 0x0080,
    ExportMergeOneOf = 0x0200,
    ExportSkipRepeatedRefs = 0x0800,
    ExportFullDefinitions = 0x1000,
};

// The result of the schema factories: the root (null on failure) and the outcome.
struct JsonSchemaResult {
    SchemaPtr schema;
    ResultPair result;
};

// One compiled schema node. Nodes are owned by shared pointers only and share their
// sub-schemas; nothing refers to a parent, and references are kept as text and resolved on
// demand, so the tree has no cycles. After compilation a node is only read (except the
// registry's own copies), so several threads may use one tree; it has no lock of its own.
class JsonSchema : public std::enable_shared_from_this<JsonSchema> {
public:
    // --- model -------------------------------------------------------------------------
    JsonSchema();
    JsonSchema(const JsonSchema& other);
    JsonSchema& operator=(const JsonSchema&) = delete;
    ~JsonSchema();

    void reset();
    void update_full_ref();
    const std::string& full_ref() const { return fullRef; }
    const std::string& base_uri() const { return baseUri; }
    const std::string& reference() const { return ref; }
    std::vector<Value> enum_values() const { return enumValues; }
    SchemaPtrList combinator_members(const std::string& key) const;
    void set_name(const std::string& text) { name = text; }
    void mark_registered() { registered = true; }

    bool is_object_schema() const;
    bool is_registered_or_ref() const { return registered || refKind == SchemaRefKind::Reference; }
    bool ref_kind_consistent() const { return ref.empty() || refKind != SchemaRefKind::None; }

    // Node equality: name, keyword objects, extra keyword objects, combinators (members by
    // identity), ref, default, attributes, ref kind, enum.
    bool operator==(const JsonSchema& other) const;
    bool operator!=(const JsonSchema& other) const { return !(*this == other); }

    // Equality of every field and, recursively, of the content of every sub-schema; the
    // registry uses it to decide whether a definition changed.
    bool same_definition(const JsonSchema& other) const;

    // --- compilation ---------------------------------------------------------------------
    void load(const std::string& uri, const std::string& path, const SchemaDocument& document, unsigned flags);
    void load_named(const std::string& uri, const std::string& path, const std::string& nodeName,
                    const SchemaDocument& document, unsigned flags);
    void load_file(const std::string& uri, const std::string& path, const std::string& fileName, unsigned flags);
    void parse(const SchemaDocument& document, unsigned flags);
    void parse_ref(const SchemaDocument& document);

    // The member prefix of this node's sub-schemas: path, "/", then name and "/".
    std::string member_prefix() const;

    // --- references ----------------------------------------------------------------------
    ConstSchemaPtr resolve_ref(const std::string& base, const std::string& reference, const ConstSchemaPtr& root) const;
    ValueType value_type(bool throughCombinators, const ConstSchemaPtr& root) const;
    ValueType value_type_checked(bool throughCombinators, const ConstSchemaPtr& root, RecursionCheck& check) const;

    // --- lookup --------------------------------------------------------------------------
    // Flag 0x2: the path begins with this node's own name, which is skipped.
    ConstSchemaPtr schema_at_path(const std::string& path, unsigned flags) const;
    ConstSchemaPtr schema_at_pointer(const std::string& pointer, unsigned flags) const;
    ConstSchemaPtr child_schema(const std::string& childName, const Value* value) const;
    ConstSchemaPtr child_schema_checked(const std::string& childName, const Value* value, RecursionCheck& check) const;
    const Value* own_attribute(const std::string& attributeName) const;
    const Value* own_attribute_checked(const std::string& attributeName, RecursionCheck& check) const;
    std::string doc_text() const;
    bool is_function() const;
    bool is_transient() const;
    std::optional<bool> own_required(const std::string& member) const;
    bool is_required(const std::string& member) const;
    bool is_schema_ref() const;
    bool contains_schema_ref() const;
    bool contains_schema_ref_checked(RecursionCheck& check) const;
    std::string definition_name() const;
    std::string string_format() const;
    bool own_children(std::vector<ConstSchemaPtr>& out) const;
    ValueType combined_value_type(ConstSchemaPtr& selected, const Value* value) const;
    ValueType combined_value_type_checked(ConstSchemaPtr& selected, const Value* value, RecursionCheck& check) const;

    // --- closure walks -------------------------------------------------------------------
    template <class Answer>
    using Question = std::function<Answer(const JsonSchema&)>;

    bool any_in_closure(Question<bool> question, bool noAnswer, unsigned mask, RecursionCheck& check,
                        const Value* value) const;
    const Value* find_value_in_closure(Question<const Value*> question, unsigned mask, RecursionCheck& check,
                                       const Value* value) const;
    ConstSchemaPtr find_schema_in_closure(Question<ConstSchemaPtr> question, unsigned mask, RecursionCheck& check,
                                          const Value* value) const;
    std::string find_string_in_closure(Question<std::string> question, const std::string& noAnswer, unsigned mask,
                                       RecursionCheck& check, const Value* value) const;
    std::optional<bool> find_flag_in_closure(Question<std::optional<bool>> question, std::optional<bool> noAnswer,
                                             unsigned mask, RecursionCheck& check, const Value* value) const;

    void attribute(Value& out, const std::string& attributeName) const;
    void attribute_checked(Value& out, const std::string& attributeName, RecursionCheck& check) const;
    ConstSchemaPtr direct_child_schema(const std::string& childName, const Value* value) const;
    void child_names(std::vector<String>& out) const;
    bool child_names_checked(std::vector<String>& out, RecursionCheck& check) const;
    bool own_child_names(std::vector<String>& out, RecursionCheck& check) const;
    bool children_checked(std::vector<ConstSchemaPtr>& out, RecursionCheck& check) const;
    ValueType common_value_type(const std::string& listName) const;

    // --- export --------------------------------------------------------------------------
    void to_json(Value& out, unsigned options, RecursionCheck& check) const;
    std::string to_json_text(unsigned options) const;
    void collect_refs(std::set<std::string>& refs, RecursionCheck& check) const;
    // The type keyword written for a keyword object that writes no type of its own.
    void write_default_type(Value& out) const;

    // --- validation ----------------------------------------------------------------------
    void validate(Value& value, const Value* dataRoot, unsigned flags) const;
    void validate_at(Value& value, const Value* dataRoot, unsigned flags, const std::string& valuePath) const;
    void validate_with_root(Value& value, const ConstSchemaPtr& root, const Value* dataRoot, unsigned flags,
                            const std::string& valuePath, RecursionCheck& check) const;
    void validate_checked(Value& value, const Value* comparison, const ConstSchemaPtr& root, const Value* dataRoot,
                          unsigned flags, const std::string& valuePath, RecursionCheck& check) const;
    void check_type(const std::string& valuePath, const Value& value, const ConstSchemaPtr& root) const;
    void check_type_by_value(std::string valuePath, Value value, ConstSchemaPtr root) const;

    // --- default values ------------------------------------------------------------------
    // Fills the value from the schema: convert, $ref, default, combinators, host type, class
    // part, enum. True when a default was taken.
    bool apply_defaults(Value& value, unsigned flags) const;
    bool apply_defaults_checked(Value& value, unsigned flags, RecursionCheck& check) const;
    // Adapts a present member to this node's host type: 0, or 1539 INVALID_FIELD.
    ErrorValue adapt_value_type(Value* value) const;
    // Copies the source's members whose property schemas carry "defaultConfigurable".
    void extract_default_configurable(Value& target, const Value& source) const;

    // --- sample values -------------------------------------------------------------------
    // Fills the value in place with random content that fits this node (SampleFlag bits).
    void generate_random(unsigned flags, const std::string& valuePath, const Value* dataRoot, Value& value,
                         RecursionCheck& check) const;

    // --- fields, in declared order -----------------------------------------------------------
    KeywordsPtr keywords;
    SchemaPtr writeValue;
    std::vector<KeywordsPtr> extraKeywords;
    std::map<std::string, Value> attributes;
    std::vector<std::string> handledKeywords;
    std::set<std::string> registeredKeys;
    std::string name;
    std::string path;
    std::string baseUri;
    std::string fullRef;
    std::string id;
    std::set<ValueType> typeSet;
    ValueType valueType = ValueType::Null;
    std::string convert;
    bool typeInferred = false;
    bool registered = false;
    std::string rawRef;
    std::string ref;
    std::map<std::string, SchemaPtrList> combinators;
    std::optional<Value> defaultValue;
    SchemaRefKind refKind = SchemaRefKind::None;
    std::vector<Value> enumValues;
    Value optionMethod;

private:
    void detect_type(const SchemaDocument& document);
    void parse_enum(const SchemaDocument& document);
    void check_typed_attributes(const SchemaDocument& document) const;
    template <class Answer, class Same>
    Answer walk_step(const Question<Answer>& question, const Answer& noAnswer, const Same& same, unsigned mask,
                     RecursionCheck& check, const Value* value) const;
    bool same_definition_at(const JsonSchema& other, std::size_t depth) const;
    friend bool same_schema_content(const SchemaPtr& a, const SchemaPtr& b, std::size_t depth);
};

// Both null, or both set and equal nodes.
bool equal_schema_ptr(const SchemaPtr& a, const SchemaPtr& b);
// Both unset, or both set and equal.
bool equal_optional_value(const std::optional<Value>& a, const std::optional<Value>& b);
// Both null, or both set with the same content (same_definition), bounded by depth.
bool same_schema_content(const SchemaPtr& a, const SchemaPtr& b, std::size_t depth);
// Converts in place; to int numbers outside the 32-bit range are clamped first.
void convert_value_clamped(Value& value, ValueType type);

// --- factories -------------------------------------------------------------------------------
// Compile a schema document given as a host value or as JSON text. The catching forms turn a
// general_exception into {null, ResultPair(code, message)}.
JsonSchemaResult json_schema_from_value(const std::string& uri, const Value& schema, unsigned flags,
                                        const std::string& name);
JsonSchemaResult json_schema_from_value_or_throw(const std::string& uri, const Value& schema, unsigned flags,
                                                 const std::string& name);
JsonSchemaResult json_schema_from_text(const std::string& uri, const std::string& json, unsigned flags,
                                       const std::string& name);
JsonSchemaResult json_schema_from_text_or_throw(const std::string& uri, const std::string& json, unsigned flags,
                                                const std::string& name);

// A new node loaded with JsonSchema::load.
SchemaPtr make_child_schema(const std::string& uri, const std::string& path, const SchemaDocument& document,
                            unsigned flags);
// Reads a map of named sub-schemas ("definitions", "properties", "patternProperties").
void parse_schema_map(const std::string& uri, const std::string& path, const SchemaDocument& document, SchemaMap& map,
                      unsigned flags);

// The host type and keyword kind of a "type" name; an unknown name throws syntax_exception.
struct TypeNameKind {
    ValueType type;
    std::int32_t kind;
};
TypeNameKind type_name_to_kind(const std::string& typeName);

// --- references --------------------------------------------------------------------------------
struct SchemaRefParts {
    std::string documentUri;
    std::string key;
};
SchemaRefParts split_schema_ref(const std::string& base, const std::string& reference);

// The member name under "definitions" that a collected reference text names: the document's
// base URI and then "#/definitions/" are removed from its front. The host's GetSchema looks
// the result up in the symbol list's "definitions".
std::string schema_ref_definition_key(const std::string& base, const std::string& reference);

// The reference made absolute against a hierarchical base URI ("scheme://authority/path");
// fragments, absolute URIs and references against other bases are returned unchanged.
std::string resolve_uri(const std::string& base, const std::string& reference);

} // namespace ZuvoSrv

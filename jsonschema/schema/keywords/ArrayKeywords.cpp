/*
 * Reads, compares, writes back and walks the array keywords of a compiled schema: "items",
 * "contains", "additionalItems", "minItems", "maxItems" and "uniqueItems". parse fills the
 * SchemaList members and optional limits from a RapidJSON document and records each keyword it
 * consumes in handled; to_json writes the same fields back into a host value. equal_fields
 * compares the item lists by node identity, while same_fields compares them by content down to a
 * depth. child_schema, collect_refs and list_children let the generic schema walks reach the item
 * schemas.
 */
#include "jsonschema/schema/keywords/ArrayKeywords.h"

#include "jsonschema/schema/exceptions/SchemaExceptions.h"
#include "support/strings/StringCompare.h"

#include <cstdlib>
#include <limits>

namespace ZuvoSrv {

// A JSON array becomes a tuple of child schemas that all share the same path; any other value
// becomes the single schema. Only one of the two members is set.
void read_schema_list(SchemaList& target, const std::string& uri, const std::string& path,
                      const SchemaDocument& document, unsigned flags)
{
    if (!document.IsArray()) {
        target.schema = make_child_schema(uri, path, document, flags);
        return;
    }
    std::vector<SchemaPtr> list;
    list.reserve(document.Size());
    for (const auto& element : document.GetArray()) {
        list.push_back(make_child_schema(uri, path, element, flags));
    }
    target.schemas = std::move(list);
}

namespace {

// Compares the pointers, meaning the same nodes, not nodes with equal content.
bool same_list_nodes(const SchemaList& a, const SchemaList& b)
{
    return a.schema == b.schema && a.schemas == b.schemas;
}

bool same_list_content(const SchemaList& a, const SchemaList& b, std::size_t depth)
{
    if (!same_schema_content(a.schema, b.schema, depth) || a.schemas.size() != b.schemas.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.schemas.size(); ++i) {
        if (!same_schema_content(a.schemas[i], b.schemas[i], depth)) {
            return false;
        }
    }
    return true;
}

// The single schema takes precedence over the list; an empty list writes nothing.
void write_list(const char* key, const SchemaList& list, Value& out, unsigned options, RecursionCheck& check)
{
    if (list.schema) {
        Value item;
        list.schema->to_json(item, options, check);
        out.insert_or_update(key, std::move(item));
    } else if (!list.schemas.empty()) {
        Value array(ValueType::Vector);
        for (const SchemaPtr& schema : list.schemas) {
            Value item;
            schema->to_json(item, options, check);
            array.append(std::move(item));
        }
        out.insert_or_update(key, std::move(array));
    }
}

} // namespace

bool JsonSchemaArray::equal_fields(const JsonSchemaArray& other) const
{
    return minItems == other.minItems && maxItems == other.maxItems && uniqueItems == other.uniqueItems &&
           same_bool_or_schema(additionalItems, other.additionalItems) && same_list_nodes(items, other.items);
}

bool JsonSchemaArray::same_fields(const JsonSchemaArray& other, std::size_t depth) const
{
    return minItems == other.minItems && maxItems == other.maxItems && uniqueItems == other.uniqueItems &&
           same_bool_or_schema_content(additionalItems, other.additionalItems, depth) &&
           same_list_content(items, other.items, depth) && same_list_content(contains, other.contains, depth);
}

void JsonSchemaArray::parse(const std::string& uri, const std::string& path, const SchemaDocument& document,
                            std::vector<std::string>& handled, unsigned flags)
{
    if (!document.IsObject()) {
        return;
    }
    if (document.HasMember("contains")) {
        handled.emplace_back("contains");
        read_schema_list(contains, uri, path, document["contains"], flags);
    }
    const bool hasItems = document.HasMember("items");
    // When "items" and "additionalItems" are both missing, items is compiled from an empty object
    // schema; "additionalItems" alone leaves items empty.
    if (hasItems || !document.HasMember("additionalItems")) {
        handled.emplace_back("items");
        if (hasItems) {
            read_schema_list(items, uri, path, document["items"], flags);
        } else {
            const SchemaDocument empty(rapidjson::kObjectType);
            read_schema_list(items, uri, path, empty, flags);
        }
    }
    if (document.HasMember("additionalItems")) {
        handled.emplace_back("additionalItems");
        const SchemaDocument& value = document["additionalItems"];
        if (value.IsBool()) {
            // The boolean form stores no schema. Any other value type is ignored, though the key
            // is still recorded as handled.
            additionalItems = BoolOrSchema{nullptr, true, value.GetBool()};
        } else if (value.IsObject()) {
            additionalItems = BoolOrSchema{make_child_schema(uri, path, value, flags), false, false};
        }
    }
    if (document.HasMember("minItems")) {
        handled.emplace_back("minItems");
        const SchemaDocument& value = document["minItems"];
        // An integer written without fraction or exponent in the signed 32-bit range: RapidJSON
        // classifies "2.0" and "2e0" as doubles.
        if (!value.IsInt()) {
            throw syntax_exception(path, "Invalid minItems");
        }
        minItems = document_count_limit(value, path, "minItems");
    }
    if (document.HasMember("maxItems")) {
        handled.emplace_back("maxItems");
        const SchemaDocument& value = document["maxItems"];
        // Any number passes here, unlike minItems, which needs an int; document_count_limit does
        // the conversion.
        if (!value.IsNumber()) {
            throw syntax_exception(path, "Invalid maxItems");
        }
        maxItems = document_count_limit(value, path, "maxItems");
    }
    if (document.HasMember("uniqueItems")) {
        handled.emplace_back("uniqueItems");
        const SchemaDocument& value = document["uniqueItems"];
        if (!value.IsBool()) {
            throw syntax_exception(path, "Invalid uniqueItems");
        }
        uniqueItems = value.GetBool();
    }
}

void JsonSchemaArray::to_json(const JsonSchema& owner, Value& out, unsigned options, RecursionCheck& check) const
{
    // The type is written only when it was given explicitly.
    if (!owner.typeInferred) {
        out.insert_or_update("type", Value("array"));
    }
    write_list("items", items, out, options, check);
    write_list("contains", contains, out, options, check);
    if (additionalItems) {
        Value item;
        write_bool_or_schema(*additionalItems, item, options, check);
        out.insert_or_update("additionalItems", std::move(item));
    }
    if (minItems) {
        out.insert_or_update("minItems", Value(*minItems));
    }
    if (maxItems) {
        out.insert_or_update("maxItems", Value(*maxItems));
    }
    if (uniqueItems) {
        out.insert_or_update("uniqueItems", Value(*uniqueItems));
    }
}

ConstSchemaPtr JsonSchemaArray::child_schema(const JsonSchema&, const std::string& childName) const
{
    if (!is_digits(childName)) {
        return nullptr;
    }
    // A single items schema serves every index.
    if (items.schema) {
        return items.schema;
    }
    if (items.schemas.empty()) {
        return nullptr;
    }
    // Any index at or past the tuple's length (also one too long for a number) gives null.
    if (childName.size() > 18) {
        return nullptr;
    }
    const unsigned long long index = std::strtoull(childName.c_str(), nullptr, 10);
    // For a tuple of three, "2" gives the third schema and "3" gives null.
    return index < items.schemas.size() ? items.schemas[index] : nullptr;
}

void JsonSchemaArray::collect_refs(const JsonSchema&, std::set<std::string>& refs, RecursionCheck& check) const
{
    // Every item schema of a tuple, "contains" and "additionalItems" too: GetSchema needs the
    // definitions of all of them.
    collect_child_refs(items.schema, refs, check);
    for (const SchemaPtr& schema : items.schemas) {
        collect_child_refs(schema, refs, check);
    }
    collect_child_refs(contains.schema, refs, check);
    for (const SchemaPtr& schema : contains.schemas) {
        collect_child_refs(schema, refs, check);
    }
    if (additionalItems) {
        collect_child_refs(additionalItems->schema, refs, check);
    }
}

// Only the first item schema's keywords are listed, so a tuple [A, B] lists only A's children. A
// node with no item schema lists nothing.
void JsonSchemaArray::list_children(const JsonSchema&, std::vector<ConstSchemaPtr>& out, RecursionCheck& check) const
{
    const SchemaPtr& first =
        items.schema ? items.schema : (items.schemas.empty() ? items.schema : items.schemas.front());
    if (first && first->keywords) {
        first->keywords->list_children(*first, out, check);
    }
}

} // namespace ZuvoSrv

/*
 * Parses, writes back, compares and queries the object keywords of a schema node, with helpers for
 * count limits and for the boolean-or-schema form. parse reads each keyword present into its
 * field, records the name in handled and throws syntax_exception on a malformed value; to_json
 * writes the set fields back. equal_fields compares sub-schema handles with !=, while same_fields
 * compares their content through same_schema_content with a depth. child_schema and list_children
 * branch on whether the owner's value_type is Map, using additionalProperties instead of
 * properties in that case.
 */
#include "jsonschema/schema/keywords/ObjectKeywords.h"

#include "jsonschema/schema/exceptions/SchemaExceptions.h"
#include "jsonschema/schema/regex/SchemaRegex.h"
#include "support/paths/PathText.h"
#include "support/strings/StringCompare.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ZuvoSrv {

std::int32_t document_number_as_int32(const SchemaDocument& value)
{
    // Integers return directly; every other value goes through a double so fractions and
    // out-of-range numbers can be cut and clamped.
    if (value.IsInt()) {
        return value.GetInt();
    }
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    // A non-number counts as 0.0, and NaN returns 0 before clamping.
    const double number = value.IsNumber() ? value.GetDouble() : 0.0;
    if (std::isnan(number)) {
        return 0;
    }
    // Truncates toward zero, then clamps: 3.9 gives 3, -2.7 gives -2, 5e9 gives 2147483647 and
    // -5e9 gives -2147483648.
    return static_cast<std::int32_t>(std::clamp(std::trunc(number), lowest, highest));
}

std::int32_t document_count_limit(const SchemaDocument& value, const std::string& path, const char* keyword)
{
    // Anything but a number throws, with the bare keyword as the message.
    if (!value.IsNumber()) {
        throw syntax_exception(path, keyword);
    }
    // The double test catches negatives that truncate to zero: -0.5 gives limit 0, yet GetDouble
    // is below 0.0, so it still throws.
    const std::int32_t limit = document_number_as_int32(value);
    // Counts compare unsigned; a negative limit would silently reject or accept everything.
    if (limit < 0 || (value.IsDouble() && value.GetDouble() < 0.0)) {
        throw syntax_exception(path, std::string(keyword) + " must not be negative");
    }
    return limit;
}

bool same_bool_or_schema(const std::optional<BoolOrSchema>& a, const std::optional<BoolOrSchema>& b)
{
    // Both absent counts as equal; only one absent does not.
    if (a.has_value() != b.has_value()) {
        return false;
    }
    if (!a) {
        return true;
    }
    // Schema handles are compared with != rather than by content.
    if (a->schema != b->schema) {
        return false;
    }
    if (a->isBool != b->isBool) {
        return false;
    }
    // The boolean value is compared only for the boolean form and is ignored for a schema form.
    return !a->isBool || a->value == b->value;
}

bool same_bool_or_schema_content(const std::optional<BoolOrSchema>& a, const std::optional<BoolOrSchema>& b,
                                 std::size_t depth)
{
    if (a.has_value() != b.has_value()) {
        return false;
    }
    if (!a) {
        return true;
    }
    // Unlike same_bool_or_schema, value is compared for both forms; parse stores false for the
    // schema form, so parsed schema forms agree on it.
    return a->isBool == b->isBool && a->value == b->value && same_schema_content(a->schema, b->schema, depth);
}

void write_bool_or_schema(const BoolOrSchema& item, Value& out, unsigned options, RecursionCheck& check)
{
    // A schema form writes the schema's JSON. Otherwise out becomes the stored boolean value,
    // whatever isBool says.
    if (item.schema) {
        item.schema->to_json(out, options, check);
    } else {
        out = Value(item.value);
    }
}

namespace {

bool same_map_nodes(const SchemaMap& a, const SchemaMap& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    // Walks both maps in lockstep after the size check, so they match only when keys and handles
    // agree position by position in iteration order.
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
        if (ia->first != ib->first || ia->second != ib->second) {
            return false;
        }
    }
    return true;
}

bool same_map_content(const SchemaMap& a, const SchemaMap& b, std::size_t depth)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
        // Same lockstep walk, but values are compared by content at the given depth.
        if (ia->first != ib->first || !same_schema_content(ia->second, ib->second, depth)) {
            return false;
        }
    }
    return true;
}

bool member_present(const SchemaDocument& document, const char* key)
{
    // The object check comes first, so a non-object document reads as having no members.
    return document.IsObject() && document.HasMember(key);
}

} // namespace

bool JsonSchemaObject::equal_fields(const JsonSchemaObject& other) const
{
    // Fields are checked in turn and the first difference returns false; sub-schema handles are
    // compared with !=.
    if (minProperties != other.minProperties || maxProperties != other.maxProperties) {
        return false;
    }
    if (!same_bool_or_schema(additionalProperties, other.additionalProperties)) {
        return false;
    }
    if (!same_map_nodes(patternProperties, other.patternProperties)) {
        return false;
    }
    if (!same_map_nodes(properties, other.properties)) {
        return false;
    }
    if (required != other.required) {
        return false;
    }
    if (dependencies.size() != other.dependencies.size()) {
        return false;
    }
    // Both dependency maps are std::map, so the lockstep walk pairs entries in key order.
    for (auto ia = dependencies.begin(), ib = other.dependencies.begin(); ia != dependencies.end(); ++ia, ++ib) {
        const PropertyDependency& a = ia->second;
        const PropertyDependency& b = ib->second;
        // Every field of each entry is compared, including those its kind does not use, which
        // parse leaves empty.
        if (ia->first != ib->first || a.name != b.name || a.names != b.names || a.schema != b.schema ||
            a.dependencyKind != b.dependencyKind) {
            return false;
        }
    }
    return true;
}

bool JsonSchemaObject::same_fields(const JsonSchemaObject& other, std::size_t depth) const
{
    if (minProperties != other.minProperties || maxProperties != other.maxProperties) {
        return false;
    }
    if (!same_bool_or_schema_content(additionalProperties, other.additionalProperties, depth)) {
        return false;
    }
    if (!same_map_content(patternProperties, other.patternProperties, depth)) {
        return false;
    }
    if (!same_map_content(properties, other.properties, depth)) {
        return false;
    }
    if (!same_schema_content(propertyNames, other.propertyNames, depth)) {
        return false;
    }
    if (required != other.required) {
        return false;
    }
    if (dependencies.size() != other.dependencies.size()) {
        return false;
    }
    for (auto ia = dependencies.begin(), ib = other.dependencies.begin(); ia != dependencies.end(); ++ia, ++ib) {
        const PropertyDependency& a = ia->second;
        const PropertyDependency& b = ib->second;
        if (ia->first != ib->first || a.name != b.name || a.names != b.names ||
            !same_schema_content(a.schema, b.schema, depth) || a.dependencyKind != b.dependencyKind) {
            return false;
        }
    }
    return true;
}

void JsonSchemaObject::parse(const std::string& uri, const std::string& path, const SchemaDocument& document,
                             std::vector<std::string>& handled, unsigned flags)
{
    // A non-object document leaves every field untouched.
    if (!document.IsObject()) {
        return;
    }

    if (member_present(document, "propertyNames")) {
        handled.emplace_back("propertyNames");
        propertyNames =
            make_child_schema(uri, keyword_child_path(path, "propertyNames"), document["propertyNames"], flags);
    }
    if (member_present(document, "additionalProperties")) {
        handled.emplace_back("additionalProperties");
        const SchemaDocument& value = document["additionalProperties"];
        if (value.IsBool()) {
            // A JSON boolean is kept literally with no schema. An object becomes a child schema
            // with isBool and value both false. Any other type throws.
            additionalProperties = BoolOrSchema{nullptr, true, value.GetBool()};
        } else if (value.IsObject()) {
            additionalProperties = BoolOrSchema{
                make_child_schema(uri, keyword_child_path(path, "additionalProperties"), value, flags), false, false};
        } else {
            throw syntax_exception(path, "additionalProperties");
        }
    }
    if (member_present(document, "properties")) {
        handled.emplace_back("properties");
        parse_schema_map(uri, keyword_child_path(path, "properties"), document["properties"], properties, flags);
    }
    if (member_present(document, "patternProperties")) {
        handled.emplace_back("patternProperties");
        const SchemaDocument& value = document["patternProperties"];
        if (!value.IsObject()) {
            throw syntax_exception(path, "patternProperties");
        }
        parse_schema_map(uri, keyword_child_path(path, "patternProperties"), value, patternProperties, flags);
    }
    if (member_present(document, "required")) {
        handled.emplace_back("required");
        const SchemaDocument& value = document["required"];
        if (!value.IsArray()) {
            throw syntax_exception(path, "required");
        }
        // emplace resets required to an empty list, so "required": [] gives an engaged empty list
        // that to_json writes back, unlike an absent key.
        required.emplace();
        for (const auto& element : value.GetArray()) {
            if (!element.IsString()) {
                throw syntax_exception(path, "required");
            }
            required->emplace_back(element.GetString(), element.GetStringLength());
        }
    }
    if (member_present(document, "dependencies")) {
        handled.emplace_back("dependencies");
        const SchemaDocument& value = document["dependencies"];
        if (!value.IsObject()) {
            throw syntax_exception(path, "dependencies is not an object");
        }
        // The map is cleared first, and a repeated member name keeps its last entry because
        // operator[] overwrites.
        dependencies.clear();
        for (const auto& member : value.GetObject()) {
            PropertyDependency entry;
            const SchemaDocument& dep = member.value;
            // An array of strings becomes Names. An object or boolean becomes a Schema built at
            // this node's own path. A single string becomes Name. A number or null throws.
            if (dep.IsArray()) {
                entry.dependencyKind = DependencyKind::Names;
                for (const auto& element : dep.GetArray()) {
                    if (!element.IsString()) {
                        throw syntax_exception(path, "dependencies");
                    }
                    entry.names.emplace_back(element.GetString(), element.GetStringLength());
                }
            } else if (dep.IsObject() || dep.IsBool()) {
                entry.dependencyKind = DependencyKind::Schema;
                entry.schema = make_child_schema(uri, path, dep, flags);
            } else if (dep.IsString()) {
                entry.dependencyKind = DependencyKind::Name;
                entry.name.assign(dep.GetString(), dep.GetStringLength());
            } else {
                throw syntax_exception(path, "dependencies");
            }
            dependencies[std::string(member.name.GetString(), member.name.GetStringLength())] = std::move(entry);
        }
    }
    // key[1] picks the field: 'i' in "minProperties", 'a' in "maxProperties". Each value goes
    // through document_count_limit, so 2.9 stores 2 and -1 throws.
    for (const char* key : {"minProperties", "maxProperties"}) {
        if (!member_present(document, key)) {
            continue;
        }
        handled.emplace_back(key);
        (key[1] == 'i' ? minProperties : maxProperties) = document_count_limit(document[key], path, key);
    }
}

void JsonSchemaObject::to_json(const JsonSchema& owner, Value& out, unsigned options, RecursionCheck& check) const
{
    // "type" is written only when the owner's type was not inferred.
    if (!owner.typeInferred) {
        out.insert_or_update("type", Value("object"));
    }
    if (additionalProperties) {
        Value item;
        write_bool_or_schema(*additionalProperties, item, options, check);
        out.insert_or_update("additionalProperties", std::move(item));
    }
    if (propertyNames) {
        Value item;
        propertyNames->to_json(item, options, check);
        out.insert_or_update("propertyNames", std::move(item));
    }
    // An empty map writes no member at all.
    auto writeMap = [&](const char* key, const SchemaMap& map) {
        if (map.empty()) {
            return;
        }
        Value object(ValueType::Struct);
        for (const auto& [entryName, schema] : map) {
            Value item;
            schema->to_json(item, options, check);
            // The node keeps its member name; the map key is the same text.
            object.insert_or_update(schema->name.empty() ? entryName : schema->name, std::move(item));
        }
        out.insert_or_update(key, std::move(object));
    };
    writeMap("properties", properties);
    writeMap("patternProperties", patternProperties);
    if (required) {
        Value list(ValueType::Vector);
        for (const std::string& item : *required) {
            list.append(Value(item));
        }
        out.insert_or_update("required", std::move(list));
    }
    // Each dependency is written in its stored form: a string, an array of strings or the schema's
    // JSON.
    if (!dependencies.empty()) {
        Value object(ValueType::Struct);
        for (const auto& [key, dep] : dependencies) {
            Value item;
            switch (dep.dependencyKind) {
            case DependencyKind::Name: item = Value(dep.name); break;
            case DependencyKind::Names:
                item.set_type(ValueType::Vector);
                for (const std::string& n : dep.names) {
                    item.append(Value(n));
                }
                break;
            case DependencyKind::Schema:
                if (dep.schema) {
                    // A schema dependency is written with a new RecursionCheck, separate from the
                    // caller's check. A null schema leaves item as a default Value.
                    RecursionCheck fresh;
                    dep.schema->to_json(item, options, fresh);
                }
                break;
            }
            object.insert_or_update(key, std::move(item));
        }
        out.insert_or_update("dependencies", std::move(object));
    }
    // Limits are written only when parse set them, with the values already clamped to int32.
    if (minProperties) {
        out.insert_or_update("minProperties", Value(*minProperties));
    }
    if (maxProperties) {
        out.insert_or_update("maxProperties", Value(*maxProperties));
    }
}

bool JsonSchemaObject::additional_properties_allowed() const
{
    // Absent and schema forms both allow extra members; only the literal false forbids them.
    return !(additionalProperties && additionalProperties->isBool && !additionalProperties->value);
}

std::vector<SchemaPtr> JsonSchemaObject::pattern_matches(const std::string& memberName,
                                                         const std::string& valuePath) const
{
    std::vector<SchemaPtr> matches;
    try {
        // Every pattern is tried in map order and all matches are kept, not just the first.
        for (const auto& [pattern, schema] : patternProperties) {
            if (regex_search_text(pattern, memberName, valuePath)) {
                matches.push_back(schema);
            }
        }
    } catch (general_exception& error) {
        throw with_keyword(std::move(error), "patternProperties");
    } catch (RegexFailure& failure) {
        failure.error.keyword = "patternProperties";
        throw;
    }
    return matches;
}

ConstSchemaPtr JsonSchemaObject::child_schema(const JsonSchema& owner, const std::string& childName) const
{
    // For owners whose value type is not Map, an exact properties entry wins. Map owners skip
    // properties entirely.
    if (owner.value_type(false, nullptr) != ValueType::Map) {
        auto it = properties.find(childName);
        if (it != properties.end()) {
            return it->second;
        }
    }
    // Otherwise the first pattern, in map order, that regex_search_text finds in the name gives
    // the result.
    for (const auto& [pattern, schema] : patternProperties) {
        if (regex_search_text(pattern, childName, owner.path)) {
            return schema;
        }
    }
    // Only Map owners fall back to the additionalProperties schema; a boolean form or an absent
    // keyword yields nullptr.
    if (owner.value_type(false, nullptr) == ValueType::Map && additionalProperties && additionalProperties->schema) {
        return additionalProperties->schema;
    }
    return nullptr;
}

void JsonSchemaObject::collect_refs(const JsonSchema&, std::set<std::string>& refs, RecursionCheck& check) const
{
    // Every sub-schema is walked, whatever the host type: a map schema may still carry
    // properties, and GetSchema needs the definitions of all of them.
    for (const auto& entry : properties) {
        collect_child_refs(entry.second, refs, check);
    }
    for (const auto& entry : patternProperties) {
        collect_child_refs(entry.second, refs, check);
    }
    if (additionalProperties) {
        collect_child_refs(additionalProperties->schema, refs, check);
    }
    collect_child_refs(propertyNames, refs, check);
    for (const auto& entry : dependencies) {
        collect_child_refs(entry.second.schema, refs, check);
    }
}

void JsonSchemaObject::list_children(const JsonSchema& owner, std::vector<ConstSchemaPtr>& out,
                                     RecursionCheck& check) const
{
    // Non-Map owners list only their properties, in map order; no other sub-schema is added.
    if (owner.value_type(false, nullptr) != ValueType::Map) {
        out.reserve(out.size() + properties.size());
        for (const auto& entry : properties) {
            out.push_back(entry.second);
        }
        return;
    }
    // Map owners list the children of the additionalProperties schema, found through its keywords,
    // rather than that schema itself. Nothing is added when it is absent, boolean or has no
    // keywords.
    if (additionalProperties && additionalProperties->schema && additionalProperties->schema->keywords) {
        additionalProperties->schema->keywords->list_children(*additionalProperties->schema, out, check);
    }
}

} // namespace ZuvoSrv

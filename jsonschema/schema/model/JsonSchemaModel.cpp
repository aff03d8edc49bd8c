// The node's own operations: construction, reset, full reference, equality and the content
// comparison the registry uses.
#include "jsonschema/schema/model/JsonSchema.h"

#include "jsonschema/schema/model/SchemaKeywords.h"
#include "support/strings/StringCompare.h"

#include <limits>

namespace ZuvoSrv {

// Construction goes through reset, so a new node starts with the server base URI, no keyword
// object and ref kind None.
JsonSchema::JsonSchema() { reset(); }

// Member-wise; the self reference of enable_shared_from_this is not copied.
JsonSchema::JsonSchema(const JsonSchema& other)
    : std::enable_shared_from_this<JsonSchema>(), keywords(other.keywords), writeValue(other.writeValue),
      extraKeywords(other.extraKeywords), attributes(other.attributes), handledKeywords(other.handledKeywords),
      registeredKeys(other.registeredKeys), name(other.name), path(other.path), baseUri(other.baseUri),
      fullRef(other.fullRef), id(other.id), typeSet(other.typeSet), valueType(other.valueType), convert(other.convert),
      typeInferred(other.typeInferred), registered(other.registered), rawRef(other.rawRef), ref(other.ref),
      combinators(other.combinators), defaultValue(other.defaultValue), refKind(other.refKind),
      enumValues(other.enumValues), optionMethod(other.optionMethod)
{
}

JsonSchema::~JsonSchema() = default;

// Clears only the identity, type and keyword fields; attributes, combinators, ref texts, enum,
// default, extra keywords and fullRef keep their contents, so fullRef is stale until
// update_full_ref runs again after name and path are set.
void JsonSchema::reset()
{
    keywords.reset();
    refKind = SchemaRefKind::None;
    name.clear();
    path.clear();
    convert.clear();
    baseUri = serverSchemaUri;
    valueType = ValueType::Null;
    typeInferred = false;
    registered = false;
}

// Example: base "zuvo:server", path "definitions", name "user" gives
// "zuvo:server#/definitions/user". A path or name that already starts with "/" keeps its own
// slash, and an empty path and name give "zuvo:server#". RecursionVisitor keys on this text, so
// nodes with the same base, path and name count as one reference.
void JsonSchema::update_full_ref()
{
    std::string text = baseUri;
    text += '#';
    if (!path.empty()) {
        if (!starts_with_char(path, '/')) {
            text += '/';
        }
        text += path;
    }
    if (!name.empty()) {
        if (!starts_with_char(name, '/')) {
            text += '/';
        }
        text += name;
    }
    fullRef = std::move(text);
}

SchemaPtrList JsonSchema::combinator_members(const std::string& key) const
{
    auto it = combinators.find(key);
    // Returns a copy of the list of shared pointers, or an empty list when the key is absent.
    return it == combinators.end() ? SchemaPtrList{} : it->second;
}

bool JsonSchema::is_object_schema() const { return keywords && keywords->kind() == KindObject; }

// Not compared: path, base URI, id, type set, value type, convert, raw ref, option method and
// writeValue. So two nodes with the same name and keywords at different paths are equal here.
bool JsonSchema::operator==(const JsonSchema& other) const
{
    if (name != other.name) {
        return false;
    }
    if (static_cast<bool>(keywords) != static_cast<bool>(other.keywords)) {
        return false;
    }
    // The check above leaves both set or both null, so other.keywords is set whenever this
    // dereference runs.
    if (keywords && !keywords->equals(*other.keywords)) {
        return false;
    }
    if (extraKeywords.size() != other.extraKeywords.size()) {
        return false;
    }
    for (std::size_t i = 0; i < extraKeywords.size(); ++i) {
        if (!extraKeywords[i]->equals(*other.extraKeywords[i])) {
            return false;
        }
    }
    if (combinators != other.combinators) {
        return false; // members compared by identity
    }
    if (ref != other.ref) {
        return false;
    }
    if (!equal_optional_value(defaultValue, other.defaultValue)) {
        return false;
    }
    if (attributes != other.attributes) {
        return false;
    }
    if (refKind != other.refKind) {
        return false;
    }
    return enumValues == other.enumValues;
}

bool JsonSchema::same_definition(const JsonSchema& other) const
{
    return same_definition_at(other, maxSchemaDocumentDepth);
}

bool JsonSchema::same_definition_at(const JsonSchema& other, std::size_t depth) const
{
    // Identity is tested before the depth bound, so shared sub-schemas still match when the depth
    // has run out.
    if (this == &other) {
        return true;
    }
    // Compiled trees are no deeper than their documents; the bound only guards hand-built ones.
    if (depth == 0) {
        // Example: called with depth 1, this node's fields are compared and its sub-schemas at
        // depth 0, where only identical objects match.
        return false;
    }
    --depth;
    if (name != other.name || path != other.path || baseUri != other.baseUri || id != other.id ||
        typeSet != other.typeSet || valueType != other.valueType || convert != other.convert ||
        typeInferred != other.typeInferred || rawRef != other.rawRef || ref != other.ref || refKind != other.refKind ||
        enumValues != other.enumValues || attributes != other.attributes || optionMethod != other.optionMethod ||
        !equal_optional_value(defaultValue, other.defaultValue)) {
        return false;
    }
    if (static_cast<bool>(keywords) != static_cast<bool>(other.keywords)) {
        return false;
    }
    if (keywords && !keywords->same_content(*other.keywords, depth)) {
        return false;
    }
    if (extraKeywords.size() != other.extraKeywords.size()) {
        return false;
    }
    for (std::size_t i = 0; i < extraKeywords.size(); ++i) {
        if (!extraKeywords[i]->same_content(*other.extraKeywords[i], depth)) {
            return false;
        }
    }
    if (combinators.size() != other.combinators.size()) {
        return false;
    }
    // std::map iterates in key order, and the sizes are equal, so stepping both maps together
    // pairs the same keys and ib never passes its end.
    for (auto ia = combinators.begin(), ib = other.combinators.begin(); ia != combinators.end(); ++ia, ++ib) {
        if (ia->first != ib->first || ia->second.size() != ib->second.size()) {
            return false;
        }
        for (std::size_t i = 0; i < ia->second.size(); ++i) {
            if (!same_schema_content(ia->second[i], ib->second[i], depth)) {
                return false;
            }
        }
    }
    // A null writeValue matches only a null one.
    return same_schema_content(writeValue, other.writeValue, depth);
}

bool same_schema_content(const SchemaPtr& a, const SchemaPtr& b, std::size_t depth)
{
    if (!a || !b) {
        return !a && !b;
    }
    return a->same_definition_at(*b, depth);
}

bool equal_schema_ptr(const SchemaPtr& a, const SchemaPtr& b)
{
    if (!a || !b) {
        return !a && !b;
    }
    return *a == *b;
}

bool equal_optional_value(const std::optional<Value>& a, const std::optional<Value>& b)
{
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a || *a == *b;
}

void convert_value_clamped(Value& value, ValueType type)
{
    if (type == ValueType::Int64) {
        // Int64 targets are converted without clamping.
        value = Value(value.as_int64());
        return;
    }
    if (type == ValueType::Int) {
        const ValueType t = value.type();
        // Example: 3e9 becomes 2147483647 and -5e9 becomes -2147483648 before the int conversion;
        // numbers in range, and other source types, go straight to as_int.
        if (t == ValueType::Double || t == ValueType::Int64) {
            const double number = value.as_double();
            if (number > 2147483647.0) {
                value = Value(2147483647);
            } else if (number < -2147483648.0) {
                // Written as -2147483647 - 1 because the literal 2147483648 does not fit an int.
                value = Value(static_cast<int>(-2147483647 - 1));
            }
        }
        value = Value(static_cast<int>(value.as_int()));
        return;
    }
    // Every other target type uses the value's own convert.
    value.convert(type);
}

} // namespace ZuvoSrv

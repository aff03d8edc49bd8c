// Compilation of schema documents into node trees: the factories, the loaders, the node
// parser with type detection, and the readers of "enum" and of named sub-schema maps.
#include "jsonschema/schema/model/JsonSchema.h"

#include "jsonschema/codec/JsonParse.h"
#include "jsonschema/schema/keywords/ArrayKeywords.h"
#include "jsonschema/schema/keywords/ExtraKeywords.h"
#include "jsonschema/schema/keywords/ObjectKeywords.h"
#include "jsonschema/schema/keywords/ScalarKeywords.h"
#include "jsonschema/schema/exceptions/SchemaExceptions.h"
#include "jsonschema/schema/model/SchemaKeywords.h"
#include "jsonschema/schema/references/SchemaRegistry.h"
#include "support/numbers/IntegerText.h"
#include "support/strings/StringCompare.h"
#include "support/strings/ValueTypeNames.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ZuvoSrv {

namespace {

// Non-objects have no members here, so the keyword probes never fire for a boolean document.
bool has(const SchemaDocument& document, const char* key) { return document.IsObject() && document.HasMember(key); }

bool has_any(const SchemaDocument& document, std::initializer_list<const char*> keys)
{
    return std::any_of(keys.begin(), keys.end(), [&](const char* key) { return has(document, key); });
}

// Uses the stored length, so a name containing NUL bytes is copied whole.
std::string text_of(const SchemaDocument& value) { return std::string(value.GetString(), value.GetStringLength()); }

// The detection record of type detection.
struct TypeDetection {
    // "decided" means some probe has chosen a keyword kind, and "inferred" that no explicit type
    // ("const", "type", boolean document) has been applied yet. "refinable" means an explicit type
    // may still replace the type that the keywords chose, and "types" collects the entries of a
    // "type" array.
    bool decided = false;
    ValueType type = ValueType::Any;
    std::int32_t kind = KindBase;
    std::set<ValueType> types;
    bool inferred = true;
    bool refinable = false;
};

// Applies an explicit type (boolean document, "const", "type") to the detection record.
void apply_explicit_type(TypeDetection& d, ValueType type, std::int32_t kind)
{
    // The kind is replaced only while the current decision is inferred, and the type only when it
    // is refinable or the kind is still KindBase. For example, with "additionalProperties": {} and
    // "type": "object" the kind stays KindObject and the type stays Map. Once "const" has applied,
    // a later string "type" changes nothing.
    if (!d.decided || d.inferred) {
        if (d.refinable || d.kind == KindBase) {
            d.type = type;
        }
        d.kind = kind;
    }
    d.decided = true;
    d.inferred = false;
}

void check_attribute_value(const Value& value, const std::string& location, const std::string& keyword,
                           ValueType expected)
{
    // A typed attribute of the wrong type is accepted only as an object with a String "$data"
    // member; each way of missing that form raises its own error.
    if (value.type() != ValueType::Struct) {
        throw invalid_type_exception(location, keyword, expected, value.type());
    }
    const Value* data = value.find("$data");
    if (!data) {
        throw invalid_type_exception(location + "::" + keyword,
                                     std::string(value_type_name(expected)) + " or object with $data",
                                     ValueType::Struct);
    }
    if (data->type() != ValueType::String) {
        throw invalid_type_exception(location, keyword + "::$data", ValueType::String, data->type());
    }
}

[[noreturn]] void throw_schema_too_deep()
{
    throw syntax_exception("", "Schema nested deeper than " + index_to_string(maxSchemaDocumentDepth) + " levels");
}

// A name as a JSON pointer token: "~" as "~0", "/" as "~1".
void append_pointer_token(std::string& pointer, std::string_view token)
{
    // For example, the token "a/b~c" appends "/a~1b~0c". "~" is escaped first, so an escape
    // sequence cannot be produced by accident.
    pointer += '/';
    for (const char c : token) {
        if (c == '~') {
            pointer += "~0";
        } else if (c == '/') {
            pointer += "~1";
        } else {
            pointer += c;
        }
    }
}

std::string_view member_name_text(const SchemaDocument& name) { return {name.GetString(), name.GetStringLength()}; }

// The first name of the object that an earlier member of it has, or nothing.
std::optional<std::string_view> repeated_name(const SchemaDocument& object)
{
    const rapidjson::SizeType count = object.MemberCount();
    // Below 16 members the quadratic scan needs no allocation; larger objects use a hash set. Both
    // return the first member, in order, whose name already appeared. The views point into the
    // document and live only as long as it does.
    if (count < 16) {
        for (auto later = object.MemberBegin(); later != object.MemberEnd(); ++later) {
            for (auto earlier = object.MemberBegin(); earlier != later; ++earlier) {
                if (member_name_text(earlier->name) == member_name_text(later->name)) {
                    return member_name_text(later->name);
                }
            }
        }
        return std::nullopt;
    }
    std::unordered_set<std::string_view> seen;
    seen.reserve(count);
    for (const auto& member : object.GetObject()) {
        if (!seen.insert(member_name_text(member.name)).second) {
            return member_name_text(member.name);
        }
    }
    return std::nullopt;
}

// Refuses a document read from text in which an object names a member twice: a reader of the
// document would see one of the two and an export would write the other. The place is the JSON
// pointer of the repeated member (the first one found in document order). Walks without
// recursion, one frame per open array or object.
void refuse_repeated_members(const SchemaDocument& document)
{
    // "token" is the member name or array index of the node within its parent. The root frame's
    // token is empty and is skipped when the pointer is built.
    struct Frame {
        const SchemaDocument* node;
        rapidjson::SizeType next = 0;
        std::string token;
    };
    std::vector<Frame> stack;
    // The check runs just after a child's frame is pushed, so the stack holds the child's whole
    // chain. For example, {"a":[{"x":1,"x":2}]} is refused at "/a/0/x".
    const auto check = [&](const SchemaDocument& node) {
        if (!node.IsObject()) {
            return;
        }
        if (const std::optional<std::string_view> name = repeated_name(node)) {
            std::string pointer;
            for (std::size_t i = 1; i < stack.size(); ++i) {
                append_pointer_token(pointer, stack[i].token);
            }
            append_pointer_token(pointer, *name);
            throw syntax_exception(pointer, "the member name \"" + std::string(*name) + "\" is repeated in one object");
        }
    };
    // The root has no frame yet, so it is checked on its own before the walk starts.
    check(document);
    stack.push_back({&document});
    while (!stack.empty()) {
        Frame& top = stack.back();
        const SchemaDocument& node = *top.node;
        const rapidjson::SizeType count = node.IsObject() ? node.MemberCount() : node.IsArray() ? node.Size() : 0;
        if (top.next >= count) {
            stack.pop_back();
            continue;
        }
        const rapidjson::SizeType at = top.next++;
        const SchemaDocument& child = node.IsObject() ? (node.MemberBegin() + at)->value : node[at];
        // Scalars get no frame, so the stack grows only with nested arrays and objects.
        if (!child.IsObject() && !child.IsArray()) {
            continue;
        }
        std::string token =
            node.IsObject() ? std::string(member_name_text((node.MemberBegin() + at)->name)) : index_to_string(at);
        stack.push_back({&child, 0, std::move(token)});
        check(child);
    }
}

void compile_document(JsonSchema& root, const SchemaDocument& document, unsigned flags, const std::string& name)
{
    // The depth is checked before parse, so the recursive parser never descends deeper than the
    // limit. Only objects, booleans and null are accepted as documents.
    if (document_depth_exceeds(document, maxSchemaDocumentDepth)) {
        throw_schema_too_deep();
    }
    if (document.IsObject() || document.IsBool()) {
        root.parse(document, flags);
    } else if (document.IsNull()) {
        root.valueType = ValueType::Null;
    } else {
        throw syntax_exception("", "Invalid json schema");
    }
    if (!name.empty()) {
        root.name = name;
    }
    // The root gets its full reference like every other node, so that references back to it
    // ("#", or a pointer into the root) count as repeats on a walk's path.
    root.update_full_ref();
}

} // namespace

// "integer" and "number" share the KindInteger keyword class and differ only in value type. An
// unknown name throws with "type" as its location.
TypeNameKind type_name_to_kind(const std::string& typeName)
{
    static const struct {
        const char* name;
        ValueType type;
        std::int32_t kind;
    } table[] = {
        {"string", ValueType::String, KindString},  {"null", ValueType::Null, KindBase},
        {"boolean", ValueType::Bool, KindBase},     {"array", ValueType::Vector, KindArray},
        {"object", ValueType::Struct, KindObject},  {"integer", ValueType::Int, KindInteger},
        {"number", ValueType::Double, KindInteger},
    };
    for (const auto& entry : table) {
        if (typeName == entry.name) {
            return {entry.type, entry.kind};
        }
    }
    throw syntax_exception("type", typeName);
}

// Kinds without a case give a null pointer, and parse skips keyword parsing when no keyword object
// exists.
KeywordsPtr make_keywords(std::int32_t kind)
{
    switch (kind) {
    case KindBase: return std::make_shared<JsonSchemaBase>();
    case KindString: return std::make_shared<JsonSchemaString>();
    case KindObject: return std::make_shared<JsonSchemaObject>();
    case KindInteger: return std::make_shared<JsonSchemaInteger>();
    case KindArray: return std::make_shared<JsonSchemaArray>();
    case KindBoolean: return std::make_shared<JsonSchemaBoolean>();
    case KindConst: return std::make_shared<JsonSchemaConst>();
    case KindNot: return std::make_shared<JsonSchemaNot>();
    case KindConditional: return std::make_shared<JsonSchemaConditional>();
    case KindMediaType: return std::make_shared<JsonSchemaMediaType>();
    default: return nullptr;
    }
}

// For example, "" gives "items", "/a" gives "/a/items" and "/a/" gives "/a/items".
std::string keyword_child_path(const std::string& path, const char* keyword)
{
    std::string child = path;
    if (!child.empty() && child.back() != '/') {
        child += '/';
    }
    child += keyword;
    return child;
}

// --- factories ---------------------------------------------------------------------------------

JsonSchemaResult json_schema_from_text_or_throw(const std::string& uri, const std::string& json, unsigned flags,
                                                const std::string& name)
{
    // The text is parsed, checked for repeated member names and compiled; any failure throws.
    SchemaPtr root = std::make_shared<JsonSchema>();
    root->baseUri = uri;
    JsonDocument document;
    const JsonParseOutcome outcome = parse_json_document(document, json);
    if (!outcome.ok) {
        // The offset counts from the first byte after a byte-order mark.
        const std::size_t skip = json_bom_length(json);
        // For example, a 3-byte byte-order mark and a parser offset of 10 report 7. An offset
        // inside the mark is reported unchanged.
        const std::size_t offset = outcome.offset >= skip ? outcome.offset - skip : outcome.offset;
        throw syntax_exception("", "Unable to parse json, syntax error at " + index_to_string(offset));
    }
    refuse_repeated_members(document);
    compile_document(*root, document, flags, name);
    return {root, ResultPair(HMI_E_SUCCESS)};
}

JsonSchemaResult json_schema_from_value_or_throw(const std::string& uri, const Value& schema, unsigned flags,
                                                 const std::string& name)
{
    // The value goes into a document directly; this gives the same document as writing it as
    // compact JSON text and parsing that text, without the text.
    SchemaPtr root = std::make_shared<JsonSchema>();
    root->baseUri = uri;
    // A value that the conversion refuses is reported as too deep, the same error as a deep text
    // document.
    SchemaAllocator pool(65536);
    SchemaDocument document;
    if (!value_to_document(schema, document, pool)) {
        throw_schema_too_deep();
    }
    compile_document(*root, document, flags, name);
    return {root, ResultPair(HMI_E_SUCCESS)};
}

// A general_exception becomes a null schema with its code and message; other exceptions still
// propagate.
JsonSchemaResult json_schema_from_text(const std::string& uri, const std::string& json, unsigned flags,
                                       const std::string& name)
{
    try {
        return json_schema_from_text_or_throw(uri, json, flags, name);
    } catch (const general_exception& e) {
        return {nullptr, ResultPair(e.code, e.message)};
    }
}

JsonSchemaResult json_schema_from_value(const std::string& uri, const Value& schema, unsigned flags,
                                        const std::string& name)
{
    try {
        return json_schema_from_value_or_throw(uri, schema, flags, name);
    } catch (const general_exception& e) {
        return {nullptr, ResultPair(e.code, e.message)};
    }
}

// --- loaders -------------------------------------------------------------------------------------

void JsonSchema::load(const std::string& uri, const std::string& nodePath, const SchemaDocument& document,
                      unsigned flags)
{
    // reset runs first, so a reused node keeps nothing from an earlier load. The full reference is
    // updated only after path, base URI and parse are done.
    reset();
    path = nodePath;
    baseUri = uri;
    parse(document, flags);
    update_full_ref();
}

// The name is set before parse, so member_prefix, and thereby every sub-schema path under this
// node, includes it.
void JsonSchema::load_named(const std::string& uri, const std::string& nodePath, const std::string& nodeName,
                            const SchemaDocument& document, unsigned flags)
{
    reset();
    name = nodeName;
    path = nodePath;
    baseUri = uri;
    parse(document, flags);
    update_full_ref();
}

SchemaPtr make_child_schema(const std::string& uri, const std::string& path, const SchemaDocument& document,
                            unsigned flags)
{
    SchemaPtr node = std::make_shared<JsonSchema>();
    node->load(uri, path, document, flags);
    return node;
}

void parse_schema_map(const std::string& uri, const std::string& path, const SchemaDocument& document, SchemaMap& map,
                      unsigned flags)
{
    // A non-object or empty object leaves the map as it was.
    if (!document.IsObject() || document.MemberCount() == 0) {
        return;
    }
    // A repeated member name reads the first occurrence again, as a lookup by name would; its
    // node gets its name and full reference like a new entry, so it is never left nameless. The
    // first occurrences are kept by name once a name is met again (a lookup by name walks the
    // object, once per member). A member whose name sorts after every name read so far (members
    // in name order, as a described folder's come) goes in at the end of the map without a search.
    std::unordered_map<std::string_view, const SchemaDocument*> firstByName;
    for (auto member = document.MemberBegin(); member != document.MemberEnd(); ++member) {
        std::string memberName(member_name_text(member->name));
        // When members arrive in name order ("a", "b", "c"), each is newer than the map's last key
        // and is appended with a hint. An out-of-order name ("c" then "a") needs a search, and a
        // name equal to the last key also searches and so finds itself.
        const bool last = map.empty() || std::prev(map.end())->first < memberName;
        const auto found = last ? map.end() : map.find(memberName);
        const SchemaDocument* value = &member->value;
        if (found != map.end()) {
            // The index of first occurrences is built once, on the first repeat. try_emplace keeps
            // the earliest member for each name, and that member's document is reloaded into a new
            // node that replaces the entry.
            if (firstByName.empty()) {
                firstByName.reserve(document.MemberCount());
                for (const auto& each : document.GetObject()) {
                    firstByName.try_emplace(member_name_text(each.name), &each.value);
                }
            }
            value = firstByName.at(member_name_text(member->name));
        }
        SchemaPtr node = std::make_shared<JsonSchema>();
        node->load_named(uri, path, memberName, *value, flags);
        if (found != map.end()) {
            found->second = std::move(node);
        } else if (last) {
            map.emplace_hint(map.end(), std::move(memberName), std::move(node));
        } else {
            map.emplace(std::move(memberName), std::move(node));
        }
    }
}

// --- parser --------------------------------------------------------------------------------------

std::string JsonSchema::member_prefix() const
{
    // For example, path "/definitions" with name "x" gives "/definitions/x/", and an empty path
    // with no name gives "/".
    std::string prefix = path;
    if (prefix.empty() || prefix.back() != '/') {
        prefix += '/';
    }
    if (!name.empty()) {
        prefix += name;
        prefix += '/';
    }
    return prefix;
}

void JsonSchema::parse(const SchemaDocument& document, unsigned flags)
{
    if (!document.IsObject() && !document.IsBool()) {
        throw syntax_exception(path, "invalid type");
    }
    // An identifier that is a URI, or a path under a hierarchical base, is the base URI of this
    // node and its sub-schemas (beside "$ref" it is ignored).
    bool identifiedDocument = false;
    // "id" is tried before "$id", and the loop stops at the first string one even when that string
    // does not change the base. A "#name" identifier never does, and a relative one counts only
    // under a base containing "://".
    if (document.IsObject() && !has(document, "$ref")) {
        for (const char* key : {"id", "$id"}) {
            if (!has(document, key) || !document[key].IsString()) {
                continue;
            }
            const std::string text = text_of(document[key]);
            const bool uri = text.find("://") != std::string::npos || text.rfind("urn:", 0) == 0;
            const bool relative = !text.empty() && text[0] != '#' && baseUri.find("://") != std::string::npos;
            if (uri || relative) {
                std::string resolved = resolve_uri(baseUri, text);
                // Trailing "#" characters are stripped. The node registers as a document root only
                // when no "#" remains.
                while (!resolved.empty() && resolved.back() == '#') {
                    resolved.pop_back();
                }
                baseUri = resolved;
                identifiedDocument = resolved.find('#') == std::string::npos;
            }
            break;
        }
    }
    // The type detection picks the keyword class before any keyword is read. Every keyword class
    // records the keywords it consumed in handledKeywords, so those stay out of the attributes.
    detect_type(document);
    if (keywords) {
        keywords->parse(baseUri, path, document, handledKeywords, flags);
    }
    if (document.IsObject()) {
        // The extras are pushed in this order (media type, "not", conditional), and validation
        // runs them in the same order.
        if (has_any(document, {"contentMediaType", "contentEncoding"})) {
            extraKeywords.push_back(make_keywords(KindMediaType));
        }
        if (has(document, "not")) {
            extraKeywords.push_back(make_keywords(KindNot));
        }
        if (has_any(document, {"if", "then", "else"})) {
            extraKeywords.push_back(make_keywords(KindConditional));
        }
        for (const KeywordsPtr& extra : extraKeywords) {
            extra->parse(baseUri, path, document, handledKeywords, flags);
        }
    }
    // A boolean document carries no other keywords. handledKeywords is per-parse scratch and is
    // cleared on every exit.
    if (document.IsBool()) {
        handledKeywords.clear();
        return;
    }

    if (has(document, "id") && document["id"].IsString()) {
        id = text_of(document["id"]);
    } else if (has(document, "$id") && document["$id"].IsString()) {
        id = text_of(document["$id"]);
    }
    const std::string prefix = member_prefix();

    // Definitions are read and registered even when this node turns out to carry "$ref", since the
    // reference is parsed only afterwards.
    if (has(document, "definitions")) {
        handledKeywords.emplace_back("definitions");
        SchemaMap definitions;
        parse_schema_map(baseUri, prefix + "definitions", document["definitions"], definitions, flags);
        for (const auto& [definitionName, node] : definitions) {
            register_schema_definition(definitionName, *this, node);
            // A location-independent identifier ("id": "#name") is found by "$ref": "#name".
            if (node->id.size() > 1 && node->id[0] == '#' && node->id.find('/') == std::string::npos) {
                register_schema_definition(node->id, *this, node);
            }
        }
    }

    parse_ref(document);
    // A reference node ignores everything else in its object: convert, combinators, default, enum,
    // writeValue and attributes.
    if (!ref.empty()) {
        handledKeywords.clear();
        return;
    }
    // "$ref" is marked as handled whether or not it is present, so it never lands among the
    // attributes.
    handledKeywords.emplace_back("$ref");

    if (has(document, "convert") && document["convert"].IsString()) {
        convert = text_of(document["convert"]);
        handledKeywords.emplace_back("convert");
    }

    // Each member is loaded with flags 0 rather than the caller's flags. The list is cleared
    // first, so a second parse does not append to it.
    for (const char* key : {"allOf", "anyOf", "oneOf"}) {
        if (!has(document, key)) {
            continue;
        }
        handledKeywords.emplace_back(key);
        const SchemaDocument& list = document[key];
        if (!list.IsArray()) {
            throw syntax_exception(path, key);
        }
        SchemaPtrList& members = combinators[key];
        members.clear();
        for (const auto& element : list.GetArray()) {
            members.push_back(std::make_shared<JsonSchema>());
            members.back()->load(baseUri, prefix + key, element, 0);
        }
    }

    if (has(document, "default")) {
        handledKeywords.emplace_back("default");
        Value value;
        document_to_value(document["default"], value, schemaValueFlags);
        // For example, "type": "number" with "default": 3 stores 3 as a Double. A default that
        // converts to no value of the node's type throws, and null defaults are kept as they are.
        if (valueType != ValueType::Any && value.type() != ValueType::Null && value.type() != valueType) {
            value.convert(valueType);
            if (value.type() != valueType) {
                throw invalid_type_exception(path, valueType, value.type());
            }
        }
        defaultValue = std::move(value);
    }

    // "optionMethod" is not marked as handled, so the loop below also copies it into the
    // attributes.
    if (has(document, "optionMethod")) {
        optionMethod = Value();
        document_to_value(document["optionMethod"], optionMethod, 0);
    }

    parse_enum(document);

    // Unlike the combinator members, the write schema is loaded with the caller's flags.
    if (has(document, "writeValue")) {
        handledKeywords.emplace_back("writeValue");
        writeValue = std::make_shared<JsonSchema>();
        writeValue->load(baseUri, prefix + "writeValue", document["writeValue"], flags);
    }

    // Every member not claimed by a keyword class or by this parser becomes an attribute. An
    // attribute repeated from an earlier parse is overwritten.
    for (const auto& member : document.GetObject()) {
        const std::string memberName = text_of(member.name);
        if (std::find(handledKeywords.begin(), handledKeywords.end(), memberName) != handledKeywords.end()) {
            continue;
        }
        Value value;
        document_to_value(member.value, value, schemaValueFlags);
        attributes[memberName] = std::move(value);
    }
    check_typed_attributes(document);
    handledKeywords.clear();
    // A sub-schema with an identifier of its own is a document of its own: references by that
    // URI find it.
    if (identifiedDocument) {
        register_schema_document_root(*this);
    }
}

void JsonSchema::check_typed_attributes(const SchemaDocument& document) const
{
    // Only the listed attributes have a required type; any other attribute is stored unchecked.
    // Errors are located at "path::name".
    static const char* const boolNames[] = {"optional", "readOnly", "function", "transient", "union", "hidden"};
    static const char* const intNames[] = {"displayAsMatrix", "propertyOrder"};
    static const char* const textNames[] = {"configDescription", "description", "title",       "doc",
                                            "category",          "$schema",     "displayClass"};
    auto listed = [](const auto& names, const std::string& key) {
        return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return key == n; });
    };
    const std::string location = path + "::" + name;
    for (const auto& member : document.GetObject()) {
        const std::string key = text_of(member.name);
        auto it = attributes.find(key);
        if (it == attributes.end()) {
            continue;
        }
        const Value& value = it->second;
        if (listed(boolNames, key)) {
            if (value.type() != ValueType::Bool) {
                check_attribute_value(value, location, key, ValueType::Bool);
            }
        } else if (listed(intNames, key)) {
            if (value.type() != ValueType::Int) {
                check_attribute_value(value, location, key, ValueType::Int);
            }
        } else if (listed(textNames, key)) {
            if (value.type() != ValueType::String) {
                check_attribute_value(value, location, key, ValueType::String);
            }
        }
    }
}

void JsonSchema::detect_type(const SchemaDocument& document)
{
    // The keyword probes run in a fixed order (object, array, number, string) and only the first
    // one that fires picks the kind. Later probes only update "refinable" before the explicit
    // sources are applied. For example, with {"properties":{}, "minLength":1} the node is an
    // object.
    valueType = ValueType::Any;
    TypeDetection d;

    // Object probe.
    bool objectProbe = false;
    if (has(document, "patternProperties") && document["patternProperties"].IsObject()) {
        if (!d.decided) {
            d.kind = KindObject;
            d.type = ValueType::Map;
        }
        d.refinable = false;
        d.decided = true;
        objectProbe = true;
    } else if (has(document, "additionalProperties")) {
        if (!d.decided) {
            d.kind = KindObject;
            const SchemaDocument& value = document["additionalProperties"];
            // With "additionalProperties": false the members are fixed, so the node is a Struct;
            // any other value makes it a Map.
            d.type = value.IsFalse() ? ValueType::Struct : ValueType::Map;
        }
        d.refinable = false;
        d.decided = true;
        objectProbe = true;
    } else if (has_any(document,
                       {"required", "dependencies", "minProperties", "maxProperties", "properties", "propertyNames"})) {
        if (!d.decided) {
            d.kind = KindObject;
            d.type = ValueType::Struct;
        }
        d.refinable = true;
        d.decided = true;
        objectProbe = true;
    } else {
        objectProbe = d.type == ValueType::Map || d.type == ValueType::Struct;
    }
    // The root has an empty path and name, so its prefix is "/" and its definitions have the path
    // "/definitions". Only those root definitions named "event", "message" or "alarm" get their
    // special types.
    if (objectProbe && path == "/definitions") {
        if (name == "event") {
            d.type = ValueType::Event;
        } else if (name == "message") {
            d.type = ValueType::Message;
        } else if (name == "alarm") {
            d.type = ValueType::Alarm;
        }
    }

    // Array probe.
    if (has_any(document, {"items", "additionalItems", "minItems", "maxItems", "uniqueItems", "contains"})) {
        if (!d.decided) {
            d.type = ValueType::Vector;
            d.kind = KindArray;
        }
        d.refinable = false;
        d.decided = true;
    }
    // Number probe.
    if (has_any(document, {"multipleOf", "minimum", "maximum", "exclusiveMinimum", "exclusiveMaximum"})) {
        if (!d.decided) {
            d.type = ValueType::Double;
            d.kind = KindInteger;
        }
        d.refinable = true;
        d.decided = true;
    }
    // String probe.
    if (has_any(document, {"formatMinimum", "formatMaximum", "format", "minLength", "maxLength", "pattern"})) {
        ValueType type = ValueType::String;
        // Any other format, or a non-string one, leaves the type as plain String.
        if (has(document, "format") && document["format"].IsString()) {
            const std::string format = text_of(document["format"]);
            if (format == "date-time") {
                type = ValueType::DateTime;
            } else if (format == "timespan") {
                type = ValueType::TimeSpan;
            } else if (format == "base64" || format == "certificate") {
                type = ValueType::Binary;
            } else if (format == "int64") {
                type = ValueType::Int64;
            }
        }
        if (!d.decided) {
            d.type = type;
            d.kind = KindString;
        }
        d.refinable = false;
        d.decided = true;
    }
    // Boolean probe.
    if (document.IsBool()) {
        // Applies the same rule as apply_explicit_type, with Null as the type and KindBoolean as
        // the kind.
        if (!d.decided || d.inferred) {
            if (d.refinable || d.kind == KindBase) {
                d.type = ValueType::Null;
            }
            d.kind = KindBoolean;
        }
        d.decided = true;
        d.inferred = false;
    }
    // "const" probe.
    if (has(document, "const")) {
        Value value;
        // The type is that of the "const" value as converted, so a later "type" keyword no longer
        // changes it.
        document_to_value(document["const"], value, schemaValueFlags);
        apply_explicit_type(d, value.type(), KindConst);
    }
    // "type" probe.
    if (has(document, "type")) {
        const SchemaDocument& type = document["type"];
        if (type.IsString()) {
            const TypeNameKind entry = type_name_to_kind(text_of(type));
            apply_explicit_type(d, entry.type, entry.kind);
        } else if (type.IsArray()) {
            // The keyword class follows the keywords present: in ["null", "object"] the object
            // entry decides, so that "properties" and "required" are read and checked. The
            // entry of the kind the keywords suggest wins, then the first entry with keywords
            // of its own ("null" and "boolean" have none), then the first entry.
            std::optional<TypeNameKind> chosen;
            // Non-string entries are skipped, and every known name joins typeSet. For example,
            // ["null","object"] with "properties" picks the object entry because the keywords
            // suggest it. Without keywords, "null" is taken first and then replaced by "object",
            // because it is the first entry with keywords of its own.
            for (const auto& element : type.GetArray()) {
                if (!element.IsString()) {
                    continue;
                }
                const TypeNameKind entry = type_name_to_kind(text_of(element));
                d.types.insert(entry.type);
                const bool suggested = d.decided && d.inferred && entry.kind == d.kind;
                const bool chosenSuggested = chosen && d.decided && d.inferred && chosen->kind == d.kind;
                if (!chosen ||
                    (!chosenSuggested && (suggested || (chosen->kind == KindBase && entry.kind != KindBase)))) {
                    chosen = entry;
                }
            }
            if (chosen) {
                // A kind the keywords suggested keeps the type they refined (a map for
                // "additionalProperties", a date-time for its format).
                if (!(d.decided && d.inferred && chosen->kind == d.kind && !d.refinable)) {
                    d.type = chosen->type;
                }
                d.kind = chosen->kind;
                d.decided = true;
                d.inferred = false;
            }
        }
    }

    // When nothing decided, the node has no keyword object and its value type stays Any.
    if (d.decided) {
        keywords = make_keywords(d.kind);
        valueType = d.type;
        typeInferred = d.inferred;
        if (!d.types.empty()) {
            typeSet = d.types;
        }
    }
    // A "type" that is neither a string nor an array is refused only after detection has run on
    // the other keywords.
    if (has(document, "type") && !document["type"].IsString() && !document["type"].IsArray()) {
        throw syntax_exception(path, "type");
    }
}

void JsonSchema::parse_enum(const SchemaDocument& document)
{
    if (!has(document, "enum")) {
        return;
    }
    handledKeywords.emplace_back("enum");
    const SchemaDocument& list = document["enum"];
    if (!list.IsArray()) {
        throw syntax_exception(path, "enum");
    }
    // The list is sized first and then filled in order, replacing any earlier values. An empty
    // array leaves no values, which validation treats the same as having no "enum".
    enumValues.assign(list.Size(), Value());
    rapidjson::SizeType i = 0;
    for (const auto& element : list.GetArray()) {
        document_to_value(element, enumValues[i++], schemaValueFlags);
    }
}

} // namespace ZuvoSrv

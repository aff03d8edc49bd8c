// Lookup in a compiled schema: the sub-schema of a symbol path or pointer, the queries over a
// node's reference closure, and the combined host type through "allOf", "anyOf", "oneOf".
#include "jsonschema/schema/model/JsonSchema.h"

#include "jsonschema/schema/keywords/ScalarKeywords.h"
#include "jsonschema/schema/exceptions/SchemaExceptions.h"
#include "jsonschema/schema/model/SchemaKeywords.h"
#include "jsonschema/schema/keywords/ObjectKeywords.h"
#include "support/paths/PathText.h"
#include "support/paths/SymbolPathTokenizer.h"
#include "support/strings/StringCompare.h"
#include "support/strings/StringEdit.h"

namespace ZuvoSrv {

namespace {

// String plus the four types for which string to_json derives a format; combined_value_type uses
// it to let a more specific string-like member replace a String fallback.
bool is_string_like(ValueType type)
{
    return type == ValueType::String || type == ValueType::Binary || type == ValueType::Int64 ||
           type == ValueType::DateTime || type == ValueType::TimeSpan;
}

} // namespace

// Each token is looked up as a child through the current node's closure, one step at a time; a
// failed step makes the result null.
ConstSchemaPtr JsonSchema::schema_at_path(const std::string& symbolPath, unsigned flags) const
{
    ConstSchemaPtr self = shared_from_this();
    // A malformed path (an empty "::" part) leads nowhere rather than to this node; an empty one
    // to this node.
    if (!SymbolPathTokenizer(symbolPath.c_str()).is_valid()) {
        return nullptr;
    }
    // Taken apart as the commands take a path: a ']' that closes no index stays in its name, so
    // "Int32]" leads to no member Int32.
    const std::vector<PathTokenAsWritten> tokens = path_tokens_as_written(symbolPath.c_str());
    ConstSchemaPtr current = self;
    bool first = true;
    for (const PathTokenAsWritten& token : tokens) {
        // With bit 0x2 of flags set, a leading name token is skipped, so "Root::a" resolves "a"
        // from this node; a leading index is never skipped.
        const bool skip = first && (flags & 0x2) && !token.isIndex;
        first = false;
        if (skip) {
            continue;
        }
        if (!current) {
            break;
        }
        // An index token applied to an object schema ends the lookup with null rather than being
        // tried as a member.
        if (current->is_object_schema() && token.isIndex) {
            return nullptr;
        }
        // Each step gets a fresh check, so cycle tracking does not carry from one token to the
        // next.
        RecursionCheck check;
        current = current->child_schema_checked(token.text, nullptr, check);
        // At any step, not only the first, a token that finds no child but equals this node's id
        // yields this node: path "X" on a node with id "X" and no child "X" returns the node
        // itself.
        if (!current && !id.empty() && token.text == id) {
            return self;
        }
    }
    return current;
}

// Turns a pointer into a symbol path: "#/properties/a/items/b" becomes "#::a::b" and then "a::b";
// any '#' left after that throws, and other segments stay as written.
ConstSchemaPtr JsonSchema::schema_at_pointer(const std::string& pointer, unsigned flags) const
{
    std::string text = pointer;
    replace_all(text, "/properties/", "::");
    replace_all(text, "/items/", "::");
    erase_all(text, "#::");
    if (contains_char(text, '#')) {
        throw general_exception(pointer, HMI_E_INVALID_PATH);
    }
    return schema_at_path(text, flags);
}

// The first "doc" attribute met in this node, its reference target or its "allOf" members wins;
// none gives an empty text.
std::string JsonSchema::doc_text() const
{
    RecursionCheck check;
    const Value* found = find_value_in_closure([](const JsonSchema& node) { return node.own_attribute("doc"); },
                                               WalkAllOf, check, nullptr);
    return found ? found->as_string() : std::string();
}

// Looks only at this node's own attributes, not through references or combinators.
bool JsonSchema::is_function() const
{
    const Value* value = own_attribute("function");
    return value && value->as_bool();
}

bool JsonSchema::is_transient() const
{
    const Value* value = own_attribute("transient");
    return value && value->as_bool();
}

// Non-object schemas give no answer so the closure walk moves on, but an object schema answers
// true or false, so the first object schema met decides is_required.
std::optional<bool> JsonSchema::own_required(const std::string& member) const
{
    if (!is_object_schema()) {
        return std::nullopt;
    }
    const auto& object = static_cast<const JsonSchemaObject&>(*keywords);
    if (!object.required) {
        return false;
    }
    for (const std::string& item : *object.required) {
        if (item == member) {
            return true;
        }
    }
    return false;
}

bool JsonSchema::is_required(const std::string& member) const
{
    RecursionCheck check;
    const std::optional<bool> answer = find_flag_in_closure(
        [&](const JsonSchema& node) { return node.own_required(member); }, std::nullopt, WalkAllOf, check, nullptr);
    return answer.value_or(false);
}

bool JsonSchema::is_schema_ref() const
{
    return refKind == SchemaRefKind::MetaSchema || std::string_view(name) == "schemaRef";
}

// Without a reference or combinators there is nothing to walk, so the node's own check is the
// answer.
bool JsonSchema::contains_schema_ref() const
{
    if (ref.empty() && combinators.empty()) {
        return is_schema_ref();
    }
    RecursionCheck check;
    return contains_schema_ref_checked(check);
}

bool JsonSchema::contains_schema_ref_checked(RecursionCheck& check) const
{
    return any_in_closure([](const JsonSchema& node) { return node.is_schema_ref(); }, false, WalkCombinators, check,
                          nullptr);
}

// An empty name counts as no answer, so the first non-empty name in the closure is returned.
std::string JsonSchema::definition_name() const
{
    RecursionCheck check;
    return find_string_in_closure([](const JsonSchema& node) { return node.name; }, std::string(), WalkAllOf, check,
                                  nullptr);
}

// Reads this node's own string keywords only, without following references.
std::string JsonSchema::string_format() const
{
    if (keywords && keywords->kind() == KindString) {
        const auto& text = static_cast<const JsonSchemaString&>(*keywords);
        if (text.format) {
            return *text.format;
        }
    }
    return {};
}

// Appends to out; the result reports whether out is non-empty, counting entries it held before the
// call.
bool JsonSchema::own_children(std::vector<ConstSchemaPtr>& out) const
{
    if (keywords) {
        RecursionCheck check;
        keywords->list_children(*this, out, check);
    }
    return !out.empty();
}

ValueType JsonSchema::combined_value_type(ConstSchemaPtr& selected, const Value* value) const
{
    // A node without "convert", reference or combinators that matter answers its own type.
    if (convert.empty() && ref.empty() && (valueType != ValueType::Any || combinators.empty())) {
        return valueType;
    }
    RecursionCheck check;
    return combined_value_type_checked(selected, value, check);
}

// A "convert" setting decides the type before anything else, whatever the combinators or reference
// hold.
ValueType JsonSchema::combined_value_type_checked(ConstSchemaPtr& selected, const Value* value,
                                                  RecursionCheck& check) const
{
    if (convert == "number") {
        return ValueType::Double;
    }
    if (convert == "string") {
        return ValueType::String;
    }
    if (convert == "boolean") {
        return ValueType::Bool;
    }

    // A Null value counts as no value, so only the fallback rules below apply.
    const Value* given = value && value->type() != ValueType::Null ? value : nullptr;
    if (valueType == ValueType::Any && !combinators.empty()) {
        // Lists are tried in map order; the first one that chooses a member or has a typed
        // fallback decides, and later lists are not consulted.
        for (const auto& [key, members] : combinators) {
            const bool alternative = key != "allOf";
            ConstSchemaPtr chosen;
            ValueType chosenType = ValueType::Any;
            ConstSchemaPtr candidate;
            ValueType candidateType = ValueType::Any;
            for (const SchemaPtr& member : members) {
                // Each member gets a fresh recursion check, so cycles are tracked within one
                // member's descent only.
                RecursionCheck fresh;
                const ValueType type = member->combined_value_type_checked(selected, value, fresh);
                bool fallback = true;
                if (given) {
                    const ValueType givenType = given->type();
                    // A member matches on the same type or an Any value, and inside "anyOf" or
                    // "oneOf" also on a Map value for a Struct member or the reverse.
                    const bool match = type == givenType || givenType == ValueType::Any ||
                                       (alternative && ((type == ValueType::Map && givenType == ValueType::Struct) ||
                                                        (type == ValueType::Struct && givenType == ValueType::Map)));
                    // A matching member whose type was inferred is not chosen but stays a fallback
                    // candidate.
                    if (match && !member->typeInferred) {
                        fallback = false;
                        // Alternatives must also accept a copy converted to their type in trial
                        // validation; a rejected member is neither chosen nor kept as fallback,
                        // while an "allOf" member is chosen on its type alone.
                        if (alternative) {
                            Value copy = *given;
                            if (copy.type() != type) {
                                copy.convert(type);
                            }
                            try {
                                member->validate(copy, &copy, ValidationTrial);
                                chosen = member;
                                chosenType = type;
                            } catch (const general_exception&) {
                                // The member does not match; it is not a fallback either.
                            }
                        } else {
                            chosen = member;
                            chosenType = type;
                        }
                        if (chosen) {
                            break;
                        }
                    }
                }
                if (!fallback || type == ValueType::Any) {
                    continue;
                }
                // The first typed fallback is replaced by a later one when it has a default value
                // or is String and the later one is string-like; members typed String then
                // DateTime give DateTime.
                if (!candidate) {
                    candidate = member;
                    candidateType = type;
                } else if (candidate->defaultValue || (candidateType == ValueType::String && is_string_like(type))) {
                    candidate = member;
                    candidateType = type;
                }
            }
            if (chosen) {
                selected = chosen;
                return chosenType;
            }
            if (candidate && candidateType != ValueType::Any) {
                selected = candidate;
                return candidateType;
            }
        }
        // When no list decides, a type shared by all "oneOf" members, then by all "anyOf" members,
        // is used.
        ValueType common = common_value_type("oneOf");
        if (common != ValueType::Any) {
            return common;
        }
        common = common_value_type("anyOf");
        if (common != ValueType::Any) {
            return common;
        }
    }

    RecursionVisitor visitor(check);
    // The reference target is asked only when visitor.visit on it returns false; otherwise, or
    // when it does not resolve, this node's own type is returned.
    if (!ref.empty()) {
        ConstSchemaPtr target = resolve_ref(baseUri, ref, nullptr);
        if (target && !visitor.visit(*target)) {
            return target->combined_value_type_checked(selected, value, check);
        }
    }
    return valueType;
}

} // namespace ZuvoSrv

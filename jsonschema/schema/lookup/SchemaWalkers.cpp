// Closure walks: a question asked of a node, then of its reference target or, without a
// reference, of its combinator members, depth first until one gives an answer; and the
// operations built directly on them.
#include "jsonschema/schema/model/JsonSchema.h"

#include "jsonschema/schema/exceptions/SchemaExceptions.h"
#include "jsonschema/schema/model/SchemaKeywords.h"

namespace ZuvoSrv {

// Asks this node first and returns its answer unless same says it equals noAnswer; otherwise a
// resolvable reference is followed alone, and only without one are the combinator lists walked
// member by member, depth first. The mask picks the lists, and for "oneOf" with a value only
// members accepting a trial validation are asked.
template <class Answer, class Same>
Answer JsonSchema::walk_step(const Question<Answer>& question, const Answer& noAnswer, const Same& same, unsigned mask,
                             RecursionCheck& check, const Value* value) const
{
    Answer own = question(*this);
    if (!same(own, noAnswer)) {
        return own;
    }

    RecursionVisitor visitor(check);
    if (!ref.empty()) {
        ConstSchemaPtr target = resolve_ref(baseUri, ref, nullptr);
        // A resolvable reference replaces the combinators: this node's lists are not walked even
        // when the target gives no answer, while an unresolvable one falls through to them.
        if (target) {
            // A target for which visit returns true, or a walk past the check's limit, ends this
            // branch with no answer.
            if (!visitor.visit(*target) && !check.limit_exceeded()) {
                return target->walk_step(question, noAnswer, same, mask, check, value);
            }
            return noAnswer;
        }
    }
    // The map's order is "allOf", "anyOf", "oneOf".
    for (const auto& [key, members] : combinators) {
        const bool isAllOf = key == "allOf";
        const bool isOneOf = key == "oneOf";
        if (isAllOf && !(mask & WalkAllOf)) {
            continue;
        }
        if (key == "anyOf" && !(mask & WalkAnyOf)) {
            continue;
        }
        if (isOneOf && !(mask & WalkOneOf)) {
            continue;
        }
        for (const SchemaPtr& member : members) {
            if (isOneOf && value) {
                // Each member validates its own copy, so one member's trial cannot change the
                // value seen by the next.
                Value copy = *value;
                try {
                    member->validate(copy, &copy, ValidationTrial);
                } catch (const general_exception&) {
                    continue;
                }
            }
            Answer answer = member->walk_step(question, noAnswer, same, mask, check, value);
            if (same(answer, noAnswer)) {
                continue;
            }
            // With WalkCollectAllOf, "allOf" answers are ignored so every member is walked for its
            // side effects; "anyOf" and "oneOf" still stop at the first answer.
            if (isAllOf && (mask & WalkCollectAllOf)) {
                continue;
            }
            return answer;
        }
    }
    return noAnswer;
}

namespace {
// Equality with noAnswer marks "no answer", e.g. false for any_in_closure or an empty name for
// definition_name.
template <class T>
struct SameAnswer {
    bool operator()(const T& a, const T& b) const { return a == b; }
};
// Pointer walks: any non-null answer counts.
template <class P>
struct NullAnswer {
    // Only the first argument matters: a null pointer is no answer whatever noAnswer is.
    bool operator()(const P& a, const P&) const { return !a; }
};
} // namespace

bool JsonSchema::any_in_closure(Question<bool> question, bool noAnswer, unsigned mask, RecursionCheck& check,
                                const Value* value) const
{
    return walk_step<bool>(question, noAnswer, SameAnswer<bool>(), mask, check, value);
}

const Value* JsonSchema::find_value_in_closure(Question<const Value*> question, unsigned mask, RecursionCheck& check,
                                               const Value* value) const
{
    return walk_step<const Value*>(question, nullptr, NullAnswer<const Value*>(), mask, check, value);
}

ConstSchemaPtr JsonSchema::find_schema_in_closure(Question<ConstSchemaPtr> question, unsigned mask,
                                                  RecursionCheck& check, const Value* value) const
{
    return walk_step<ConstSchemaPtr>(question, nullptr, NullAnswer<ConstSchemaPtr>(), mask, check, value);
}

std::string JsonSchema::find_string_in_closure(Question<std::string> question, const std::string& noAnswer,
                                               unsigned mask, RecursionCheck& check, const Value* value) const
{
    return walk_step<std::string>(question, noAnswer, SameAnswer<std::string>(), mask, check, value);
}

std::optional<bool> JsonSchema::find_flag_in_closure(Question<std::optional<bool>> question,
                                                     std::optional<bool> noAnswer, unsigned mask, RecursionCheck& check,
                                                     const Value* value) const
{
    return walk_step<std::optional<bool>>(question, noAnswer, SameAnswer<std::optional<bool>>(), mask, check, value);
}

// --- operations on the walk ----------------------------------------------------------------------

const Value* JsonSchema::own_attribute(const std::string& attributeName) const
{
    // The pointer points into attributes and stays valid only while that map is not changed.
    auto it = attributes.find(attributeName);
    return it == attributes.end() ? nullptr : &it->second;
}

const Value* JsonSchema::own_attribute_checked(const std::string& attributeName, RecursionCheck&) const
{
    // The check is unused because the lookup stays on this node.
    return own_attribute(attributeName);
}

void JsonSchema::attribute(Value& out, const std::string& attributeName) const
{
    RecursionCheck check;
    attribute_checked(out, attributeName, check);
}

void JsonSchema::attribute_checked(Value& out, const std::string& attributeName, RecursionCheck& check) const
{
    const Value* found = find_value_in_closure(
        [&](const JsonSchema& node) { return node.own_attribute(attributeName); }, WalkCombinators, check, nullptr);
    // A missing attribute yields a default-constructed Value.
    out = found ? *found : Value();
}

ConstSchemaPtr JsonSchema::direct_child_schema(const std::string& childName, const Value*) const
{
    // A meta-schema reference or a node named "schemaRef" answers any child name with itself, so
    // paths below it always resolve.
    if (refKind == SchemaRefKind::MetaSchema || name == "schemaRef") {
        return shared_from_this();
    }
    return keywords ? keywords->child_schema(*this, childName) : nullptr;
}

ConstSchemaPtr JsonSchema::child_schema(const std::string& childName, const Value* value) const
{
    RecursionCheck check;
    return child_schema_checked(childName, value, check);
}

ConstSchemaPtr JsonSchema::child_schema_checked(const std::string& childName, const Value* value,
                                                RecursionCheck& check) const
{
    // Passing value on lets the walk skip "oneOf" members the value fails to validate against.
    return find_schema_in_closure([&](const JsonSchema& node) { return node.direct_child_schema(childName, value); },
                                  WalkCombinators, check, value);
}

// Returns true once out holds anything, including names added by earlier nodes of the same walk.
bool JsonSchema::own_child_names(std::vector<String>& out, RecursionCheck& check) const
{
    if (keywords) {
        std::vector<ConstSchemaPtr> scratch;
        keywords->list_children(*this, scratch, check);
        for (const ConstSchemaPtr& child : scratch) {
            out.emplace_back(child->name);
        }
    }
    return !out.empty();
}

void JsonSchema::child_names(std::vector<String>& out) const
{
    RecursionCheck check;
    child_names_checked(out, check);
}

// Because own_child_names answers true once out is non-empty, a node with children of its own ends
// the walk; starting from an empty out, a node without them and with "allOf" [A holding x, B
// holding y] collects x then y.
bool JsonSchema::child_names_checked(std::vector<String>& out, RecursionCheck& check) const
{
    return any_in_closure([&](const JsonSchema& node) { return node.own_child_names(out, check); }, false,
                          WalkCombinators | WalkCollectAllOf, check, nullptr);
}

// Same pattern as child_names_checked, collecting schema pointers instead of names.
bool JsonSchema::children_checked(std::vector<ConstSchemaPtr>& out, RecursionCheck& check) const
{
    return any_in_closure(
        [&](const JsonSchema& node) {
            if (node.keywords) {
                node.keywords->list_children(node, out, check);
            }
            return !out.empty();
        },
        false, WalkCombinators | WalkCollectAllOf, check, nullptr);
}

// Returns the type the list's members share, or Any when the list is missing, empty or mixed; Any
// members before the first typed one are passed over, so [Any, Int] gives Int while [Int, Any]
// gives Any.
ValueType JsonSchema::common_value_type(const std::string& listName) const
{
    auto it = combinators.find(listName);
    if (it == combinators.end()) {
        return ValueType::Any;
    }
    ValueType running = ValueType::Any;
    for (const SchemaPtr& member : it->second) {
        const ValueType type = member->value_type(true, nullptr);
        if (running == ValueType::Any) {
            running = type;
        }
        if (type != running) {
            return ValueType::Any;
        }
    }
    return running;
}

} // namespace ZuvoSrv

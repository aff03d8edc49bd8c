/*
 * Tests the lookups that walk a compiled schema node together with its references and the members
 * of its allOf, anyOf and oneOf lists: attributes, child names, common value types and children.
 * Each test compiles JSON text through the test support and compares what the walk returns. Masks
 * such as WalkAllOf or WalkCombinators choose which lists are entered. A RecursionCheck makes a
 * walk through a self-reference end.
 */
#include "tests/jsonschema/schema/SchemaTestSupport.h"

namespace schema_walkers_test {

using namespace ZuvoSrv;
using namespace ZuvoSrv::testing;

// Turns the node's child names into std::string so that EXPECT_EQ can compare them with a vector
// literal. The order is the order in which child_names fills them.
std::vector<std::string> names_of(const JsonSchema& node)
{
    std::vector<String> names;
    node.child_names(names);
    std::vector<std::string> out;
    for (const String& n : names) {
        out.push_back(n.str());
    }
    return out;
}

// Goes through the node's attribute lookup, so a title on a walked member or reference target can
// answer as well as the node's own.
std::string title_of(const JsonSchema& node)
{
    Value title;
    node.attribute(title, "title");
    return title.as_string();
}

TEST(SchemaWalkers, OwnAnswerWinsAndReferencesReplaceCombinators)
{
    // The node's own title wins over the allOf member's. Without an own title, the member answers,
    // as the next line shows.
    EXPECT_EQ(title_of(*compile(R"({"title":"own","allOf":[{"title":"member"}]})")), "own");
    EXPECT_EQ(title_of(*compile(R"({"allOf":[{"title":"member"}]})")), "member");

    // Property x has both a $ref and an allOf. The answer "target" shows that the reference target
    // is asked in place of the allOf member.
    SchemaPtr root = compile(R"({"definitions":{"T":{"title":"target"}},
        "properties":{"x":{"$ref":"#/definitions/T","allOf":[{"title":"member"}]}}})",
                             "test:walk-ref");
    EXPECT_EQ(title_of(*root->schema_at_path("x", 0)), "target");
}

TEST(SchemaWalkers, MaskSelectsCombinators)
{
    SchemaPtr node = compile(R"({"anyOf":[{"doc":"any"}],"oneOf":[{"title":"one"}]})");
    RecursionCheck check;
    // Each visited node is asked only for its own attribute, so an answer found at all must come
    // from a member that the mask let the walk enter.
    auto ask = [](const char* key) { return [key](const JsonSchema& n) { return n.own_attribute(key); }; };
    // "doc" is only in the anyOf member and "title" only in the oneOf member. The mask alone
    // decides whether each one is found.
    EXPECT_FALSE(node->find_value_in_closure(ask("doc"), WalkAllOf, check, nullptr));
    EXPECT_TRUE(node->find_value_in_closure(ask("doc"), WalkAnyOf, check, nullptr));
    EXPECT_FALSE(node->find_value_in_closure(ask("title"), WalkAnyOf, check, nullptr));
    EXPECT_TRUE(node->find_value_in_closure(ask("title"), WalkOneOf, check, nullptr));
}

TEST(SchemaWalkers, OneOfMembersAreEnteredOnlyWhenTheValueMatches)
{
    SchemaPtr node = compile(R"({"oneOf":[{"type":"integer","title":"int"},{"type":"string","title":"text"}]})");
    std::vector<std::string> asked;
    RecursionCheck check;
    Value text("x");
    // The value passed is a string, so only the oneOf member whose type fits is entered. The asked
    // list shows that the integer member's lookup never ran.
    const Value* found = node->find_value_in_closure(
        [&](const JsonSchema& n) {
            const Value* title = n.own_attribute("title");
            if (title) {
                asked.push_back(title->as_string());
            }
            return title;
        },
        WalkCombinators, check, &text);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->as_string(), "text");
    EXPECT_EQ(asked, std::vector<std::string>{"text"});
}

TEST(SchemaWalkers, ChildNamesGatherFromEveryAllOfMember)
{
    // Names come from every allOf member in member order. For anyOf only the first member's "a"
    // appears. The properties of items and of additionalProperties lend their names too.
    EXPECT_EQ(names_of(*compile(R"({"allOf":[{"properties":{"a":{}}},{"properties":{"b":{}}}]})")),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(names_of(*compile(R"({"anyOf":[{"properties":{"a":{}}},{"properties":{"b":{}}}]})")),
              (std::vector<std::string>{"a"}));
    EXPECT_EQ(names_of(*compile(R"({"type":"array","items":{"properties":{"x":{},"y":{}}}})")),
              (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(names_of(*compile(R"({"additionalProperties":{"properties":{"v":{}}}})")),
              (std::vector<std::string>{"v"}));
}

TEST(SchemaWalkers, CommonValueType)
{
    // In the expected types, two string members give String and integer with string gives Any. An
    // untyped member followed by an integer gives Int, but the reverse order gives Any, so the
    // order of members matters. A node without the list gives Any.
    const struct {
        const char* json;
        ValueType type;
    } cases[] = {
        {R"({"anyOf":[{"type":"string"},{"type":"string"}]})", ValueType::String},
        {R"({"anyOf":[{"type":"integer"},{"type":"string"}]})", ValueType::Any},
        {R"({"anyOf":[{"title":"x"},{"type":"integer"}]})", ValueType::Int},
        {R"({"anyOf":[{"type":"integer"},{"title":"x"}]})", ValueType::Any},
        {R"({"title":"no list"})", ValueType::Any},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compile(c.json)->common_value_type("anyOf"), c.type) << c.json;
    }
}

TEST(SchemaWalkers, SelfReferenceIsAskedTwiceThenEnds)
{
    SchemaPtr root =
        compile(R"({"definitions":{"S":{"$ref":"#/definitions/S"}},"properties":{"s":{"$ref":"#/definitions/S"}}})",
                "test:walk-self");
    // Fetches the definition S by document URI and definition key, so the walk starts at the
    // self-referencing node itself.
    ConstSchemaPtr registered = find_registered_schema("test:walk-self", "S");
    int asked = 0;
    RecursionCheck check;
    const bool answer = registered->any_in_closure(
        [&](const JsonSchema&) {
            ++asked;
            return false;
        },
        false, WalkCombinators, check, nullptr);
    EXPECT_FALSE(answer);
    // The predicate is asked twice before the recursion check ends the cycle, and the walk answers
    // false without looping.
    EXPECT_EQ(asked, 2);
    // A path step below the self-referencing property ends with no schema rather than running
    // forever.
    EXPECT_FALSE(root->schema_at_path("s::x", 0));
}

TEST(SchemaWalkers, ChildrenOwnAndThroughCombinators)
{
    // The own children are the node's properties; the checked walk stops at the first node
    // that has children.
    SchemaPtr own = compile(R"({"properties":{"a":{},"b":{}},"allOf":[{"properties":{"c":{}}}]})");
    std::vector<ConstSchemaPtr> children;
    EXPECT_TRUE(own->own_children(children));
    EXPECT_EQ(children.size(), 2u);
    children.clear();
    RecursionCheck check;
    EXPECT_TRUE(own->children_checked(children, check));
    EXPECT_EQ(children.size(), 2u) << "the node's own children answer; its members are not asked";

    children.clear();
    // Properties that exist only in an allOf member are not own children: own_children reports
    // false and adds nothing.
    EXPECT_FALSE(compile(R"({"allOf":[{"properties":{"c":{}}}]})")->own_children(children));
    EXPECT_TRUE(children.empty());

    children.clear();
    RecursionCheck leaf;
    // A plain string node has no children by either route.
    EXPECT_FALSE(compile(R"({"type":"string"})")->children_checked(children, leaf));
}

TEST(SchemaWalkers, OwnAttributeCheckedIsTheOwnLookup)
{
    SchemaPtr node = compile(R"({"title":"own","allOf":[{"doc":"member"}]})");
    RecursionCheck check;
    const Value* title = node->own_attribute_checked("title", check);
    ASSERT_TRUE(title);
    // The checked lookup returns the very pointer of the plain own lookup, not a copy.
    EXPECT_EQ(title, node->own_attribute("title"));
    EXPECT_EQ(title->as_string(), "own");
    EXPECT_FALSE(node->own_attribute_checked("doc", check)) << "members are not asked";
}

} // namespace schema_walkers_test

/*
 * Tests schema references end to end: how $ref text is classified and rewritten, how a reference
 * splits into document URI and definition key, and how the process-wide registry of definitions
 * changes. It also covers the recursion check that ends cyclic references, and the resolution of
 * relative URIs. The registry is shared by every test, so each test uses its own "test:" document
 * URI. schema_registry_generation counts registry changes, and tests compare it before and after
 * each step. A SchemaRegistryHold ties the definitions that a compile registered under a
 * HeldRegistration to the hold's lifetime.
 */
#include "tests/jsonschema/schema/SchemaTestSupport.h"

#include "jsonschema/schema/references/SchemaRegistry.h"

#include <atomic>
#include <stdexcept>
#include <thread>

namespace schema_references_test {

using namespace ZuvoSrv;
using namespace ZuvoSrv::testing;

// Each case gives the $ref text, the kind it is read as, and the rewritten ref. Local definitions
// shrink to their key, with nested ones keeping the path after the first "definitions". Other
// local pointers stay as written. Both relative file paths become "zuvo:server". The raw text is
// kept unchanged in rawRef.
TEST(SchemaReferences, RefReadingAndRewriting)
{
    const struct {
        const char* ref;
        SchemaRefKind kind;
        const char* rewritten;
    } cases[] = {
        {"#", SchemaRefKind::Root, "#"},
        {"http://json-schema.org/draft-07/schema#", SchemaRefKind::MetaSchema,
         "http://json-schema.org/draft-07/schema#"},
        {"#/definitions/Foo", SchemaRefKind::Reference, "Foo"},
        {"#/definitions/Foo/definitions/Bar", SchemaRefKind::Reference, "Foo/definitions/Bar"},
        {"zuvo:server#/definitions/Foo", SchemaRefKind::Reference, "zuvo:server#/definitions/Foo"},
        {"#/properties/a", SchemaRefKind::Reference, "#/properties/a"},
        {"../ZuvoSrv/schema/ZuvoSrv.Schema.json#/definitions/X", SchemaRefKind::Reference,
         "zuvo:server#/definitions/X"},
        {"./ZuvoSrv.Schema.json#/definitions/X", SchemaRefKind::Reference, "zuvo:server#/definitions/X"},
        {"#/definitions/", SchemaRefKind::Reference, ""},
    };
    for (const auto& c : cases) {
        // The reference is pasted into JSON text unescaped, so no case may hold a quote or a
        // backslash.
        SchemaPtr node = compile(std::string(R"({"$ref":")") + c.ref + "\"}", "test:refs-read");
        ASSERT_TRUE(node) << c.ref;
        EXPECT_EQ(node->refKind, c.kind) << c.ref;
        EXPECT_EQ(node->ref, c.rewritten) << c.ref;
        EXPECT_EQ(node->rawRef, c.ref) << c.ref;
    }
}

// Splitting against the default document "zuvo:server" gives that document to bare keys and to
// plain local pointers. A pointer's key drops "#/" but keeps the rest, as in "properties/a".
// "other#/definitions/X" yields document "other" and key "X". "x#" keeps the whole text as the
// key.
TEST(SchemaReferences, SplitTable)
{
    const struct {
        const char* ref;
        const char* document;
        const char* key;
    } cases[] = {
        {"Foo", "zuvo:server", "Foo"},
        {"zuvo:server#/definitions/Foo", "zuvo:server", "Foo"},
        {"other#/definitions/X", "other", "X"},
        {"#/properties/a", "zuvo:server", "properties/a"},
        {"x#", "x", "x#"},
        {"#", "zuvo:server", "#"},
        {"", "zuvo:server", ""},
    };
    for (const auto& c : cases) {
        const SchemaRefParts parts = split_schema_ref("zuvo:server", c.ref);
        EXPECT_EQ(parts.documentUri, c.document) << c.ref;
        EXPECT_EQ(parts.key, c.key) << c.ref;
    }
}

TEST(SchemaReferences, DefinitionKeyOfCollectedReferences)
{
    // The bare, local and same-document spellings of one definition all reduce to the same key
    // "Foo".
    EXPECT_EQ(schema_ref_definition_key("zuvo:server", "Foo"), "Foo");
    EXPECT_EQ(schema_ref_definition_key("zuvo:server", "#/definitions/Foo"), "Foo");
    EXPECT_EQ(schema_ref_definition_key("zuvo:server", "zuvo:server#/definitions/Foo"), "Foo");
}

TEST(SchemaReferences, RegistryGenerations)
{
    const std::string uri = "test:registry-generations";
    const std::string json = R"({"definitions":{"A":{"type":"string"},"B":{"minimum":1}}})";
    const std::uint32_t before = schema_registry_generation();
    SchemaPtr root = compile(json, uri);
    // One generation step for each newly registered definition: A and B give before + 2.
    EXPECT_EQ(schema_registry_generation(), before + 2);
    EXPECT_EQ(root->registeredKeys, (std::set<std::string>{"A", "B"}));

    SchemaPtr a = find_registered_schema(uri, "A");
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->registered);
    EXPECT_EQ(a->full_ref(), uri + "#/definitions/A");

    // Recompiling identical text leaves the generation and the registered pointer unchanged.
    compile(json, uri);
    EXPECT_EQ(schema_registry_generation(), before + 2) << "an unchanged document registers nothing new";
    EXPECT_EQ(find_registered_schema(uri, "A"), a);
}

TEST(SchemaReferences, UnregisteringADefinitionOrADocument)
{
    const std::string uri = "test:registry-unregister";
    SchemaPtr root = compile(R"({"definitions":{"A":{"type":"string"},"B":{"minimum":1}}})", uri);
    // Registers the document root itself, so that find_registered_document_root can later show a
    // definition removal leaving it in place.
    register_schema_document_root(*root);
    ASSERT_TRUE(find_registered_schema(uri, "A"));
    ASSERT_TRUE(find_registered_schema(uri, "B"));

    std::uint32_t before = schema_registry_generation();
    unregister_schema_definition(uri, "A");
    EXPECT_EQ(schema_registry_generation(), before + 1);
    EXPECT_FALSE(find_registered_schema(uri, "A"));
    EXPECT_TRUE(find_registered_schema(uri, "B")) << "the other definitions stay";
    EXPECT_TRUE(find_registered_document_root(uri)) << "the document itself stays";

    // Absent keys and documents change nothing but still count as a change.
    before = schema_registry_generation();
    unregister_schema_definition(uri, "A");
    unregister_schema_document("test:registry-never-registered");
    // Removing an absent key and removing a document that was never registered still move the
    // generation by one each, giving + 2.
    EXPECT_EQ(schema_registry_generation(), before + 2);

    before = schema_registry_generation();
    unregister_schema_document(uri);
    EXPECT_EQ(schema_registry_generation(), before + 1);
    EXPECT_FALSE(find_registered_schema(uri, "B"));
    EXPECT_FALSE(find_registered_document_root(uri));
}

// The definitions a compilation registers under a hold go with the last hold on them: a document
// compiled again and again, or under ever new names, does not leave its definitions in the
// registry for the life of the process. What a compilation without a hold registered stays, as
// it always did.
TEST(SchemaReferences, HeldDefinitionsGoWithTheLastHoldOnThem)
{
    const std::string uri = "test:registry-held";
    // The HeldRegistration lives only for the compile call, so exactly the definitions that
    // compile registers are recorded in the given hold.
    const auto compileHeld = [&](SchemaRegistryHold& hold, const std::string& json) {
        HeldRegistration held(hold);
        return compile(json, uri);
    };
    const auto registered = [&](const char* key) { return find_registered_schema(uri, key) != nullptr; };
    // The first hold is on the heap so that reset() can destroy it mid-test, showing that
    // destruction gives up its entries. The second is let go with release().
    auto first = std::make_unique<SchemaRegistryHold>();
    SchemaRegistryHold second;
    SchemaPtr one = compileHeld(*first, R"({"definitions":{"A":{"type":"string"},"B":{"minimum":1}}})");
    SchemaPtr two = compileHeld(second, R"({"definitions":{"B":{"minimum":1},"C":{"type":"integer"}}})");
    ASSERT_TRUE(one && two);
    // Each hold counts its two definitions. B is counted by both.
    EXPECT_EQ(first->size(), 2u);
    EXPECT_EQ(second.size(), 2u);
    // C is registered without a hold as well: it is kept whatever the holds do.
    ASSERT_TRUE(compile(R"({"definitions":{"C":{"type":"integer"}}})", uri));
    EXPECT_TRUE(registered("A") && registered("B") && registered("C"));

    std::uint32_t before = schema_registry_generation();
    first.reset();
    EXPECT_GT(schema_registry_generation(), before) << "a removal is a change";
    EXPECT_FALSE(registered("A")) << "held by the first hold alone";
    EXPECT_TRUE(registered("B")) << "the second hold holds it as well";

    // release() empties the hold without destroying it. C survives because an unheld compile also
    // registered it.
    second.release();
    EXPECT_EQ(second.size(), 0u);
    EXPECT_FALSE(registered("B"));
    EXPECT_TRUE(registered("C")) << "registered without a hold too";

    // A hold whose entries were unregistered meanwhile lets go of nothing another hold registered since.
    SchemaRegistryHold stale;
    SchemaRegistryHold fresh;
    ASSERT_TRUE(compileHeld(stale, R"({"definitions":{"E":{"type":"string"}}})"));
    // Unregistering the whole document leaves the stale hold pointing at entries that are gone.
    // The fresh compile then registers E anew.
    unregister_schema_document(uri);
    ASSERT_TRUE(compileHeld(fresh, R"({"definitions":{"E":{"type":"string"}}})"));
    stale.release();
    EXPECT_TRUE(registered("E")) << "the fresh hold still holds it";
    fresh.release();
    EXPECT_FALSE(registered("E"));
    // Once fresh lets go of E, the document has no entries left and its own registry slot is
    // removed as well.
    EXPECT_EQ(schema_registry().count(uri), 0u) << "a document without entries goes too";

    // Suppressed registration registers nothing, held or not.
    SchemaRegistryHold suppressedHold;
    {
        // While this guard is in scope, the compile registers nothing, so the hold records nothing
        // either.
        RegistrationSuppressed suppressed;
        ASSERT_TRUE(compileHeld(suppressedHold, R"({"definitions":{"F":{"type":"string"}}})"));
    }
    EXPECT_FALSE(registered("F"));
    EXPECT_EQ(suppressedHold.size(), 0u);
}

// A held compilation of an unchanged definition takes its own copy into the entry (so that the
// entry keeps no part of the earlier compiled tree alive) without counting a change: the export
// caches stay and the generation does not move.
TEST(SchemaReferences, AHeldUnchangedDefinitionIsTheNewTreesCopyWithoutAChange)
{
    const std::string uri = "test:registry-held-unchanged";
    const std::string json = R"({"definitions":{"A":{"type":"object","properties":{"p":{"type":"string"}}}}})";
    SchemaRegistryHold earlier;
    SchemaRegistryHold later;
    // This weak_ptr watches a node inside the earlier registered copy. Its expiry at the end shows
    // that the entry now refers only to the later tree.
    std::weak_ptr<const JsonSchema> earlierProperty;
    {
        HeldRegistration held(earlier);
        ASSERT_TRUE(compile(json, uri));
    }
    SchemaPtr earlierCopy = find_registered_schema(uri, "A");
    ASSERT_TRUE(earlierCopy);
    earlierProperty = earlierCopy->schema_at_path("p", 0);
    ASSERT_FALSE(earlierProperty.expired());
    const std::uint32_t before = schema_registry_generation();
    {
        HeldRegistration held(later);
        ASSERT_TRUE(compile(json, uri));
    }
    EXPECT_EQ(schema_registry_generation(), before) << "nothing changed";
    // The entry is replaced by the later compile's copy even though the generation stayed the
    // same.
    EXPECT_NE(find_registered_schema(uri, "A"), earlierCopy);
    earlier.release();
    earlierCopy.reset();
    EXPECT_TRUE(find_registered_schema(uri, "A")) << "the later hold holds it";
    EXPECT_TRUE(earlierProperty.expired()) << "the entry still holds a node of the earlier compilation";
}

// Each variant differs from the one before in a single field. Every compile must replace D, moving
// the generation by one and changing the full export. Compiling the same variant again must leave
// the generation at before + 1.
TEST(SchemaReferences, EveryChangedFieldReplacesARegisteredDefinition)
{
    const std::string uri = "test:registry-fields";
    const char* variants[] = {
        R"({"type":"string"})",
        R"({"type":"string","pattern":"^a"})",
        R"({"type":"string","formatMinimum":"a"})",
        R"({"type":"string","contentMediaType":"application/json"})",
        R"({"type":"array","contains":{"type":"string"}})",
        R"({"type":"string","convert":"number"})",
        R"({"type":"string","writeValue":{"type":"integer"}})",
        R"({"type":"string","optionMethod":"m"})",
        R"({"type":"object","properties":{"a":{"type":"string"}}})",
        R"({"type":"object","properties":{"a":{"type":"integer"}}})",
        R"({"allOf":[{"type":"integer"}]})",
        R"({"allOf":[{"type":"string"}]})",
    };
    std::string previous;
    for (const char* variant : variants) {
        const std::uint32_t before = schema_registry_generation();
        compile(std::string(R"({"definitions":{"D":)") + variant + "}}", uri);
        EXPECT_EQ(schema_registry_generation(), before + 1) << variant;
        const std::string now = exported(*find_registered_schema(uri, "D"), ExportFullDefinitions);
        EXPECT_NE(now, previous) << variant;
        previous = now;
        // The same content again keeps the entry.
        compile(std::string(R"({"definitions":{"D":)") + variant + "}}", uri);
        EXPECT_EQ(schema_registry_generation(), before + 1) << variant;
    }
}

TEST(SchemaReferences, NestedDefinitionKeys)
{
    SchemaPtr root = compile(R"({"definitions":{"Foo":{"definitions":{"Bar":{"type":"string"}},"type":"object"}}})",
                             "test:registry-nested");
    EXPECT_TRUE(find_registered_schema("test:registry-nested", "Foo"));
    // A nested definition is registered under the rewritten nested form "Foo/definitions/Bar".
    SchemaPtr bar = find_registered_schema("test:registry-nested", "Foo/definitions/Bar");
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->valueType, ValueType::String);
}

TEST(SchemaReferences, VisitorRecordsOnePathStep)
{
    RecursionCheck check;
    SchemaPtr node = std::make_shared<JsonSchema>();
    node->name = "X";
    node->update_full_ref();
    {
        RecursionVisitor first(check);
        // The first visit of a node through a visitor records it and answers false. Visiting again
        // through the same visitor throws.
        EXPECT_FALSE(first.visit(*node));
        EXPECT_THROW(first.visit(*node), std::runtime_error);
        {
            RecursionVisitor second(check);
            // A second visitor on the same check sees the node already recorded. It answers true
            // and raises depth, so depth counts repeated visits on the current path.
            EXPECT_TRUE(second.visit(*node));
            EXPECT_EQ(check.depth, 1u);
        }
        // Destroying a visitor undoes its depth step. The record stays until the visitor that made
        // it is destroyed.
        EXPECT_EQ(check.depth, 0u);
        EXPECT_EQ(check.visits.size(), 1u);
    }
    EXPECT_TRUE(check.visits.empty());

    JsonSchema unnamed; // empty full reference: counted as visited, nothing recorded
    RecursionVisitor visitor(check);
    // A node with an empty full reference is reported as visited, with no depth step and no
    // record.
    EXPECT_TRUE(visitor.visit(unnamed));
    EXPECT_EQ(check.depth, 0u);
    EXPECT_TRUE(check.visits.empty());
}

TEST(SchemaReferences, LimitAfterTwentyRepeats)
{
    RecursionCheck check;
    std::vector<std::unique_ptr<RecursionVisitor>> path;
    // Visitors are kept alive in path so that their steps add up. The first visit of "R" is new
    // and the next 20 are repeats, so depth reaches 20.
    for (int i = 0; i < 21; ++i) {
        path.push_back(std::make_unique<RecursionVisitor>(check));
        path.back()->visit_ref("R");
    }
    EXPECT_EQ(check.depth, 20u);
    EXPECT_FALSE(check.limit_exceeded());
    path.push_back(std::make_unique<RecursionVisitor>(check));
    path.back()->visit_ref("R");
    // A 21st repeat passes the limit. Clearing the path destroys every visitor and unwinds depth
    // to 0.
    EXPECT_TRUE(check.limit_exceeded());
    path.clear();
    EXPECT_EQ(check.depth, 0u);
}

TEST(SchemaReferences, SelfReferencesEnd)
{
    SchemaPtr root =
        compile(R"({"definitions":{"S":{"$ref":"#/definitions/S"}},"$ref":"#/definitions/S"})", "test:refs-self");
    // The root refers to S, which refers to itself. value_type ends the cycle and answers Any.
    EXPECT_EQ(root->value_type(false, root), ValueType::Any);

    // The root has its own full reference, so "$ref": "#" ends like every other cycle.
    SchemaPtr loop = compile(R"({"$ref":"#"})", "test:refs-root");
    EXPECT_EQ(loop->full_ref(), "test:refs-root#");
    Value value(5);
    try {
        // Validation through a never-ending root reference must throw general_exception with
        // HMI_E_RECURSION. The FAIL line runs only if validate returns.
        loop->validate(value, &value, 0);
        FAIL() << "a reference to the root that never ends must fail";
    } catch (const general_exception& e) {
        EXPECT_EQ(e.code, HMI_E_RECURSION);
    }
}

TEST(SchemaReferences, ResolutionThroughRegistryAndPointers)
{
    SchemaPtr root = compile(R"({"definitions":{"T":{"type":"integer"}},
        "properties":{"a":{"type":"string"},"p":{"$ref":"#/definitions/T"},"q":{"$ref":"#/properties/a"},
                      "r":{"$ref":"#/definitions/Missing"}}})",
                             "test:refs-resolve");
    // p resolves through the registered definition T to Int. q resolves through a JSON pointer to
    // property a, giving String. r points at a missing definition and gives Any.
    EXPECT_EQ(root->schema_at_path("p", 0)->value_type(false, root), ValueType::Int);
    EXPECT_EQ(root->schema_at_path("q", 0)->value_type(false, root), ValueType::String);
    EXPECT_EQ(root->schema_at_path("r", 0)->value_type(false, root), ValueType::Any);
}

TEST(SchemaReferences, CompilationsOnSeveralThreadsShareTheRegistry)
{
    const std::string uri = "test:registry-threads";
    const std::string json = R"({"definitions":{"A":{"type":"object","properties":{"b":{"$ref":"#/definitions/B"}}},
        "B":{"allOf":[{"type":"integer"}]}},"properties":{"x":{"$ref":"#/definitions/A"}}})";
    std::vector<std::thread> threads;
    // Counted atomically because all four threads increment it. It is read only after every thread
    // has joined.
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                // Each of the 4 threads compiles the same document 50 times against the shared
                // registry, 200 compiles in all.
                JsonSchemaResult compiled = json_schema_from_text(uri, json, 0, "");
                if (!compiled.schema) {
                    ++failures;
                    continue;
                }
                std::set<std::string> refs;
                RecursionCheck check;
                compiled.schema->schema_at_path("x", 0)->collect_refs(refs, check);
                // Collecting from x yields A, and through A's property b also B, both as bare
                // keys.
                if (refs != std::set<std::string>{"A", "B"}) {
                    ++failures;
                }
                // The path x then b crosses two references, A and then B. B's allOf with an
                // integer member must still resolve to Int.
                if (compiled.schema->schema_at_path("x::b", 0)->value_type(true, nullptr) != ValueType::Int) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

TEST(SchemaReferences, RelativeUris)
{
    const struct {
        const char* base;
        const char* reference;
        const char* expected;
    } cases[] = {
        {"http://localhost:1234/tree", "node", "http://localhost:1234/node"},
        {"http://localhost:1234/a/b.json", "c.json#/definitions/x", "http://localhost:1234/a/c.json#/definitions/x"},
        {"http://localhost:1234/a/b.json", "/root.json", "http://localhost:1234/root.json"},
        {"http://localhost:1234", "x.json", "http://localhost:1234/x.json"},
        {"http://localhost:1234/a", "urn:uuid:1", "urn:uuid:1"},
        {"http://localhost:1234/a", "#/definitions/x", "#/definitions/x"},
        {"zuvo:server", "Foo", "Foo"}, // the host's own URIs are not hierarchical
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolve_uri(c.base, c.reference), c.expected) << c.base << " " << c.reference;
    }
}

} // namespace schema_references_test

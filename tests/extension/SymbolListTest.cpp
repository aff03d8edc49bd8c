// The symbol-list rebuild through the main object against the node-opcua peer: "ListSymbols",
// "GetDefinitions" and "GetSchema" on the generated list, a list of a whole address space whose
// every reference resolves, "ListSymbols" before the list is finished, a part compiled once for
// the first "GetSchema", a renamed or removed namespace that leaves nothing behind, the retry of an
// incomplete pass (in a second run after shutdown too), a pass that holds the list while
// "ListSymbols" asks, and a pass cancelled by a notice or by shutdown (which logs no failures).
#include "extension/core/ZuvoOpcUa.h"
#include "jsonschema/codec/JsonText.h"
#include "jsonschema/schema/references/SchemaRegistry.h"
#include "tests/connections/PeerTestSupport.h"
#include "tests/uaclient/client/PeerSuite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace symbol_list_test {

using ZuvoOpcUa::ListSymbolsState;
using ZuvoSrv::Value;
using Clock = std::chrono::steady_clock;

std::string json(const Value& value) { return ZuvoSrv::to_json_text(value); }

Value advanced_with_start(const char* identifier)
{
    Value advanced = ZuvoTest::advanced_entry();
    Value start(ZuvoSrv::ValueType::Struct);
    start.insert("identifierType", Value(1));
    start.insert("namespaceIndex", Value(1));
    start.insert("stringIdentifier", Value(identifier));
    advanced.insert("startPoint", std::move(start));
    return advanced;
}

// One peer per fixture class; namespaces configured and announced as the host does.
class SymbolListFixture : public UaTest::PeerSuite {
protected:
    // A null start point describes the whole address space (from the Objects folder).
    void configure(const std::string& url, const char* startPoint, bool withSecondNamespace = false)
    {
        ZuvoSrv::initialize_api(&host_); // the extension's log messages come here
        host_.set("namespaces::A", ZuvoTest::namespace_entry(url));
        if (withSecondNamespace) {
            // B has no advanced entry: it is never described, and each pass asks for a retry.
            host_.set("namespaces::B", ZuvoTest::namespace_entry(url, "Con1", "Sec1", "AdvMissing"));
        }
        host_.set("connectionSettings::Con1", ZuvoTest::connection_entry(5000));
        host_.set("advancedSettings::Adv1",
                  startPoint != nullptr ? advanced_with_start(startPoint) : ZuvoTest::advanced_entry());
        host_.set("securitySettings::Sec1", ZuvoTest::security_entry());
        ASSERT_TRUE(extension_->init(ZuvoSrv::Context()).ok());
        std::vector<std::string> paths{"namespaces::A", "connectionSettings::Con1", "advancedSettings::Adv1",
                                       "securitySettings::Sec1"};
        if (withSecondNamespace) {
            paths.insert(paths.begin() + 1, "namespaces::B");
        }
        for (const std::string& path : paths) {
            ASSERT_TRUE(extension_->handle_config_changed(ZuvoSrv::Context(), path.c_str()).ok()) << path;
        }
    }

    std::shared_ptr<ZuvoOpcUa::UaHmiNamespaceConnection> connection(const char* name)
    {
        return extension_->connection_set()->find_connection(name);
    }

    bool wait_state(const char* name, ListSymbolsState state, std::chrono::milliseconds limit)
    {
        return ZuvoTest::eventually(
            [&] {
                const auto c = connection(name);
                return c && c->list_symbols_state() == state;
            },
            limit);
    }

    ZuvoSrv::CommandGroup run(const char* mapping, const char* write = nullptr)
    {
        ZuvoSrv::CommandGroup group;
        ZuvoSrv::Command& command = group.add();
        command.set_mapping(mapping);
        if (write != nullptr) {
            command.set_write_value(Value(write));
        }
        extension_->handle_request(ZuvoSrv::Context(), group);
        return group;
    }

    static ZuvoSrv::Command& first(ZuvoSrv::CommandGroup& group) { return *group.begin_vector(); }

    // "ListSymbols" once the pass that described the namespaces has ended: a namespace shows
    // Finished as soon as its part is published, a little before the pass publishes the whole
    // list, and until then "ListSymbols" answers 0x10005.
    ZuvoSrv::CommandGroup list_symbols_after_the_pass()
    {
        (void)ZuvoTest::eventually([&] { return !extension_->is_symbol_pass_running(); }, std::chrono::seconds(30));
        return run("ListSymbols");
    }

    // The generation of the list that the pass seen last publishes: when its states were read
    // while it ran, it publishes right after (waited for, up to half a second).
    std::uint64_t settled_generation()
    {
        const std::uint64_t seen = extension_->symbol_list_generation();
        std::uint64_t latest = seen;
        (void)ZuvoTest::eventually(
            [&] {
                latest = extension_->symbol_list_generation();
                return latest != seen;
            },
            std::chrono::milliseconds(500));
        return latest;
    }

    bool wait_published_after(std::uint64_t generation, std::chrono::milliseconds limit)
    {
        return ZuvoTest::eventually([&] { return extension_->symbol_list_generation() > generation; }, limit);
    }

    void TearDown() override
    {
        extension_->handle_shutdown(ZuvoSrv::Context());
        extension_.reset();
        ZuvoSrv::initialize_api(nullptr);
    }

    ZuvoTest::TreeConfigHost host_;
    std::unique_ptr<ZuvoOpcUa::ZuvoOpcUa> extension_ = std::make_unique<ZuvoOpcUa::ZuvoOpcUa>(&host_);
};

class SymbolListTest : public SymbolListFixture {};

TEST_F(SymbolListTest, ListSymbolsAndGetDefinitionsAnswerTheGeneratedList)
{
    configure(peer->url(), "SchemaTest");
    ASSERT_TRUE(wait_state("A", ListSymbolsState::Finished, std::chrono::seconds(60)));

    auto listed = list_symbols_after_the_pass();
    ASSERT_EQ(first(listed).extension_result(), 0u);
    const Value& list = *first(listed).read_value();
    const Value& root = list["properties"]["Root"];
    EXPECT_EQ(root["allowMapping"], Value(false));
    EXPECT_EQ(json(root["properties"]["A"]),
              R"({"allOf":[{"allowMapping":false},{"$ref":"#/definitions/UA.ID.A.SchemaTest.ZUVO_GENERIC_TYP"}]})");
    const Value& start = list["definitions"]["UA.ID.A.SchemaTest.ZUVO_GENERIC_TYP"];
    EXPECT_EQ(json(start["properties"]["Level"]), R"({"$ref":"#/definitions/UA.Name.A.Double"})");
    EXPECT_EQ(start["properties"]["Reset"], Value()) << "methods are left out";

    auto definitions = run("GetDefinitions");
    EXPECT_EQ(first(definitions).extension_result(), 0u);
    EXPECT_EQ(*first(definitions).read_value(), list["definitions"]);
}

TEST_F(SymbolListTest, GetSchemaAnswersSymbolsWithTheDefinitionsTheyNeed)
{
    configure(peer->url(), "SchemaTest");
    ASSERT_TRUE(wait_state("A", ListSymbolsState::Finished, std::chrono::seconds(60)));
    const struct {
        const char* path;
        const char* schema; // the answer without "definitions"
        std::vector<std::string> definitions;
    } cases[] = {
        {"Root::A::Level", R"({"$ref":"#/definitions/UA.Name.A.Double"})", {"UA.Name.A.Double"}},
        {"Root::A::Color", R"({"$ref":"#/definitions/UA.Name.A.ColorEnum"})", {"UA.Name.A.ColorEnum"}},
        // The structure's fields refer to Double: included transitively.
        {"Root::A::Point",
         R"({"$ref":"#/definitions/UA.Name.A.PointType"})",
         {"UA.Name.A.Double", "UA.Name.A.PointType"}},
        {"Root::A::Slots::Other",
         R"({"$ref":"#/definitions/UA.ID.A.SchemaTest.Slots.Other.ZUVO_GENERIC_TYP"})",
         {"UA.ID.A.SchemaTest.Slots.Other.ZUVO_GENERIC_TYP", "UA.Name.A.String"}},
        {"Root::A::Counts",
         R"({"type":"array","items":{"$ref":"#/definitions/UA.Name.A.Int32"}})",
         {"UA.Name.A.Int32"}},
    };
    for (const auto& c : cases) {
        auto answer = run("GetSchema", c.path);
        ASSERT_EQ(first(answer).extension_result(), 0u) << c.path << " " << first(answer).result_string();
        Value schema = *first(answer).read_value();
        const Value definitions = schema["definitions"];
        schema.remove("definitions");
        EXPECT_EQ(json(schema), c.schema) << c.path;
        std::vector<std::string> names;
        for (auto it = definitions.begin(); it != definitions.end(); ++it) {
            names.emplace_back(it.name());
        }
        EXPECT_TRUE(std::is_permutation(names.begin(), names.end(), c.definitions.begin(), c.definitions.end()))
            << c.path << ": " << json(definitions);
    }
    auto rootOnly = run("GetSchema", "Root");
    EXPECT_EQ(first(rootOnly).extension_result(), 293u);
    auto nowhere = run("GetSchema", "Root::A::Nothing");
    EXPECT_EQ(first(nowhere).extension_result(), 1u);
    EXPECT_STREQ(first(nowhere).result_string(),
                 "GET_SCHEMA_FAILED: the symbol list holds no symbol \"Root::A::Nothing\"");
    // A path that a read answers 0x10006 for its form (a ']' that closes no index, an index of
    // nothing or one that is no number) names no symbol here either, not the one without the fault.
    for (const char* path : {"Root::A::Level]", "Root::A::Level]]", "Root::A::Slots]::Other", "Root::A::Counts[",
                             "Root::A::Counts[1]]", "Root::A::Counts[x]"}) {
        auto malformed = run("GetSchema", path);
        EXPECT_EQ(first(malformed).extension_result(), 1u) << path;
        EXPECT_EQ(std::string(first(malformed).result_string()),
                  std::string("GET_SCHEMA_FAILED: the symbol list holds no symbol \"") + path + "\"");
        EXPECT_FALSE(first(malformed).read_value()->isset()) << path;
    }
    auto strayNamespace = run("GetSchema", "Root::A]::Level");
    EXPECT_STREQ(first(strayNamespace).result_string(),
                 "LIST_SYMBOLS_INVALID_STATE: no namespace \"A]\" is configured");
}

// The definitions of the host's general schema that the list may refer to.
const std::set<std::string> kGeneralDefinitions{"Boolean", "INT8",   "UINT8",  "INT16",   "UINT16",
                                                "INT32",   "UINT32", "INT64",  "UINT64",  "DOUBLE",
                                                "String",  "BINARY", "Number", "DateTime"};

// Every "$ref" below `schema` that does not resolve: local and "zuvo:server" references must
// name a member of `definitions`, "zuvo:general" ones a general definition.
void collect_dangling(const Value& schema, const Value& definitions, std::set<std::string>& dangling)
{
    if (schema.is(ZuvoSrv::ValueType::Vector)) {
        for (auto it = schema.begin_vector(); it != schema.end_vector(); ++it) {
            collect_dangling(*it, definitions, dangling);
        }
        return;
    }
    if (!schema.is(ZuvoSrv::ValueType::Struct) && !schema.is(ZuvoSrv::ValueType::Map)) {
        return;
    }
    for (auto it = schema.begin(); it != schema.end(); ++it) {
        if (std::string_view(it.name()) != "$ref") {
            collect_dangling(*it, definitions, dangling);
            continue;
        }
        const std::string reference = it->as_string();
        bool resolves = false;
        for (const auto& [prefix, inList] : {std::pair<std::string, bool>{"#/definitions/", true},
                                             {"zuvo:server#/definitions/", true},
                                             {"zuvo:general#/definitions/", false}}) {
            if (reference.starts_with(prefix)) {
                const std::string name = reference.substr(prefix.size());
                resolves = inList ? definitions.find(name) != nullptr : kGeneralDefinitions.contains(name);
            }
        }
        if (!resolves) {
            dangling.insert(reference);
        }
    }
}

// The definition a property refers to, through its array wrapping (one "[0]" per array level
// into `elementPath`, when given); empty when it names none.
std::string referred_definition(const Value& property, std::string* elementPath = nullptr)
{
    const Value* innermost = &property;
    while (const Value* items = innermost->find(std::string_view("items"))) {
        innermost = items;
        if (elementPath != nullptr) {
            *elementPath += "[0]";
        }
    }
    const Value* reference = innermost->find(std::string_view("$ref"));
    const std::string text = reference != nullptr ? reference->as_string() : std::string();
    return text.starts_with("#/definitions/") ? text.substr(std::string("#/definitions/").size()) : std::string();
}

// The list of the peer's whole address space (the Server object with its standard variables,
// LocalizedText, QualifiedName and structures that hold them) is self-contained, and GetSchema
// answers every symbol it holds.
TEST_F(SymbolListTest, TheWholeAddressSpaceListResolvesEveryReferenceAndEverySymbol)
{
    configure(peer->url(), nullptr);
    ASSERT_TRUE(wait_state("A", ListSymbolsState::Finished, std::chrono::seconds(60)));
    auto listed = list_symbols_after_the_pass();
    ASSERT_EQ(first(listed).extension_result(), 0u);
    const Value list = *first(listed).read_value();
    const Value& definitions = list["definitions"];
    std::set<std::string> dangling;
    collect_dangling(list, definitions, dangling);
    for (const std::string& reference : dangling) {
        ADD_FAILURE() << "nothing to resolve " << reference;
    }

    // Every property of every definition reached from the namespace, each definition once.
    std::vector<std::pair<std::string, std::string>> pending{
        {"Root::A", referred_definition(list["properties"]["Root"]["properties"]["A"]["allOf"][1])}};
    std::set<std::string> described;
    std::size_t asked = 0;
    std::vector<std::string> failed;
    while (!pending.empty()) {
        const auto [path, name] = pending.back();
        pending.pop_back();
        const Value* definition = definitions.find(name);
        if (name.empty() || !described.insert(name).second || definition == nullptr) {
            continue;
        }
        const Value* properties = definition->find(std::string_view("properties"));
        if (properties == nullptr) {
            continue;
        }
        for (auto it = properties->begin(); it != properties->end(); ++it) {
            const std::string symbol = path + "::" + it.name_string();
            auto answer = run("GetSchema", symbol.c_str());
            ++asked;
            if (first(answer).extension_result() != 0) {
                failed.push_back(symbol + ": " + first(answer).result_string());
            }
            std::string element = symbol;
            const std::string referred = referred_definition(*it, &element);
            pending.emplace_back(element, referred);
        }
    }
    EXPECT_GT(asked, 500u) << "the Server object and the Demo folder";
    for (const std::string& failure : failed) {
        ADD_FAILURE() << "GetSchema of " << failure;
    }

    // The composite built-in types, alone and inside a structure.
    for (const auto& [symbol, needed] : {std::pair{"Root::A::Demo::Scalars::LocalizedText", "UA.LocalizedText"},
                                         {"Root::A::Demo::Scalars::QualifiedName", "UA.QualifiedName"},
                                         {"Root::A::Demo::Arrays::QualifiedName", "UA.QualifiedName"},
                                         {"Root::A::Server::ServerStatus", "UA.LocalizedText"}}) {
        auto answer = run("GetSchema", symbol);
        ASSERT_EQ(first(answer).extension_result(), 0u) << symbol << ": " << first(answer).result_string();
        EXPECT_NE((*first(answer).read_value())["definitions"].find(std::string_view(needed)), nullptr) << symbol;
    }
}

// Until every namespace that can be described has been, "ListSymbols" answers 0x10005 without a
// value, never a list that lacks a namespace still to come; a namespace that cannot connect (B
// misses its advanced entry) does not hold the list up.
TEST_F(SymbolListTest, ListSymbolsIsBusyUntilTheReachableNamespacesAreDescribed)
{
    configure(peer->url(), "SchemaTest", true);
    std::vector<std::uint32_t> results;
    const bool answered = ZuvoTest::eventually(
        [&] {
            auto listed = run("ListSymbols");
            const std::uint32_t result = first(listed).extension_result();
            results.push_back(result);
            if (result == 0x10005u) {
                EXPECT_FALSE(first(listed).read_value()->isset()) << "no value beside the busy answer";
                return false;
            }
            const Value* a = (*first(listed).read_value())["properties"]["Root"]["properties"].find("A");
            EXPECT_NE(a, nullptr) << "a list without A while A was to come: " << json(*first(listed).read_value());
            EXPECT_EQ(connection("A")->list_symbols_state(), ListSymbolsState::Finished);
            return true;
        },
        std::chrono::seconds(30));
    ASSERT_TRUE(answered) << results.size() << " busy answers";
    EXPECT_EQ(results.back(), 0u);
    EXPECT_EQ(results.front(), 0x10005u) << "the first answer came before the first pass";
    EXPECT_EQ(connection("B")->status(), OpcUa_BadConfigurationError);
    EXPECT_NE(connection("B")->list_symbols_state(), ListSymbolsState::Finished);
}

TEST_F(SymbolListTest, GetSchemaFollowsARebuiltList)
{
    // The compiled list is kept between answers; a new pass must replace it.
    configure(peer->url(), "SchemaTest");
    ASSERT_TRUE(wait_state("A", ListSymbolsState::Finished, std::chrono::seconds(60)));
    auto before = run("GetSchema", "Root::A::Level");
    ASSERT_EQ(first(before).extension_result(), 0u) << first(before).result_string();

    // Starting at SchemaTest/Pump instead: Level is gone from the list.
    host_.set("advancedSettings::Adv1", advanced_with_start("SchemaTest.Pump"));
    ASSERT_TRUE(extension_->handle_config_changed(ZuvoSrv::Context(), "advancedSettings::Adv1").ok());
    ASSERT_TRUE(ZuvoTest::eventually(
        [&] {
            auto listed = run("ListSymbols");
            const Value* a = (*first(listed).read_value())["properties"]["Root"]["properties"].find("A");
            return a != nullptr && json(*a).find("SchemaTest.ZUVO_GENERIC_TYP") == std::string::npos &&
                   connection("A")->list_symbols_state() == ListSymbolsState::Finished;
        },
        std::chrono::seconds(60)));
    auto after = run("GetSchema", "Root::A::Level");
    EXPECT_EQ(first(after).extension_result(), 1u) << "answered from the list compiled before the rebuild";
}

// The reference to the start node's definition that the namespace's property in the last list
// holds ("#/definitions/...").
std::string start_reference(const Value& list, const char* name)
{
    const Value* property = list["properties"]["Root"]["properties"].find(name);
    if (property == nullptr) {
        return {};
    }
    const std::string text = json(*property);
    const std::size_t at = text.find("#/definitions/");
    return at == std::string::npos ? std::string() : text.substr(at, text.find('"', at) - at);
}

// A pass publishes its parts as they are: a namespace Finished holds no compiled schema and has
// registered nothing with the schema engine until a "GetSchema" needs it. The first "GetSchema"
// has the part compiled, once: later answers, of any symbol of it, use that compile.
TEST_F(SymbolListTest, APartIsCompiledForTheFirstGetSchemaAndOnlyOnce)
{
    ZuvoSrv::unregister_schema_document(ZuvoSrv::serverSchemaUri); // nothing of an earlier test
    configure(peer->url(), "SchemaTest");
    ASSERT_TRUE(wait_state("A", ListSymbolsState::Finished, std::chrono::seconds(60)));
    auto listed = list_symbols_after_the_pass();
    ASSERT_EQ(first(listed).extension_result(), 0u);
    const std::string reference = start_reference(*first(listed).read_value(), "A");
    ASSERT_FALSE(reference.empty()) << json(*first(listed).read_value());
    EXPECT_EQ(ZuvoSrv::find_registered_schema(ZuvoSrv::serverSchemaUri, reference), nullptr)
        << reference << " was compiled before any \"GetSchema\"";
    EXPECT_EQ(extension_->symbol_pass_counts().compiled, 0u);

    for (const char* symbol : {"Root::A::Level", "Root::A::Pump", "Root::A::Level"}) {
        auto answer = run("GetSchema", symbol);
        EXPECT_EQ(first(answer).extension_result(), 0u) << symbol << ": " << first(answer).result_string();
    }
    EXPECT_EQ(extension_->symbol_pass_counts().compiled, 1u) << "the part was compiled more than once";
    EXPECT_NE(ZuvoSrv::find_registered_schema(ZuvoSrv::serverSchemaUri, reference), nullptr);
}

// A namespace renamed, then removed, leaves nothing of its old name behind once a pass has run:
// the schema engine's registry holds none of the definitions its compiled part registered, and
// the generator keeps no node attributes of it.
TEST_F(SymbolListTest, ARenamedOrRemovedNamespaceLeavesNoDefinitionsOrCachesBehind)
{
    configure(peer->url(), "SchemaTest");
    ASSERT_TRUE(wait_state("A", ListSymbolsState::Finished, std::chrono::seconds(60)));
    auto listedA = list_symbols_after_the_pass();
    const std::string referenceA = start_reference(*first(listedA).read_value(), "A");
    ASSERT_FALSE(referenceA.empty());
    auto answerA = run("GetSchema", "Root::A::Level");
    ASSERT_EQ(first(answerA).extension_result(), 0u) << first(answerA).result_string();
    ASSERT_NE(ZuvoSrv::find_registered_schema(ZuvoSrv::serverSchemaUri, referenceA), nullptr);

    host_.set("namespaces::B", ZuvoTest::namespace_entry(peer->url()));
    host_.remove("namespaces::A");
    ASSERT_TRUE(extension_->handle_config_renamed(ZuvoSrv::Context(), "namespaces::A", "namespaces::B").ok());
    ASSERT_TRUE(wait_state("B", ListSymbolsState::Finished, std::chrono::seconds(60)));
    auto listedB = list_symbols_after_the_pass();
    ASSERT_EQ(first(listedB).extension_result(), 0u);
    const std::string referenceB = start_reference(*first(listedB).read_value(), "B");
    ASSERT_FALSE(referenceB.empty());
    ASSERT_NE(referenceA, referenceB) << "the definitions are named after their namespace";
    auto answerB = run("GetSchema", "Root::B::Level");
    ASSERT_EQ(first(answerB).extension_result(), 0u) << first(answerB).result_string();
    EXPECT_EQ(ZuvoSrv::find_registered_schema(ZuvoSrv::serverSchemaUri, referenceA), nullptr)
        << "the old name's definitions stay registered";
    EXPECT_NE(ZuvoSrv::find_registered_schema(ZuvoSrv::serverSchemaUri, referenceB), nullptr);
    EXPECT_EQ(extension_->symbol_pass_counts().cachedNamespaces, 1u) << "the generator keeps the old name";

    const std::uint64_t before = extension_->symbol_list_generation();
    host_.remove("namespaces::B");
    ASSERT_TRUE(extension_->handle_config_removed(ZuvoSrv::Context(), "namespaces::B").ok());
    ASSERT_TRUE(wait_published_after(before, std::chrono::seconds(30)));
    (void)list_symbols_after_the_pass();
    EXPECT_EQ(ZuvoSrv::find_registered_schema(ZuvoSrv::serverSchemaUri, referenceB), nullptr)
        << "a removed namespace's definitions stay registered";
    EXPECT_EQ(extension_->symbol_pass_counts().cachedNamespaces, 0u);
}

// B names an advanced entry that does not exist: it does not connect (BadConfigurationError),
// every pass leaves it unfinished and asks for a retry 5 s later, which describes A again and
// publishes a new list.
TEST_F(SymbolListTest, IncompletePassIsRetriedAfterFiveSeconds)
{
    configure(peer->url(), "SchemaTest", true);
    ASSERT_TRUE(wait_state("A", ListSymbolsState::Finished, std::chrono::seconds(60)));
    ASSERT_TRUE(wait_state("B", ListSymbolsState::Pending, std::chrono::seconds(5)));
    EXPECT_EQ(connection("B")->status(), OpcUa_BadConfigurationError);
    const std::uint64_t published = settled_generation();
    const auto seen = Clock::now();
    ASSERT_TRUE(wait_published_after(published, std::chrono::milliseconds(8000))) << "no retry";
    EXPECT_GE(Clock::now() - seen, std::chrono::milliseconds(3500)) << "retried too early";
    EXPECT_TRUE(wait_state("A", ListSymbolsState::Finished, std::chrono::seconds(10)));

    // The list holds A only: B was not described.
    auto listed = list_symbols_after_the_pass();
    const Value& namespaces = (*first(listed).read_value())["properties"]["Root"]["properties"];
    EXPECT_NE(namespaces.find("A"), nullptr);
    EXPECT_EQ(namespaces.find("B"), nullptr);
}

// Shutdown stops the retry timers for good; the init that follows works as the first one did:
// its incomplete pass is retried again.
TEST_F(SymbolListTest, InitAfterShutdownRetriesAnIncompletePassAgain)
{
    configure(peer->url(), "SchemaTest", true);
    ASSERT_TRUE(wait_state("A", ListSymbolsState::Finished, std::chrono::seconds(60)));
    ASSERT_EQ(extension_->handle_shutdown(ZuvoSrv::Context()), ZuvoSrv::HMI_E_SUCCESS);

    configure(peer->url(), "SchemaTest", true);
    ASSERT_TRUE(wait_state("A", ListSymbolsState::Finished, std::chrono::seconds(60)));
    ASSERT_TRUE(wait_state("B", ListSymbolsState::Pending, std::chrono::seconds(5)));
    const std::uint64_t published = settled_generation();
    EXPECT_TRUE(wait_published_after(published, std::chrono::milliseconds(8000)))
        << "the incomplete pass of the second run is never retried";
    EXPECT_TRUE(wait_state("A", ListSymbolsState::Finished, std::chrono::seconds(10)));
}

TEST_F(SymbolListTest, CompletePassSchedulesNoRetry)
{
    configure(peer->url(), "SchemaTest");
    ASSERT_TRUE(wait_state("A", ListSymbolsState::Finished, std::chrono::seconds(60)));
    const std::uint64_t published = settled_generation();
    EXPECT_FALSE(wait_published_after(published, std::chrono::milliseconds(6500)));
}

// A pass left B unfinished and asked for a retry; B's advanced entry then arrives and the pass it
// starts finishes everything. The earlier retry is dropped instead of describing both again.
TEST_F(SymbolListTest, RetryGivesWayToANewerCompletePass)
{
    configure(peer->url(), "SchemaTest", true);
    ASSERT_TRUE(wait_state("B", ListSymbolsState::Pending, std::chrono::seconds(60)));
    const std::uint64_t incomplete = settled_generation();
    const auto retryPassed = Clock::now() + std::chrono::milliseconds(5000 + 1500);
    host_.set("advancedSettings::AdvMissing", advanced_with_start("SchemaTest"));
    ASSERT_TRUE(extension_->handle_config_changed(ZuvoSrv::Context(), "advancedSettings::AdvMissing").ok());
    ASSERT_TRUE(wait_state("B", ListSymbolsState::Finished, std::chrono::seconds(60)));
    ASSERT_TRUE(wait_published_after(incomplete, std::chrono::seconds(60)));
    const std::uint64_t complete = settled_generation();
    const auto watchFor = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(retryPassed - Clock::now()),
                                   std::chrono::milliseconds(1500));
    EXPECT_FALSE(wait_published_after(complete, watchFor)) << "the stale retry described the namespaces again";
}

// A peer with a large tree: a pass takes long enough to be met while it runs.
class LongSymbolListTest : public SymbolListFixture {
protected:
    static void SetUpTestSuite() { start_peer({"--scale", "20000"}); }
};

// Starts a fresh pass once the namespace is connected; true when "ListSymbols" then finds the
// list held (0x10005) by that pass within three seconds.
bool start_pass_and_see_busy(SymbolListFixture& fixture, ZuvoOpcUa::ZuvoOpcUa& extension)
{
    (void)fixture;
    // Removing an entry that nothing uses starts a pass and reconnects nothing.
    if (!extension.handle_config_removed(ZuvoSrv::Context(), "connectionSettings::Unused").ok()) {
        return false;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < deadline) {
        ZuvoSrv::CommandGroup group;
        group.add().set_mapping("ListSymbols");
        extension.handle_request(ZuvoSrv::Context(), group);
        // Busy also while the namespace is not described yet: the pass must be running too.
        if (group.begin_vector()->extension_result() == 0x10005u && extension.is_symbol_pass_running()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST_F(LongSymbolListTest, ListSymbolsIsBusyDuringAPassAndANoticeRestartsIt)
{
    configure(peer->url(), "Demo");
    ASSERT_TRUE(ZuvoTest::eventually([&] { return connection("A") && connection("A")->is_connected(); },
                                     std::chrono::seconds(60)));
    ASSERT_TRUE(start_pass_and_see_busy(*this, *extension_)) << "ListSymbols never found the list held by a pass";
    // A notice during the pass: the running pass gives up, a fresh one follows and finishes.
    ASSERT_TRUE(extension_->handle_config_changed(ZuvoSrv::Context(), "advancedSettings::Adv1").ok());
    ASSERT_TRUE(wait_state("A", ListSymbolsState::Finished, std::chrono::seconds(60)));
    auto listed = list_symbols_after_the_pass();
    ASSERT_EQ(first(listed).extension_result(), 0u);
    const Value& definitions = (*first(listed).read_value())["definitions"];
    const Value& scale = definitions["UA.ID.A.Demo.Scale.ZUVO_GENERIC_TYP"]["properties"];
    EXPECT_EQ(scale.size(), 200u) << "every group of the 20,000 variables";
    EXPECT_TRUE(host_.logged("MSG_UA_SOLVE_TYPE_FAILED").empty()) << "what the cancelled pass left is no failure";
}

TEST_F(LongSymbolListTest, ShutdownDuringAPassReturnsPromptly)
{
    configure(peer->url(), "Demo");
    ASSERT_TRUE(ZuvoTest::eventually([&] { return connection("A") && connection("A")->is_connected(); },
                                     std::chrono::seconds(60)));
    ASSERT_TRUE(start_pass_and_see_busy(*this, *extension_));
    const auto begin = Clock::now();
    extension_->handle_shutdown(ZuvoSrv::Context());
    EXPECT_LT(Clock::now() - begin, std::chrono::seconds(3));
    // The pass gave up on A: Canceled when the shutdown met it describing A; Pending when the
    // shutdown came between the pass's start and its look at A's session, which the shutdown had
    // closed by then (a namespace whose session is not connected stays Pending).
    const ListSymbolsState state = connection("A")->list_symbols_state();
    EXPECT_TRUE(state == ListSymbolsState::Canceled || state == ListSymbolsState::Pending)
        << ZuvoOpcUa::list_symbols_state_name(static_cast<std::int32_t>(state));
    EXPECT_TRUE(host_.logged("MSG_UA_SOLVE_TYPE_FAILED").empty()) << "what the cancelled pass left is no failure";
}

} // namespace symbol_list_test

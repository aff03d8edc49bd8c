// ConfigStore (paths, checks of the configuration document) and the in-process TestHost.
#include "hostprogram/common/ConfigStore.h"
#include "hostprogram/common/JsonValue.h"
#include "hostprogram/testing/TestHost.h"

#include <gtest/gtest.h>

namespace config_store_test {

using namespace ZuvoSrv;

// Plant comes before Line in the file, and S1 holds a nested startPoint object. The
// connectionSettings and advancedSettings sections are absent.
constexpr const char* kConfig = R"({
  "namespaces": {"Plant": {"endpoint": "opc.tcp://h:4840", "security": "S1"}, "Line": {"endpoint": "x"}},
  "securitySettings": {"S1": {"securityMode": 1, "startPoint": {"namespaceIndex": 2}}}
})";

// Builds a store from JSON text. A parse failure is recorded and gives a store over an empty
// Value.
ConfigStore store_of(const char* json)
{
    std::string error;
    auto root = ConfigStore::from_json_text(json, error);
    EXPECT_TRUE(root) << error;
    return ConfigStore(root ? std::move(*root) : Value());
}

TEST(ConfigStore, ReadsByPath)
{
    ConfigStore store = store_of(kConfig);
    Value section = store.read("namespaces");
    EXPECT_EQ(section.type(), ValueType::Map);
    EXPECT_STREQ(section.begin().name(), "Plant") << "entries keep the file's order";
    EXPECT_EQ(store.read("namespaces::Plant").type(), ValueType::Struct);
    EXPECT_EQ(store.read("namespaces::Plant::endpoint"), Value("opc.tcp://h:4840"));
    EXPECT_EQ(store.read("securitySettings::S1::startPoint::namespaceIndex"), Value(2));
    // Paths join section, entry and members with "::". An absent known section reads as an empty
    // Map. An absent entry, a path that goes through a scalar, or an empty path reads as an unset
    // Value.
    EXPECT_EQ(store.read("advancedSettings").type(), ValueType::Map) << "absent sections are empty";
    EXPECT_FALSE(store.read("namespaces::Nope").isset());
    EXPECT_FALSE(store.read("namespaces::Plant::endpoint::deeper").isset());
    EXPECT_FALSE(store.read("").isset());
    // Entry paths come in section order and then file order; sections that are absent add nothing.
    EXPECT_EQ(store.entry_paths(),
              (std::vector<std::string>{"namespaces::Plant", "namespaces::Line", "securitySettings::S1"}));
}

TEST(ConfigStore, WritesByPathAndRefusesBadOnes)
{
    ConfigStore store = store_of(kConfig);
    EXPECT_EQ(store.write("securitySettings::S1::clientPrivatekey", Value("QUJD")), HMI_E_SUCCESS);
    EXPECT_EQ(store.read("securitySettings::S1::clientPrivatekey"), Value("QUJD"));
    // Missing parents are created as structs, so S2 becomes a Struct that holds a.
    EXPECT_EQ(store.write("securitySettings::S2::a::b", Value(1)), HMI_E_SUCCESS) << "parents are created";
    EXPECT_EQ(store.read("securitySettings::S2").type(), ValueType::Struct);
    // The snapshot is taken after the accepted writes, so the comparison below covers only the
    // refused ones.
    Value before = store.snapshot();
    // A path through a scalar, an unknown section or an empty segment is refused as a path error.
    // Replacing an entry with a non-object is refused as a type error.
    EXPECT_EQ(store.write("securitySettings::S1::securityMode::x", Value(1)), HMI_E_INVALID_PATH);
    EXPECT_EQ(store.write("unknownSection::a", Value(ValueType::Struct)), HMI_E_INVALID_PATH);
    EXPECT_EQ(store.write("namespaces::::x", Value(1)), HMI_E_INVALID_PATH);
    EXPECT_EQ(store.write("namespaces::Plant", Value(3)), HMI_E_INVALID_TYPE);
    EXPECT_EQ(store.snapshot(), before) << "refused writes change nothing";
}

TEST(ConfigStore, DocumentErrorsNameThePlace)
{
    // 600 nested arrays go past the 512-level limit that the error text names.
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    const struct {
        const char* label;
        const char* json;
        const char* expected;
    } cases[] = {
        {"syntax", "{\"namespaces\": {\n  \"a\": 1,,}}", "invalid JSON at line 2, column"},
        {"not an object", "[1]", "must be a JSON object"},
        {"unknown section", R"({"namespace": {}})", "unknown section \"namespace\""},
        {"section not an object", R"({"namespaces": []})", "section \"namespaces\": must be an object"},
        {"entry not an object", R"({"advancedSettings": {"A1": "x"}})",
         "section \"advancedSettings\", entry \"A1\": must be an object"},
        {"nesting too deep", deep.c_str(), "more than 512 levels deep"},
        {"member name repeated in an entry", "{\"namespaces\": {\"A\": {\"endpoint\": \"x\",\n  \"endpoint\": \"y\"}}}",
         "invalid JSON at line 2, column 3: the member name \"endpoint\" is repeated in one object (first at line 1, "
         "column 23)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string error;
        EXPECT_FALSE(ConfigStore::from_json_text(c.json, error));
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

// Records only the paths of changed entries; every other notice returns a default ResultPair.
class RecordingConfigListener : public IZuvoSrvConfigListener {
public:
    ResultPair handle_config_begin_update(Context) override { return {}; }
    ResultPair handle_config_end_update(Context) override { return {}; }
    ResultPair handle_config_reloaded(Context) override { return {}; }
    ResultPair handle_config_changed(Context, const char* path) override
    {
        paths.emplace_back(path);
        return {};
    }
    ResultPair handle_config_removed(Context, const char*) override { return {}; }
    ResultPair handle_config_renamed(Context, const char*, const char*) override { return {}; }
    std::vector<std::string> paths;
};

TEST(TestHost, RecordsRegistrationsReadsWritesAndMessages)
{
    TestHost host(kConfig);
    RecordingConfigListener listener;
    Context context("Ext");
    Value settings(ValueType::Vector);
    settings << Value(ValueType::Struct);
    EXPECT_TRUE(host.register_listener_with_settings(context, &listener, settings).ok());
    // A null listener is refused and not recorded, so only one registration remains.
    EXPECT_EQ(host.register_listener(context, nullptr).result(), HMI_E_INVALID_POINTER);
    auto regs = host.registrations();
    ASSERT_EQ(regs.size(), 1u);
    EXPECT_EQ(regs[0].type, ListenerType::Config);
    EXPECT_TRUE(regs[0].withSettings);
    EXPECT_EQ(regs[0].settings, settings);
    EXPECT_EQ(regs[0].domain, "Ext");

    EXPECT_EQ(host.read_config(context, "namespaces::Line::endpoint"), Value("x"));
    EXPECT_EQ(host.write_config(context, "namespaces::Line::endpoint", Value("y")), 0);
    // After set_write_result, writes return the given code and leave the stored value as it was,
    // as the next read shows with "y".
    host.set_write_result(HMI_E_STORAGE_WRITE);
    EXPECT_EQ(host.write_config(context, "namespaces::Line::endpoint", Value("z")), HMI_E_STORAGE_WRITE);
    EXPECT_EQ(host.read_config(context, "namespaces::Line::endpoint"), Value("y"));
    // Two reads were made, and both writes are logged, including the refused one with its result.
    EXPECT_EQ(host.config_reads().size(), 2u);
    ASSERT_EQ(host.config_writes().size(), 2u);
    EXPECT_EQ(host.config_writes()[1].result, HMI_E_STORAGE_WRITE);

    Message m(Severity::Warning, "NAME", "Dom");
    host.send_message(context, m);
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_STREQ(host.messages()[0].message.name(), "NAME");

    // Reports one change per entry: the two namespaces and S1 make 3, starting with Plant in file
    // order.
    EXPECT_EQ(host.report_all_entries(listener, context), 3u);
    EXPECT_EQ(listener.paths.front(), "namespaces::Plant");
}

TEST(HostJson, RoundTripAndNumberKinds)
{
    HostJson::ParseError error;
    auto v = HostJson::parse(R"({"i":1,"big":4294967296,"d":1.5,"s":"\u00e9","a":[true,null]})", error);
    ASSERT_TRUE(v) << error.message;
    EXPECT_EQ((*v)["i"].type(), ValueType::Int);
    // A number that fits int is read as Int, one beyond 32 bits as Int64, and one with a fraction
    // as Double.
    EXPECT_EQ((*v)["big"].type(), ValueType::Int64);
    EXPECT_EQ((*v)["d"].type(), ValueType::Double);
    EXPECT_EQ((*v)["s"], Value("\xC3\xA9"));
    EXPECT_EQ(HostJson::to_json(*v), R"({"i":1,"big":4294967296,"d":1.5,"s":"é","a":[true,null]})");
    EXPECT_FALSE(HostJson::parse("\"\xFF\"", error)) << "invalid UTF-8 is refused";
}

} // namespace config_store_test

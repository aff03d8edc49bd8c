// The section loaders and the configuration model, fed by a host that serves one tree.
#include "connections/config/MultiConnectionConfiguration.h"
#include "tests/connections/TreeConfigHost.h"

#include <gtest/gtest.h>

namespace ZuvoOpcUa {
namespace {

using ZuvoSrv::Value;
using ZuvoSrv::ValueType;

// Builds a struct whose members are inserted in the order given; the values convert from the
// texts, ints and bools written at each call.
Value entry(std::initializer_list<std::pair<const char*, Value>> members)
{
    Value v(ValueType::Struct);
    for (const auto& [name, value] : members) {
        v.insert(name, value);
    }
    return v;
}

// ints and texts append each item with operator<<, keeping order and duplicates, which the
// advanced-settings test needs in order to show that the loader drops repeats.
Value ints(std::initializer_list<int> items)
{
    Value v(ValueType::Vector);
    for (int i : items) {
        v << Value(i);
    }
    return v;
}

Value texts(std::initializer_list<const char*> items)
{
    Value v(ValueType::Vector);
    for (const char* t : items) {
        v << Value(t);
    }
    return v;
}

// A namespace entry that names the entries Adv1, Con1 and Sec1, so tests that load those sections
// can find all of its settings.
Value namespace_entry(const char* endpoint)
{
    return entry({{"endpoint", endpoint}, {"advanced", "Adv1"}, {"connection", "Con1"}, {"security", "Sec1"}});
}

// host_ is declared before config_, so it exists when config_ is constructed with its address;
// context_ is passed to every loader call.
class ConfigurationLoadingTest : public ::testing::Test {
protected:
    ZuvoTest::TreeConfigHost host_;
    MultiConnectionConfiguration config_{&host_};
    ZuvoSrv::Context context_;
};

TEST_F(ConfigurationLoadingTest, SectionThatIsNotAMapChangesNothing)
{
    // A first load succeeds, so the failing loads below have a record to keep.
    host_.set("namespaces::A", namespace_entry("opc.tcp://127.0.0.1:4840"));
    ASSERT_TRUE(config_.load_namespaces(context_));
    host_.remove("namespaces");
    // A section replaced by plain text makes the loader return false and leaves namespace A from
    // the first load in place.
    host_.set("namespaces", Value("not a map"));
    EXPECT_FALSE(config_.load_namespaces(context_));
    EXPECT_EQ(config_.namespace_names(), std::vector<std::string>{"A"});
    EXPECT_NE(config_.find_namespace("A"), nullptr);
    host_.remove("namespaces");
    // With the section gone, each loader returns false; the settings sections were never set in
    // this test.
    EXPECT_FALSE(config_.load_namespaces(context_)) << "absent section";
    EXPECT_FALSE(config_.load_connection_settings(context_));
    EXPECT_FALSE(config_.load_advanced_settings(context_));
    EXPECT_FALSE(config_.load_security_settings(context_));
}

TEST_F(ConfigurationLoadingTest, UnparsableNamespaceInTheMiddleKeepsTheLastOne)
{
    host_.set("namespaces::A", namespace_entry("opc.tcp://a:4840"));
    // B is a text, not an entry: it still takes a slot in the count and in the indexed names, with
    // an empty name, but it gets no record and is left out of namespace_names, and C after it
    // still loads.
    host_.set("namespaces::B", Value("just text"));
    host_.set("namespaces::C", namespace_entry("opc.tcp://c:4840"));
    ASSERT_TRUE(config_.load_namespaces(context_));

    ASSERT_EQ(config_.namespace_count(), 3u);
    EXPECT_EQ(config_.namespace_name(0), "A");
    EXPECT_EQ(config_.namespace_name(1), "");
    EXPECT_EQ(config_.namespace_name(2), "C");
    EXPECT_EQ(config_.namespace_name(3), "") << "index equal to the size";
    EXPECT_EQ(config_.namespace_names(), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(config_.namespace_records().size(), 2u);
    EXPECT_EQ(config_.find_namespace("B"), nullptr);
    EXPECT_EQ(config_.find_namespace("C")->endpoint, "opc.tcp://c:4840");
}

TEST_F(ConfigurationLoadingTest, NamespaceFieldsAreTexts)
{
    // The endpoint is an int and the entry has no connection or security member; the loader turns
    // 42 into the text "42" and leaves missing members empty.
    host_.set("namespaces::A", entry({{"endpoint", Value(42)}, {"advanced", "Adv"}}));
    ASSERT_TRUE(config_.load_namespaces(context_));
    const auto ns = config_.find_namespace("A");
    ASSERT_NE(ns, nullptr);
    EXPECT_EQ(ns->name, "A");
    EXPECT_EQ(ns->endpoint, "42");
    EXPECT_EQ(ns->advanced, "Adv");
    EXPECT_EQ(ns->connection, "");
    EXPECT_EQ(ns->connection_name(), "");
}

TEST_F(ConfigurationLoadingTest, RemovedNamespaceLosesItsRecordAndStatus)
{
    host_.set("namespaces::A", namespace_entry("opc.tcp://a:4840"));
    host_.set("namespaces::B", namespace_entry("opc.tcp://b:4840"));
    ASSERT_TRUE(config_.load_namespaces(context_));
    config_.record_connect_status("A", 0x800A0000);
    config_.record_connect_status("B", 0);
    // Recording a status for a name that has no namespace stores nothing, as the next line checks.
    config_.record_connect_status("Unknown", 0);
    EXPECT_EQ(config_.connect_status("Unknown"), std::nullopt);

    // Reloading without A drops both its record and the status recorded for it, while B keeps its
    // status of 0.
    host_.remove("namespaces::A");
    ASSERT_TRUE(config_.load_namespaces(context_));
    EXPECT_EQ(config_.find_namespace("A"), nullptr);
    EXPECT_EQ(config_.connect_status("A"), std::nullopt);
    EXPECT_EQ(config_.connect_status("B"), 0u);
    EXPECT_EQ(config_.namespace_names(), std::vector<std::string>{"B"});
}

TEST_F(ConfigurationLoadingTest, ConnectionTimeoutsAreClampedMilliseconds)
{
    using ZuvoSrv::Timespan;
    // Each case writes one connection entry and expects milliseconds. from_milliseconds,
    // from_seconds and ISO 8601 duration texts are all accepted. Timespan(1'999'999) and
    // Timespan(1'000'000) both give 1, so 1'000'000 ticks make a millisecond and the remainder is
    // cut off. Zero, negative and absent values give the defaults 500 and 20000. A value past 32
    // bits and 86400 s (86,400,000 ms) both give 600000.
    const struct {
        const char* label;
        Value connectionTimeout;
        Value readTimeout;
        std::int32_t connectMs;
        std::int32_t readMs;
    } cases[] = {
        {"2.5 s", Value(Timespan::from_milliseconds(2500)), Value(Timespan::from_seconds(3)), 2500, 3000},
        {"ISO 8601 duration texts", Value("PT2.5S"), Value("PT1M"), 2500, 60000},
        {"sub-millisecond part dropped", Value(Timespan(1'999'999)), Value(Timespan(1'000'000)), 1, 1},
        {"zero", Value(Timespan()), Value(Timespan()), 500, 20000},
        {"negative", Value(Timespan::from_seconds(-5)), Value(Timespan::from_seconds(-5)), 500, 20000},
        {"not set", Value(), Value(), 500, 20000},
        {"beyond 32 bits", Value(Timespan::from_milliseconds(0x1'0000'0001LL)), Value(Timespan::from_seconds(86400)),
         600000, 600000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The section is cleared first, so a member set by an earlier case cannot carry over.
        host_.remove("connectionSettings");
        Value e(ValueType::Struct);
        // Unset cases leave the member out of the entry altogether, which is how an absent timeout
        // is tested.
        if (c.connectionTimeout.isset()) {
            e.insert("connectionTimeout", c.connectionTimeout);
        }
        if (c.readTimeout.isset()) {
            e.insert("readTimeout", c.readTimeout);
        }
        host_.set("connectionSettings::Con1", e);
        ASSERT_TRUE(config_.load_connection_settings(context_));
        const auto record = config_.find_connection_settings("Con1");
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->connectionTimeout, c.connectMs);
        EXPECT_EQ(record->readTimeout, c.readMs);
        EXPECT_EQ(record->name, "Con1");
    }
}

TEST_F(ConfigurationLoadingTest, AdvancedSettingsKeysAndDefaults)
{
    // Adv1 sets some members and lists node 5 and text x twice; Adv2 is an empty struct and
    // NotAStruct is an int.
    host_.set(
        "advancedSettings::Adv1",
        entry({{"browseValueSubelements", true},
               {"arrayOpenReplacement", "(("},
               {"ignoreNodes", entry({{"integerNodes", ints({5, 5, 7})}, {"stringNodes", texts({"x", "y", "x"})}})},
               {"definitionNameMode", 2}}));
    host_.set("advancedSettings::Adv2", Value(ValueType::Struct));
    host_.set("advancedSettings::NotAStruct", Value(5));
    ASSERT_TRUE(config_.load_advanced_settings(context_));

    const auto adv = config_.find_advanced_settings("Adv1");
    ASSERT_NE(adv, nullptr);
    EXPECT_TRUE(adv->browseValueSubelements);
    EXPECT_EQ(adv->doublePointReplacement, "") << "no default replacement";
    EXPECT_EQ(adv->arrayOpenReplacement, "((");
    // The lists become sets, so the repeated 5 and x appear once.
    EXPECT_EQ(adv->ignoreIntegerNodes, (std::set<std::int32_t>{5, 7}));
    EXPECT_EQ(adv->ignoreStringNodes, (std::set<std::string>{"x", "y"}));
    EXPECT_EQ(adv->definitionNameMode, 2);
    // An entry without startPoint leaves it a null node id.
    EXPECT_TRUE(adv->startPoint.is_null());

    const auto empty = config_.find_advanced_settings("Adv2");
    ASSERT_NE(empty, nullptr);
    // Every member of an empty struct falls back to false, empty or 0.
    EXPECT_FALSE(empty->browseValueSubelements);
    EXPECT_TRUE(empty->ignoreIntegerNodes.empty());
    EXPECT_TRUE(empty->ignoreStringNodes.empty());
    EXPECT_EQ(empty->definitionNameMode, 0);
    // An entry that is not a struct gets no record, while the load as a whole still succeeds.
    EXPECT_EQ(config_.find_advanced_settings("NotAStruct"), nullptr);
}

TEST_F(ConfigurationLoadingTest, StartPointForms)
{
    UaGuid guid;
    // The expected guid is parsed from upper-case text while the entry holds lower case, and the
    // guid case expects both spellings to give the same id.
    ASSERT_TRUE(UaGuid::from_string("72962B91-FA75-4AE6-8D28-B404DC7DAF63", guid));
    // identifierType 0, 1 and 2 pick integerIdentifier, stringIdentifier and guidIdentifier. A
    // type of 3, an unparsable guid, a namespace index of 65536 or a negative identifier each give
    // a null node id, while 65535 and 4294967295, passed as an int64, are still accepted.
    const struct {
        const char* label;
        Value startPoint;
        UaNodeId expected;
    } cases[] = {
        {"numeric", entry({{"identifierType", 0}, {"namespaceIndex", 2}, {"integerIdentifier", 85}}), UaNodeId(85, 2)},
        {"string", entry({{"identifierType", 1}, {"namespaceIndex", 3}, {"stringIdentifier", "Plant"}}),
         UaNodeId(UaString("Plant"), 3)},
        {"guid",
         entry({{"identifierType", 2},
                {"namespaceIndex", 1},
                {"guidIdentifier", "72962b91-fa75-4ae6-8d28-b404dc7daf63"}}),
         UaNodeId(guid, 1)},
        {"unparsable guid", entry({{"identifierType", 2}, {"namespaceIndex", 1}, {"guidIdentifier", "nope"}}),
         UaNodeId()},
        {"unknown type", entry({{"identifierType", 3}, {"namespaceIndex", 2}, {"integerIdentifier", 85}}), UaNodeId()},
        {"namespace index out of range",
         entry({{"identifierType", 0}, {"namespaceIndex", 65536}, {"integerIdentifier", 85}}), UaNodeId()},
        {"negative identifier", entry({{"identifierType", 0}, {"namespaceIndex", 0}, {"integerIdentifier", -1}}),
         UaNodeId()},
        {"largest identifier",
         entry({{"identifierType", 0}, {"namespaceIndex", 65535}, {"integerIdentifier", Value(int64_t{4294967295})}}),
         UaNodeId(4294967295u, 65535)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case replaces Adv1 with an entry that holds only its start point, then reloads the
        // section.
        host_.set("advancedSettings::Adv1", entry({{"startPoint", c.startPoint}}));
        ASSERT_TRUE(config_.load_advanced_settings(context_));
        EXPECT_EQ(config_.find_advanced_settings("Adv1")->startPoint, c.expected);
    }
}

// The records mirror the section: a deleted entry, or one that no longer parses, is gone from the
// model too (a namespace that names it then answers as one that names a missing entry).
TEST_F(ConfigurationLoadingTest, DeletedEntryLosesItsRecord)
{
    host_.set("advancedSettings::Adv1", entry({{"arrayOpenReplacement", "<"}}));
    host_.set("advancedSettings::Adv2", entry({}));
    host_.set("securitySettings::Sec1", entry({}));
    host_.set("securitySettings::Sec2", entry({}));
    host_.set("connectionSettings::Con1", entry({}));
    host_.set("connectionSettings::Con2", entry({}));
    ASSERT_TRUE(config_.load_advanced_settings(context_));
    ASSERT_TRUE(config_.load_security_settings(context_));
    ASSERT_TRUE(config_.load_connection_settings(context_));
    ASSERT_NE(config_.find_advanced_settings("Adv1"), nullptr);
    host_.remove("advancedSettings::Adv1");
    host_.set("advancedSettings::Adv2", Value(5)); // no longer an object
    host_.remove("securitySettings::Sec1");
    host_.remove("connectionSettings::Con1");
    // The reloads still succeed; only the entries that were removed or changed lose their records,
    // and Sec2 and Con2 stay.
    ASSERT_TRUE(config_.load_advanced_settings(context_));
    ASSERT_TRUE(config_.load_security_settings(context_));
    ASSERT_TRUE(config_.load_connection_settings(context_));
    EXPECT_EQ(config_.find_advanced_settings("Adv1"), nullptr);
    EXPECT_EQ(config_.find_advanced_settings("Adv2"), nullptr);
    EXPECT_EQ(config_.find_security_settings("Sec1"), nullptr);
    EXPECT_NE(config_.find_security_settings("Sec2"), nullptr);
    EXPECT_EQ(config_.find_connection_settings("Con1"), nullptr);
    EXPECT_NE(config_.find_connection_settings("Con2"), nullptr);
}

TEST_F(ConfigurationLoadingTest, ReloadPublishesFreshRecords)
{
    host_.set("connectionSettings::Con1", entry({{"connectionTimeout", Value(ZuvoSrv::Timespan::from_seconds(1))}}));
    ASSERT_TRUE(config_.load_connection_settings(context_));
    // held is kept across the reload. The test expects it to still read 1000 while a fresh lookup
    // reads 2000, so a reload has to build new records rather than write into the ones already
    // handed out.
    const auto held = config_.find_connection_settings("Con1");
    host_.set("connectionSettings::Con1", entry({{"connectionTimeout", Value(ZuvoSrv::Timespan::from_seconds(2))}}));
    ASSERT_TRUE(config_.load_connection_settings(context_));
    EXPECT_EQ(held->connectionTimeout, 1000) << "a held record never changes";
    EXPECT_EQ(config_.find_connection_settings("Con1")->connectionTimeout, 2000);
}

TEST_F(ConfigurationLoadingTest, SecuritySettingsKeysAndCertificateText)
{
    // A few bytes stored as a binary member; client_certificate gives them back as the text
    // compared below.
    const unsigned char der[] = {0x30, 0x82, 0x01, 0xff, 0x00};
    host_.set("securitySettings::Sec1",
              entry({{"acceptAllServerCertificates", true},
                     {"authEnabled", true},
                     {"securityMode", 3},
                     {"policyMode", "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256"},
                     {"certificateTrust", "trusted"},
                     {"clientCertificate", Value(ZuvoSrv::Binary(der, sizeof der))},
                     {"useHmiServerCertificate", true},
                     {"useGlobalUaUser", true},
                     {"globalUser", "operator"},
                     {"globalPassword", "secret"}}));
    host_.set("securitySettings::Sec2", entry({}));
    ASSERT_TRUE(config_.load_security_settings(context_));

    const auto sec = config_.find_security_settings("Sec1");
    ASSERT_NE(sec, nullptr);
    EXPECT_TRUE(sec->acceptAllServerCertificates);
    EXPECT_TRUE(sec->authEnabled);
    EXPECT_EQ(sec->securityMode, 3);
    EXPECT_EQ(sec->policyMode, "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256");
    EXPECT_EQ(sec->certificateTrust, "trusted");
    EXPECT_EQ(sec->client_certificate(), "MIIB/wA=");
    // No private key member was set, so the key is empty until set_client_private_key is called
    // below.
    EXPECT_EQ(sec->client_private_key(), "");
    EXPECT_TRUE(sec->useHmiServerCertificate);
    EXPECT_TRUE(sec->useGlobalUaUser);
    EXPECT_EQ(sec->globalUser, "operator");
    EXPECT_EQ(sec->globalPassword, "secret");

    const auto plain = config_.find_security_settings("Sec2");
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->acceptAllServerCertificates);
    EXPECT_EQ(plain->securityMode, 0);
    EXPECT_EQ(plain->client_certificate(), "");
    EXPECT_EQ(plain->certificateTrust, "");

    sec->set_client_private_key("AAAA");
    EXPECT_EQ(sec->client_private_key(), "AAAA");
    // A copy with the private key set is not the same as the empty Sec2, but it is the same as the
    // record it was copied from.
    EXPECT_FALSE(SecuritySettings(*sec).same_as(*plain));
    EXPECT_TRUE(SecuritySettings(*sec).same_as(*sec));
}

TEST_F(ConfigurationLoadingTest, GetSettingsFindsTheNamedRecords)
{
    host_.set("namespaces::A", namespace_entry("opc.tcp://a:4840"));
    // B names a security entry, Missing, that the section does not hold.
    host_.set(
        "namespaces::B",
        entry(
            {{"endpoint", "opc.tcp://b:4840"}, {"advanced", "Adv1"}, {"connection", "Con1"}, {"security", "Missing"}}));
    host_.set("connectionSettings::Con1", entry({}));
    host_.set("advancedSettings::Adv1", entry({}));
    host_.set("securitySettings::Sec1", entry({}));
    ASSERT_TRUE(config_.load_namespaces(context_));
    ASSERT_TRUE(config_.load_connection_settings(context_));
    ASSERT_TRUE(config_.load_advanced_settings(context_));
    ASSERT_TRUE(config_.load_security_settings(context_));

    const NamespaceSettings a = config_.get_settings("A");
    EXPECT_NE(a.hmiNamespace, nullptr);
    EXPECT_NE(a.securitySettings, nullptr);
    EXPECT_NE(a.advancedSettings, nullptr);
    EXPECT_NE(a.connectionSettings, nullptr);

    const NamespaceSettings b = config_.get_settings("B");
    EXPECT_NE(b.hmiNamespace, nullptr);
    // A missing entry leaves only its own pointer null; the other settings are still found.
    EXPECT_EQ(b.securitySettings, nullptr);
    EXPECT_NE(b.advancedSettings, nullptr);
    EXPECT_NE(b.connectionSettings, nullptr);

    // A name with no namespace gives all four pointers null.
    const NamespaceSettings none = config_.get_settings("Nowhere");
    EXPECT_EQ(none.hmiNamespace, nullptr);
    EXPECT_EQ(none.securitySettings, nullptr);
    EXPECT_EQ(none.advancedSettings, nullptr);
    EXPECT_EQ(none.connectionSettings, nullptr);
    EXPECT_EQ(config_.find_namespace("Nowhere"), nullptr) << "lookups create nothing";
}

TEST(AdvancedSettingsTest, IgnoredNodes)
{
    AdvancedSettings adv;
    // The set holds 85 and -1. The cases show that numeric identifiers match in any namespace,
    // that 0xFFFFFFFF does not match -1, and that string matches are case-sensitive. The guid and
    // opaque ids here are not ignored, not even a guid whose data1 is 85.
    adv.ignoreIntegerNodes = {85, -1};
    adv.ignoreStringNodes = {"Motor"};
    UaGuid guid;
    guid.data1 = 85;
    const struct {
        const char* label;
        UaNodeId node;
        bool ignored;
    } cases[] = {
        {"numeric, namespace 0", UaNodeId(85), true},
        {"numeric, namespace 7", UaNodeId(85, 7), true},
        {"numeric not listed", UaNodeId(86), false},
        {"numeric that would wrap onto -1", UaNodeId(0xFFFFFFFFu), false},
        {"string", UaNodeId(UaString("Motor"), 2), true},
        {"string not listed", UaNodeId(UaString("motor"), 2), false},
        {"guid", UaNodeId(guid, 0), false},
        {"opaque", UaNodeId(UaByteString(), 0), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(adv.is_ignored_node(c.node), c.ignored) << c.label;
    }
}

} // namespace
} // namespace ZuvoOpcUa

// The notices that tell an extension how its configuration changed: one per entry added,
// changed, removed or renamed, in section order.
#include "hostprogram/common/ConfigChanges.h"
#include "hostprogram/common/ConfigStore.h"

#include <gtest/gtest.h>

namespace config_changes_test {

using namespace ZuvoSrv;

// Parses a document the way the host does. A failure is recorded as a test failure and yields an
// empty Value, so the diff still runs.
Value root_of(const char* json)
{
    std::string error;
    auto root = ConfigStore::from_json_text(json, error);
    EXPECT_TRUE(root) << error;
    return root ? std::move(*root) : Value();
}

// Turns each change into its describe() text, keeping the order config_changes returns, so each
// case compares the whole ordered list.
std::vector<std::string> described(const char* before, const char* after)
{
    std::vector<std::string> out;
    for (const auto& change : config_changes(root_of(before), root_of(after))) {
        out.push_back(describe(change));
    }
    return out;
}

TEST(ConfigChanges, OneNoticePerEntryInSectionOrder)
{
    // S1 and S2 have identical content, which lets the cases show how renames are paired among
    // equal entries.
    const char* base = R"({"namespaces": {"A": {"endpoint": "opc.tcp://a:4840", "connection": "C1"}},
                           "connectionSettings": {"C1": {"connectionTimeout": "PT5S"}},
                           "securitySettings": {"S1": {"securityMode": 1}, "S2": {"securityMode": 1}}})";
    // The cases show several rules. Reordering sections or entries alone gives no notices.
    // Sections are reported in the order namespaces, connectionSettings, securitySettings,
    // advancedSettings, whatever the file order. Within a section, added and changed entries come
    // in the new file's order, and removals come after them. A removed and an added entry of equal
    // content become a rename, paired in entry order. Reordering the members inside one entry
    // counts as a change.
    const struct {
        const char* label;
        const char* after;
        std::vector<std::string> expected;
    } cases[] = {
        {"the same content written otherwise",
         R"({"securitySettings": {"S1": {"securityMode": 1}, "S2": {"securityMode": 1}},
             "connectionSettings": {"C1": {"connectionTimeout": "PT5S"}},
             "namespaces": {"A": {"endpoint": "opc.tcp://a:4840", "connection": "C1"}}})",
         {}},
        {"added, changed and removed, sections in the host's order, entries in file order",
         R"({"advancedSettings": {"X": {}},
             "securitySettings": {"S2": {"securityMode": 3}},
             "namespaces": {"B": {"endpoint": "opc.tcp://b:4840"},
                            "A": {"endpoint": "opc.tcp://a:4841", "connection": "C1"}}})",
         {"added namespaces::B", "changed namespaces::A", "removed connectionSettings::C1",
          "changed securitySettings::S2", "removed securitySettings::S1", "added advancedSettings::X"}},
        {"a gone entry and a new one of the same content make a rename",
         R"({"namespaces": {"A": {"endpoint": "opc.tcp://a:4840", "connection": "C1"}},
             "connectionSettings": {"Fast": {"connectionTimeout": "PT5S"}},
             "securitySettings": {"S1": {"securityMode": 1}, "S2": {"securityMode": 1}}})",
         {"renamed connectionSettings::C1 to connectionSettings::Fast"}},
        {"renames pair in entry order; a new content is an addition",
         R"({"namespaces": {"A": {"endpoint": "opc.tcp://a:4840", "connection": "C1"}},
             "connectionSettings": {"C2": {"connectionTimeout": "PT6S"}},
             "securitySettings": {"T1": {"securityMode": 1}, "T2": {"securityMode": 1}}})",
         {"added connectionSettings::C2", "removed connectionSettings::C1",
          "renamed securitySettings::S1 to securitySettings::T1",
          "renamed securitySettings::S2 to securitySettings::T2"}},
        {"a member that changes order changes the entry",
         R"({"namespaces": {"A": {"connection": "C1", "endpoint": "opc.tcp://a:4840"}},
             "connectionSettings": {"C1": {"connectionTimeout": "PT5S"}},
             "securitySettings": {"S1": {"securityMode": 1}, "S2": {"securityMode": 1}}})",
         {"changed namespaces::A"}},
        {"everything gone",
         "{}",
         {"removed namespaces::A", "removed connectionSettings::C1", "removed securitySettings::S1",
          "removed securitySettings::S2"}},
    };
    // SCOPED_TRACE names the failing case, since every case shares the base document.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(described(base, c.after), c.expected);
    }
}

// Old and New have the same content, so together they make one rename. Gone has no counterpart, so
// it is reported as a removal after the rename.
TEST(ConfigChanges, EachKindKeepsItsPaths)
{
    auto changes = config_changes(root_of(R"({"advancedSettings": {"Old": {"a": 1}, "Gone": {}}})"),
                                  root_of(R"({"advancedSettings": {"New": {"a": 1}}})"));
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].kind, ConfigChange::Kind::Renamed);
    EXPECT_EQ(changes[0].path, "advancedSettings::Old");
    EXPECT_EQ(changes[0].newPath, "advancedSettings::New");
    EXPECT_EQ(changes[1].kind, ConfigChange::Kind::Removed);
    EXPECT_EQ(changes[1].path, "advancedSettings::Gone");
    // Only a rename fills newPath; the other kinds leave it empty.
    EXPECT_TRUE(changes[1].newPath.empty());
}

} // namespace config_changes_test

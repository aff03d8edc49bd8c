// The table of command kinds: which mapping reaches which handler, and that one group reaches
// each handler in command order.
#include "extension/core/CommandKinds.h"
#include "extension/core/ZuvoOpcUa.h"
#include "tests/extension/RecordingHost.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace command_kinds_test {

using ZuvoOpcUa::CommandKind;

// A single-word mapping must match exactly, except GetDefinitions, which also matches as a prefix
// ("GetDefinitionsOfAll"). The symbol forms match by their first word, with case counting, so
// "root::A" and "Guid::A::0c1e" are Other.
TEST(CommandKinds, MappingsMatchWholeWordsOrPrefixesCaseSensitively)
{
    const struct {
        std::string_view mapping;
        CommandKind kind;
    } cases[] = {
        {"Diagnostics", CommandKind::Diagnostics},
        {"DiagnosticsX", CommandKind::Other},
        {"diagnostics", CommandKind::Other},
        {"ListSymbols", CommandKind::ListSymbols},
        {"ListSymbols ", CommandKind::Other},
        {"GetDefinitions", CommandKind::GetDefinitions},
        {"GetDefinitionsOfAll", CommandKind::GetDefinitions},
        {"GetDefinition", CommandKind::Other},
        {"GetSchema", CommandKind::GetSchema},
        {"GetSchema::Root", CommandKind::Other},
        {"Numeric::A::2258", CommandKind::Symbol},
        {"GUID::A::0c1e", CommandKind::Symbol},
        {"ByteString::A::AAE=", CommandKind::Symbol},
        {"Root::A", CommandKind::Symbol},
        {"Rooted", CommandKind::Symbol}, // a prefix: the parse then rejects what follows
        {"String::A::Demo", CommandKind::Symbol},
        {"root::A", CommandKind::Other},
        {"Guid::A::0c1e", CommandKind::Other},
        {"", CommandKind::Other},
    };
    for (const auto& c : cases) {
        // The mapping is printed in quotes so that an empty mapping or a trailing space shows in
        // the failure.
        EXPECT_EQ(ZuvoOpcUa::command_kind(c.mapping), c.kind) << '"' << c.mapping << '"';
    }
}

// One group holds each command kind, plus an unknown mapping, and goes through a single
// handle_request call.
TEST(CommandKinds, OneGroupReachesEveryHandlerInOrder)
{
    ZuvoTest::RecordingHost host;
    ZuvoOpcUa::ZuvoOpcUa extension(&host);
    ASSERT_TRUE(extension.init(ZuvoSrv::Context("kinds")).ok());
    ZuvoSrv::CommandGroup group;
    for (const char* mapping :
         {"Diagnostics", "ListSymbols", "GetDefinitions", "GetSchema", "Root::Nowhere", "Unknown", "String::Nowhere"}) {
        auto& command = group.add();
        command.set_mapping(mapping);
        // GetSchema takes the root to describe from the write value; the two Nowhere symbols get a
        // path, so the symbol handler goes on until it looks up its namespace.
        if (std::string_view(mapping) == "GetSchema") {
            command.set_write_value(ZuvoSrv::Value("Root"));
        } else if (std::string_view(mapping).ends_with("Nowhere")) {
            command.set_path("Demo");
        }
    }
    extension.handle_request(ZuvoSrv::Context(), group);

    std::vector<const ZuvoSrv::Command*> commands;
    // The group's commands are taken in order, so commands[i] is the i-th mapping added.
    for (auto it = group.begin_vector(); it != group.end_vector(); ++it) {
        commands.push_back(&*it);
    }
    ASSERT_EQ(commands.size(), 7u);
    EXPECT_NE(commands[0]->read_value()->find("diag_namespaces"), nullptr);
    // No symbol-list pass has run on this fresh extension, so ListSymbols answers null.
    EXPECT_EQ(commands[1]->read_value()->type(), ZuvoSrv::ValueType::Null) << "the list before any pass";
    EXPECT_EQ(*commands[2]->read_value(), ZuvoSrv::Value(ZuvoSrv::ValueType::Map));
    EXPECT_EQ(commands[3]->extension_result(), 293u) << "GetSchema checks its path";
    // Both symbol commands (Root and String) fail for the unconfigured namespace, yet each is
    // stamped with a processing start and end.
    for (const std::size_t symbol : {4u, 6u}) {
        EXPECT_EQ(commands[symbol]->extension_result(), 1u) << "no connection for the namespace";
        EXPECT_TRUE(commands[symbol]->processed_start().has_value());
        EXPECT_TRUE(commands[symbol]->processed_end().has_value());
    }
    for (const std::size_t answered : {0u, 1u, 2u, 5u}) {
        EXPECT_EQ(commands[answered]->extension_result(), 0u) << commands[answered]->mapping();
    }
    // The unknown mapping gets result 0, no value and no processing time.
    EXPECT_FALSE(commands[5]->read_value()->isset()) << "an unknown mapping gets 0 and nothing else";
    EXPECT_FALSE(commands[5]->processed_start().has_value());
    EXPECT_EQ(extension.handle_shutdown(ZuvoSrv::Context()), ZuvoSrv::HMI_E_SUCCESS);
}

} // namespace command_kinds_test

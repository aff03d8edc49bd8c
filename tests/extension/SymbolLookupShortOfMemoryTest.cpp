// A group's symbol commands when memory runs short on the way: a command whose path lookup could
// not get its place fails alone, and the group's next commands look their paths up as usual.
#include "extension/commands/SymbolCommandExecutor.h"
#include "host/api/Context.h"
#include "host/api/Command.h"
#include "mapping/results/ResultCodes.h"
#include "tests/faults/AllocationFailures.h"

#include <gtest/gtest.h>

#include <new>
#include <thread>

namespace symbol_lookup_short_of_memory_test {

using ZuvoOpcUa::ExtensionResult;
using ZuvoOpcUa::SymbolCommandExecutor;

// The first command's lookup place cannot be made (the group's list of them has no room yet on a
// new thread); the second command's lookup then takes a place of its own, not one past the list.
TEST(SymbolLookupShortOfMemory, ACommandWhoseLookupCouldNotBeMadeLeavesTheNextOnesTheirs)
{
    // On a thread of its own: no list of lookups was kept on it from an earlier group.
    std::thread([] {
        ZuvoSrv::CommandGroup commands;
        for (const char* path : {"Demo::A", "Demo::B", "Demo::C"}) {
            ZuvoSrv::Command& command = commands.add();
            command.set_mapping("Root::Plant");
            command.set_path(path);
        }
        const ZuvoSrv::Context context;
        SymbolCommandExecutor executor;
        SymbolCommandExecutor::Group group(nullptr, context, commands.size());
        auto it = commands.begin_vector();
        {
            const ZuvoSrv::testing::AllocationFailures failures;
            EXPECT_THROW((void)executor.prepare_symbol_command(*it, it->mapping(), group), std::bad_alloc);
        }
        for (++it; it != commands.end_vector(); ++it) {
            // No connection set: each is answered, as no namespace of that name is configured.
            EXPECT_EQ(executor.prepare_symbol_command(*it, it->mapping(), group), ExtensionResult::NoConnection);
        }
        executor.finish_group(group);
    }).join();
}

} // namespace symbol_lookup_short_of_memory_test

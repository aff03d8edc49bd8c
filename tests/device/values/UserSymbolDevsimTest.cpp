// User symbols against zuvo-devsim over TCP: the device calls of a batch (one sum write, one
// sum read), the fallbacks of the sum requests (0x701, the count limit), whole and single
// failures, a link dropped in the middle of a batch, and the manager's own checks.
#include "device/oxa/KavOxaDll.h"
#include "device/oxa/TcpLink.h"
#include "device/symbols/provider/OxaSymbolProvider.h"
#include "device/symbols/requests/OxaConnection.h"
#include "device/values/UserSymbolManager.h"
#include "host/api/Command.h"
#include "tests/device/DevsimProcess.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace ZuvoOxa {
namespace user_symbol_devsim_test {

using ZuvoOxa::testing::DevsimProcess;
using ZuvoSrv::Command;
using ZuvoSrv::Value;

// Memory of group 0x4040: Counter INT 42 at 0, Speed REAL 1.5 at 4, Name STRING(20) "abc" at 8.
std::string description(const std::string& knobs = "")
{
    // The knobs text is spliced inside the knobs object, so callers pass bare members such as
    // "sumSupported": false or "failures": [...], and an empty string leaves the object empty.
    return R"({"name": "PLC1", "runtimePort": 851,
        "memory": [{"indexGroup": "0x4040", "indexOffset": 0, "bytes": "2a000000 0000c03f 61626300"}],
        "knobs": {)" +
           knobs + "}}";
}

// A TCP link to the device that notes every request (group, offset, lengths) and may run
// something before a given call.
class WatchedLink : public OxaLink {
public:
    explicit WatchedLink(uint16_t port) : inner_(std::make_shared<TcpLink>("127.0.0.1", port)) {}
    // The request is recorded and the action is picked under the lock, but both the action and the
    // device call run after the lock is released. An action may therefore call requests() or
    // before_call() on this link without blocking on the non-recursive mutex. A request is
    // recorded even when the device call then fails.
    OxaAnswer call(const OxaRequest& request, std::chrono::milliseconds timeout) override
    {
        std::function<void()> action;
        {
            std::lock_guard guard(mutex_);
            requests_.push_back(request);
            // The count is taken after the push, so the number is 1-based: before_call(2, ...)
            // fires just before the second call goes out. The default 0 never matches, because the
            // size is at least 1 here.
            if (requests_.size() == beforeCall_) {
                action = beforeAction_;
            }
        }
        if (action) {
            action();
        }
        return inner_->call(request, timeout);
    }
    std::vector<OxaRequest> requests() const
    {
        std::lock_guard guard(mutex_);
        return requests_;
    }
    void before_call(std::size_t number, std::function<void()> action)
    {
        std::lock_guard guard(mutex_);
        beforeCall_ = number;
        beforeAction_ = std::move(action);
    }

private:
    std::shared_ptr<TcpLink> inner_;
    mutable std::mutex mutex_;
    std::vector<OxaRequest> requests_;
    std::size_t beforeCall_ = 0;
    std::function<void()> beforeAction_;
};

class UserSymbolsOnDevice : public ::testing::Test {
protected:
    // Brings up devsim from description(knobs), opens a port over the watched link and points the
    // runtime at the device. It runs once per test, or once per case in the failures test, where
    // the definitions are added again each time.
    void start(const std::string& knobs = "")
    {
        ASSERT_TRUE(devsim_.start_with_json(description(knobs))) << devsim_.error();
        link_ = std::make_shared<WatchedLink>(devsim_.port());
        port_ = open_port(link_);
        runtime_ = provider_.get_runtime("PLC1", false);
        RuntimeSettings settings = runtime_->settings();
        // The target port 851 matches the runtimePort in the description.
        settings.target.netId = QirNetId{{127, 0, 0, 1, 1, 1}};
        settings.target.port = 851;
        runtime_->set_settings(settings);
        // Counter, Speed and Name sit at offsets 0, 4 and 8 of group 0x4040, as in the
        // description's memory; the lower-case int is accepted as well.
        ASSERT_TRUE(manager_.add(UnqualifiedOxaPath("Counter"), "int", 0x4040, 0));
        ASSERT_TRUE(manager_.add(UnqualifiedOxaPath("Speed"), "REAL", 0x4040, 4));
        ASSERT_TRUE(manager_.add(UnqualifiedOxaPath("Name"), "STRING(20)", 0x4040, 8));
    }
    void TearDown() override
    {
        // port_ is 0 when start never opened a port or a test closed the port itself, so it is
        // never closed twice.
        if (port_ > 0) {
            close_port(port_);
        }
    }

    // commands_ is a deque, so emplace_back leaves earlier Command references valid, along with
    // the addresses used as map keys in run().
    Command& command(const char* name, Value write = Value())
    {
        Command& c = commands_.emplace_back();
        c.set_write_value(std::move(write));
        names_.emplace_back(name);
        return c;
    }
    // Pairs each command with its name by index; the map key is the command's address.
    OxaError run()
    {
        UserSymbolManager::Commands map;
        for (std::size_t i = 0; i < commands_.size(); ++i) {
            map.emplace(&commands_[i], UnqualifiedOxaPath(names_[i]));
        }
        return manager_.process_commands(map, runtime_, port_);
    }
    // Formats extension_result in decimal, then the result text, then the read value. A success
    // with empty text and value 42 gives "0  | 42", with two spaces, and a failure with code 0x719
    // shows as 1817.
    std::string answer(const Command& c) const
    {
        return std::to_string(c.extension_result()) + " " + c.result_string() + " | " + c.read_value()->as_string();
    }

    DevsimProcess devsim_;
    std::shared_ptr<WatchedLink> link_;
    int32_t port_ = 0;
    OxaSymbolProvider provider_;
    RuntimeConfigPtr runtime_;
    UserSymbolManager manager_{&provider_};
    std::deque<Command> commands_;
    std::vector<std::string> names_;
};

TEST_F(UserSymbolsOnDevice, ReadAndWriteBatchCostsTwoDeviceCalls)
{
    start();
    Command& counter = command("Counter");
    Command& unknown = command("Missing");
    Command& speed = command("Speed", Value(2.5));
    Command& name = command("Name");
    EXPECT_FALSE(run().failed());

    // Missing has no definition, so it is answered without a device call. The sum write carries
    // only Speed (indexOffset 1, the sub-request count), and the sum read carries Counter, Speed
    // and Name (indexOffset 3).
    const std::vector<OxaRequest> requests = link_->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].indexGroup, IndexGroup::SumWrite);
    EXPECT_EQ(requests[0].indexOffset, 1u);
    EXPECT_EQ(requests[1].indexGroup, IndexGroup::SumRead);
    EXPECT_EQ(requests[1].indexOffset, 3u);

    EXPECT_EQ(answer(counter), "0  | 42");
    EXPECT_EQ(answer(speed), "0  | 2.5"); // written, then read back
    EXPECT_EQ(answer(name), "0  | abc");
    // The unknown symbol gets its own error and no value, while the batch as a whole still
    // succeeds.
    EXPECT_EQ(unknown.extension_result(), HMI_OXA_E_INVALID_SYMBOL);
    EXPECT_STREQ(unknown.result_string(), "User symbol 'Missing' is unknown.");
    EXPECT_FALSE(unknown.read_value()->isset());
}

TEST_F(UserSymbolsOnDevice, WriteValueThatDoesNotFitStillReads)
{
    start();
    // Thirty characters exceed STRING(20), so the write is refused before any device call. The
    // command still carries an error naming [__Manual.Name], together with the unchanged value
    // read back.
    Command& name = command("Name", Value(std::string(30, 'x')));
    EXPECT_FALSE(run().failed());
    EXPECT_NE(name.extension_result(), 0u);
    EXPECT_NE(std::string(name.result_string()).find("[__Manual.Name]"), std::string::npos) << name.result_string();
    EXPECT_EQ(name.read_value()->as_string(), "abc");
    ASSERT_EQ(link_->requests().size(), 1u); // nothing to write: the sum read alone
}

TEST_F(UserSymbolsOnDevice, WithoutSumSupportOneRequestPerSubRequest)
{
    start(R"("sumSupported": false)");
    command("Counter", Value(7));
    command("Speed");
    command("Name", Value("new"));
    EXPECT_FALSE(run().failed());
    const std::vector<OxaRequest> requests = link_->requests();
    // The refused sum write, the two writes alone, then the three reads alone (the runtime
    // now knows that sums are not supported).
    ASSERT_EQ(requests.size(), 6u);
    // Only the first request is a sum; every later one goes straight to the symbol's group 0x4040.
    EXPECT_EQ(requests[0].indexGroup, IndexGroup::SumWrite);
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].indexGroup, 0x4040u) << i;
    }
    EXPECT_EQ(answer(commands_[0]), "0  | 7");
    // Speed was only read, so it keeps the 1.5 from the description.
    EXPECT_EQ(answer(commands_[1]), "0  | 1.5");
    EXPECT_EQ(answer(commands_[2]), "0  | new");
}

TEST_F(UserSymbolsOnDevice, LargeBatchIsSplitInTwoHalves)
{
    // The device takes at most 251 sub-requests: halves of 250 and 251 pass, 500 + 1 would not.
    start(R"("maxSumCount": 251)");
    // Each Vi is a UDINT at offset 4·i of group 0x4050 written with 3·i, so V500 gets 1500; its
    // read-back value shows the write reached the device.
    for (int i = 0; i < 501; ++i) {
        const std::string name = "V" + std::to_string(i);
        ASSERT_TRUE(manager_.add(UnqualifiedOxaPath(name), "UDINT", 0x4050, 4 * i));
        command(name.c_str(), Value(i * 3));
    }
    EXPECT_FALSE(run().failed());
    const std::vector<OxaRequest> requests = link_->requests();
    ASSERT_EQ(requests.size(), 4u);
    // Writes and reads are split alike: 501 sub-requests become 250 and 251, and each half's
    // indexOffset is its sub-request count.
    EXPECT_EQ(requests[0].indexOffset, 250u);
    EXPECT_EQ(requests[1].indexOffset, 251u);
    EXPECT_EQ(requests[2].indexOffset, 250u);
    EXPECT_EQ(requests[3].indexOffset, 251u);
    for (int i = 0; i < 501; ++i) {
        ASSERT_EQ(answer(commands_[i]), "0  | " + std::to_string(i * 3)) << i;
    }
}

TEST_F(UserSymbolsOnDevice, WholeAndSingleFailuresReachTheirCommands)
{
    // Each case names the device failures to inject, the code process_commands must return, the
    // two answers in answer() form and the number of device calls.
    const struct {
        const char* name;
        const char* failures;
        uint32_t result;     // of process_commands
        const char* counter; // answers
        const char* speed;
        std::size_t calls;
    } cases[] = {
        {"whole sum read", R"({"indexGroup": "0xF080", "code": "0x719"})", 0x719,
         "1817 OXA read request failed for user symbol 'Counter'. | ",
         "1817 OXA read request failed for user symbol 'Speed'. | ", 2},
        {"whole sum write: nothing is read", R"({"indexGroup": "0xF081", "code": "0x719"})", 0x719,
         "1817 OXA read request failed for user symbol 'Counter'. | ",
         "1817 OXA write request failed for user symbol 'Speed'. | ", 1},
        {"one read", R"({"indexGroup": "0x4040", "indexOffset": 0, "code": "0x703"})", 0,
         "1795 OXA read request failed for user symbol 'Counter'. | ", "0  | 9.5", 2},
        {"one write: the value read back is kept",
         R"({"indexGroup": "0x4040", "indexOffset": 4, "code": "0x703", "times": 1})", 0, "0  | 42",
         "1795 OXA write request failed for user symbol 'Speed'. | 1.5", 2},
    };
    // Each case restarts devsim with its own failures and repeats start(), whose add calls replace
    // the earlier definitions. commands_ and names_ are cleared first, so run() sees only this
    // case's two commands.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        commands_.clear();
        names_.clear();
        start(std::string(R"("failures": [)") + c.failures + "]");
        Command& counter = command("Counter");
        Command& speed = command("Speed", Value(9.5));
        // A whole sum failure returns its code (0x719). A failing single sub-request leaves the
        // result at 0 and shows only in its command, for example 0x703 printed as 1795.
        EXPECT_EQ(run().code, c.result);
        EXPECT_EQ(answer(counter), c.counter);
        EXPECT_EQ(answer(speed), c.speed);
        EXPECT_EQ(link_->requests().size(), c.calls);
        // The port and devsim are closed here so the next case starts fresh; zeroing port_ keeps
        // TearDown from closing the port again.
        close_port(port_);
        port_ = 0;
        devsim_.stop();
    }
}

TEST_F(UserSymbolsOnDevice, ShortAnswerFailsOnlyTheCommandsItLacks)
{
    // The sum read's answer is cut after the two codes and 4 bytes of data: the first command
    // (in the batch's order, that of the command addresses) gets its value, the second's data
    // are missing.
    start(R"("sumAnswerLimit": 12)");
    Command& counter = command("Counter");
    Command& speed = command("Speed");
    EXPECT_FALSE(run().failed());
    // The batch follows the command addresses, so the test works out which of the two commands
    // went first instead of assuming the declaration order.
    const bool counterFirst = &counter < &speed;
    Command& first = counterFirst ? counter : speed;
    Command& second = counterFirst ? speed : counter;
    EXPECT_EQ(answer(first), counterFirst ? "0  | 42" : "0  | 1.5");
    EXPECT_NE(second.extension_result(), 0u);
    EXPECT_NE(std::string(second.result_string()).find(counterFirst ? "'Speed'" : "'Counter'"), std::string::npos)
        << second.result_string();
    EXPECT_FALSE(second.read_value()->isset());
}

TEST_F(UserSymbolsOnDevice, LinkDroppedMidBatchAnswersEveryCommand)
{
    start();
    // The sum write goes through; the device is gone before the sum read.
    link_->before_call(2, [this] { devsim_.kill(); });
    command("Counter");
    command("Speed", Value(3.5));
    command("Name");
    const OxaError result = run();
    EXPECT_TRUE(result.failed());
    // Every command ends with an error and no value, including Speed, whose write went through.
    for (const Command& c : commands_) {
        EXPECT_NE(c.extension_result(), 0u) << answer(c);
        EXPECT_FALSE(c.read_value()->isset()) << answer(c);
    }
    EXPECT_EQ(link_->requests().size(), 2u);
}

TEST(UserSymbolManager, Definitions)
{
    // A manager built without a provider; add, get, partition_mappings and remove are checked
    // without one.
    UserSymbolManager manager;
    const struct {
        const char* name;
        const char* type;
        int32_t group;
        bool ok;
    } cases[] = {
        {"A.B", "INT", 0x4040, false},
        {"", "INT", 0x4040, false},
        {"Counter", "", 0x4040, false},
        {"Counter", "ST_MOTOR", 0x4040, false}, // no base type
        {"Counter", "STRING(0)", 0x4040, false},
        {"Handle", "UDINT", 0xF003, false}, // the protocol's own services
        {"Sum", "UDINT", static_cast<int32_t>(0xF080), false},
        {"Negative", "UDINT", -1, false},
        {"Counter", "int", 0x4040, true},
        {"Counter", "LREAL", 0x4020, true}, // replaces the first
    };
    // Every case uses offset 8. Only the last two succeed, and both name Counter, so the second
    // replaces the first.
    for (const auto& c : cases) {
        EXPECT_EQ(manager.add(UnqualifiedOxaPath(c.name), c.type, c.group, 8), c.ok) << c.name << " " << c.type;
    }
    const UserSymbolDefinition counter = manager.get(UnqualifiedOxaPath("Counter"));
    EXPECT_EQ(counter.typeName, "LREAL");
    EXPECT_EQ(counter.indexGroup, 0x4020);
    // An unknown name yields a default definition with an empty name and group 0.
    const UserSymbolDefinition missing = manager.get(UnqualifiedOxaPath("Missing"));
    EXPECT_TRUE(missing.name.empty());
    EXPECT_EQ(missing.indexGroup, 0);
    EXPECT_TRUE(manager.contains(UnqualifiedOxaPath("Counter")));
    EXPECT_FALSE(manager.contains(UnqualifiedOxaPath("Counter.x")));

    // Keys 1 and 2 name Counter with and without the __Manual. prefix; both are found and stored
    // under the bare name, while __Manual.Other has no definition.
    std::map<int, UnqualifiedOxaPath> mappings{{1, UnqualifiedOxaPath("__Manual.Counter")},
                                               {2, UnqualifiedOxaPath("Counter")},
                                               {3, UnqualifiedOxaPath("__Manual.Other")}};
    const auto parts = manager.partition_mappings(mappings);
    ASSERT_EQ(parts.found.size(), 2u);
    EXPECT_EQ(parts.found.at(1).str(), "Counter");
    EXPECT_EQ(parts.unknown.at(3).str(), "__Manual.Other");

    // Counter was the only definition added, so removing it empties the manager.
    manager.remove(UnqualifiedOxaPath("Counter"));
    EXPECT_TRUE(manager.is_empty());
}

TEST(UserSymbolManager, WithoutProviderOrRuntime)
{
    // A default manager with no runtime answers every command with an error.
    UserSymbolManager manager;
    ASSERT_TRUE(manager.add(UnqualifiedOxaPath("Counter"), "INT", 0x4040, 0));
    Command c;
    // With a null runtime and port 0, the command gets the same INVALID_RUNTIME code as the
    // returned error.
    const OxaError result = manager.process_commands({{&c, UnqualifiedOxaPath("Counter")}}, nullptr, 0);
    EXPECT_EQ(result.code, HMI_OXA_E_INVALID_RUNTIME);
    EXPECT_EQ(c.extension_result(), HMI_OXA_E_INVALID_RUNTIME);
    Value root;
    // schema with a null runtime returns an empty result and leaves root unset.
    EXPECT_TRUE(manager.schema(nullptr, root)->empty());
    EXPECT_FALSE(root.isset());
}

TEST(UserSymbolManager, BatchIsCappedAt16MiB)
{
    // Sixteen strings of 1 MiB fill the cap; the seventeenth sends nothing and says why. (No
    // device answers on port 0: the others fail as a whole request.)
    UserSymbolManager manager;
    // A runtime made directly, with no provider or target settings, used with port 0.
    auto runtime = std::make_shared<RuntimeConfig>("PLC1");
    std::deque<Command> commands;
    UserSymbolManager::Commands batch;
    for (int i = 0; i < 17; ++i) {
        const std::string name = "S" + std::to_string(i);
        // Offsets i << 20 place each string 1048576 bytes after the previous one; 16 × 1048576 =
        // 16777216 bytes, the 16 MiB cap, so exactly one of the 17 is refused.
        ASSERT_TRUE(manager.add(UnqualifiedOxaPath(name), "STRING(1048575)", 0x4040, i << 20));
        batch.emplace(&commands.emplace_back(), UnqualifiedOxaPath(name));
    }
    EXPECT_TRUE(manager.process_commands(batch, runtime, 0).failed());
    // Every command fails and has no value, whether it was capped or failed with the rest.
    for (const auto& [c, name] : batch) {
        EXPECT_NE(c->extension_result(), 0u) << name.str();
        EXPECT_FALSE(c->read_value()->isset()) << name.str();
    }
    std::size_t capped = 0;
    for (const Command& c : commands) {
        if (c.extension_result() == HMI_OXA_E_OUT_OF_RANGE) {
            ++capped;
            EXPECT_NE(std::string(c.result_string()).find("16 MiB"), std::string::npos) << c.result_string();
        }
    }
    EXPECT_EQ(capped, 1u);
}

TEST(UserSymbolManager, SchemaWithoutDefinitionsLeavesTheRootAlone)
{
    OxaSymbolProvider provider;
    UserSymbolManager manager(&provider);
    // The root starts as 3, so any change made by schema would show.
    Value root(3);
    EXPECT_TRUE(manager.schema(provider.get_runtime("PLC1", false), root)->empty());
    EXPECT_EQ(root, Value(3));
}

TEST(UserSymbolManager, CopiesLockBothSides)
{
    UserSymbolManager a;
    UserSymbolManager b;
    ASSERT_TRUE(a.add(UnqualifiedOxaPath("A"), "INT", 0x4040, 0));
    ASSERT_TRUE(b.add(UnqualifiedOxaPath("B"), "INT", 0x4040, 2));
    // Self-assignment must neither lose the definitions nor block.
    a = a;
    EXPECT_TRUE(a.contains(UnqualifiedOxaPath("A")));
    // a = b racing b = a must not deadlock.
    std::thread one([&] {
        for (int i = 0; i < 2000; ++i) {
            a = b;
        }
    });
    std::thread two([&] {
        for (int i = 0; i < 2000; ++i) {
            b = a;
        }
    });
    one.join();
    two.join();
    // Whichever assignment ran last, the two managers end with the same definitions, so they agree
    // on A.
    EXPECT_EQ(a.contains(UnqualifiedOxaPath("A")), b.contains(UnqualifiedOxaPath("A")));
    // The copy constructor must give the same definitions as its source.
    const UserSymbolManager copy(a);
    EXPECT_EQ(copy.contains(UnqualifiedOxaPath("B")), a.contains(UnqualifiedOxaPath("B")));
}

TEST(UserSymbolManager, CopyFromReplacesTheDefinitions)
{
    UserSymbolManager a;
    UserSymbolManager b;
    ASSERT_TRUE(a.add(UnqualifiedOxaPath("A"), "INT", 0x4040, 0));
    ASSERT_TRUE(b.add(UnqualifiedOxaPath("B"), "dint", 0x4040, 2));
    // copy_from drops a's own A rather than merging.
    a.copy_from(b);
    EXPECT_FALSE(a.contains(UnqualifiedOxaPath("A")));
    ASSERT_TRUE(a.contains(UnqualifiedOxaPath("B")));
    EXPECT_EQ(a.get(UnqualifiedOxaPath("B")).indexOffset, 2);
    // The lower-case dint is stored normalised as DINT.
    EXPECT_EQ(a.get(UnqualifiedOxaPath("B")).typeName, "DINT");
    EXPECT_TRUE(b.contains(UnqualifiedOxaPath("B"))) << "the source keeps its definitions";
}

TEST(UserSymbolManager, TypeNamesAreNormalisedAsTheBaseTypes)
{
    // The malformed STRING(20 is included, so the two normalisations must also agree on bad input.
    for (const char* name : {"STRING(20)", "STRING (20)", "WSTRING(10)", "INT", "STRING(20"}) {
        EXPECT_EQ(UserSymbolManager::normalize_type_name(name), BaseTypeTable::normalize_name(name)) << name;
    }
    EXPECT_EQ(UserSymbolManager::normalize_type_name("STRING(20)"), "STRING");
}

} // namespace user_symbol_devsim_test
} // namespace ZuvoOxa

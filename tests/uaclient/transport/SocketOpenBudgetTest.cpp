// The process's budget of socket opens: places up to the budget, the turn of waiting opens (the
// server with the fewest places first, then the one that asked first), one server's share, a
// waiter that leaves the queue, opens that wait for a server's closing connections, and the places
// for a descriptor limit.
#include "uaclient/transport/SocketOpenBudget.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace socket_open_budget_test {

using UaStack::SocketOpenBudget;

// Asks for places and records, per name, how often each was granted.
struct Asker {
    SocketOpenBudget& budget;
    std::map<std::string, int> grants;
    std::map<std::string, SocketOpenBudget::Ticket> tickets;

    void ask(const std::string& name, const std::string& server)
    {
        tickets[name] = budget.acquire(server, [this, name] { ++grants[name]; });
    }
    [[nodiscard]] bool granted(const std::string& name) const
    {
        const auto it = grants.find(name);
        return it != grants.end() && it->second > 0;
    }
};

TEST(SocketOpenBudget, PlacesGoToTheServerWithFewestThenToTheFirstToAsk)
{
    SocketOpenBudget budget(4); // two places at most per server
    Asker asker{budget, {}, {}};
    asker.ask("a1", "a:1");
    asker.ask("a2", "a:1");
    asker.ask("a3", "a:1"); // beyond the server's share: waits although places are free
    asker.ask("b1", "b:1");
    asker.ask("b2", "b:1");
    asker.ask("a4", "a:1");
    asker.ask("c1", "c:1"); // asked last, but its server holds nothing
    EXPECT_TRUE(asker.granted("a1") && asker.granted("a2") && asker.granted("b1") && asker.granted("b2"));
    EXPECT_FALSE(asker.granted("a3") || asker.granted("a4") || asker.granted("c1"));
    EXPECT_EQ(budget.held(), 4u);
    EXPECT_EQ(budget.waiting(), 3u);

    budget.release(asker.tickets["b1"]);
    EXPECT_TRUE(asker.granted("c1")) << "the server that holds no place comes first";
    EXPECT_FALSE(asker.granted("a3"));
    budget.release(asker.tickets["a1"]);
    EXPECT_TRUE(asker.granted("a3")) << "then the first to ask";
    EXPECT_FALSE(asker.granted("a4")) << "its server holds its share again";

    // A waiter that leaves the queue is never granted; a second release or an unknown ticket is
    // ignored; every grant came once.
    budget.release(asker.tickets["a4"]);
    budget.release(asker.tickets["a4"]);
    budget.release(0);
    budget.release(asker.tickets["a1"]);
    EXPECT_FALSE(asker.granted("a4"));
    EXPECT_EQ(budget.held(), 4u); // a2, a3, b2, c1
    EXPECT_EQ(budget.waiting(), 0u);
    for (const auto& [name, count] : asker.grants) {
        EXPECT_EQ(count, 1) << name;
    }
}

// While kClosingPerServer connections to a server are closing, opens to it wait, however many
// places are free; opens to other servers do not. One that closes lets the first waiter go.
TEST(SocketOpenBudget, OpensToAServerWaitWhileItsClosingConnectionsAreAtTheirLimit)
{
    SocketOpenBudget budget(100);
    Asker asker{budget, {}, {}};
    std::vector<SocketOpenBudget::Ticket> closing;
    for (std::size_t i = 0; i + 1 < SocketOpenBudget::kClosingPerServer; ++i) {
        closing.push_back(budget.hold_closing("a:1"));
    }
    asker.ask("a1", "a:1");
    EXPECT_TRUE(asker.granted("a1")) << "below the limit";
    closing.push_back(budget.hold_closing("a:1"));
    EXPECT_TRUE(budget.waits_for_closing("a:1"));
    asker.ask("a2", "a:1");
    asker.ask("a3", "a:1");
    asker.ask("b1", "b:1");
    EXPECT_FALSE(asker.granted("a2") || asker.granted("a3"));
    EXPECT_TRUE(asker.granted("b1")) << "another server's opens go on";
    EXPECT_FALSE(budget.waits_for_closing("b:1"));

    budget.release(closing.back());
    budget.release(closing.back()); // once only
    EXPECT_TRUE(asker.granted("a2") && asker.granted("a3")) << "below the limit again";
    EXPECT_FALSE(budget.waits_for_closing("a:1"));
    EXPECT_EQ(budget.held(), 4u); // a closing connection holds no place
    for (const auto& [name, count] : asker.grants) {
        EXPECT_EQ(count, 1) << name;
    }
}

TEST(SocketOpenBudget, PlacesForADescriptorLimitLeaveAReserve)
{
    struct Case {
        std::uint64_t limit;
        std::size_t places;
    };
    const Case cases[] = {{1024, 768}, {256, 192}, {64, 48}, {20, 4}, {16, 8}, {1, 1}, {0, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(SocketOpenBudget::places_for_limit(c.limit), c.places) << c.limit;
    }
}

} // namespace socket_open_budget_test

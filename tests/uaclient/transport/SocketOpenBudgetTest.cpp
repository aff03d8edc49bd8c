// The process's budget of socket opens: places up to the budget, the turn of waiting opens (the
// server with the fewest places first, then the one that asked first), one server's share, the
// places kept for servers that hold none, a waiter that leaves the queue, a grant that throws,
// opens that wait for a server's closing connections, and the places for a descriptor limit.
#include "uaclient/transport/SocketOpenBudget.h"

#include <gtest/gtest.h>

#include <map>
#include <new>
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
    SocketOpenBudget budget(4, 0); // none kept: two places at most per server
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

// The places kept go only to opens whose server holds none, one each: servers that hold the shared
// places (each at most half of them) leave those places to a server that holds none, at once.
TEST(SocketOpenBudget, KeptPlacesGoOnlyToServersThatHoldNone)
{
    SocketOpenBudget budget(8, 2); // six shared, three at most per server
    Asker asker{budget, {}, {}};
    for (const std::string server : {"a", "b"}) {
        for (int i = 1; i <= 4; ++i) {
            asker.ask(server + std::to_string(i), server + ":1");
        }
    }
    asker.ask("c1", "c:1");
    asker.ask("c2", "c:1"); // its server holds a place now: not one of the kept ones
    asker.ask("d1", "d:1");
    asker.ask("e1", "e:1"); // every place taken
    EXPECT_TRUE(asker.granted("a3") && asker.granted("b3") && asker.granted("c1") && asker.granted("d1"));
    EXPECT_FALSE(asker.granted("a4") || asker.granted("b4") || asker.granted("c2") || asker.granted("e1"));
    EXPECT_EQ(budget.held(), 8u);

    budget.release(asker.tickets["d1"]);
    EXPECT_TRUE(asker.granted("e1")) << "a kept place goes to a server that holds none";
    budget.release(asker.tickets["a1"]);
    EXPECT_FALSE(asker.granted("a4") || asker.granted("b4") || asker.granted("c2"))
        << "beyond the shared places, no server that holds one";
    EXPECT_EQ(budget.held(), 7u);
    budget.release(asker.tickets["e1"]);
    budget.release(asker.tickets["b1"]); // now a shared place is free
    EXPECT_TRUE(asker.granted("c2")) << "the shared place goes to the server with the fewest";
    EXPECT_FALSE(asker.granted("a4") || asker.granted("b4"));

    const struct {
        std::size_t places;
        std::size_t kept;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {4, 1}, {8, 2}, {96, 24}, {768, 192}};
    for (const auto& c : cases) {
        EXPECT_EQ(SocketOpenBudget::kept_for_places(c.places), c.kept) << c.places;
    }
}

// A grant that throws (no memory to post its open's next step) gives its place back at once, to
// the next waiter, whether it ran inside acquire() or inside the release that freed the place;
// nothing escapes either call.
TEST(SocketOpenBudget, AGrantThatThrowsGivesItsPlaceBack)
{
    SocketOpenBudget budget(2, 0);
    Asker asker{budget, {}, {}};
    const auto throwing = [] { throw std::bad_alloc(); };
    SocketOpenBudget::Ticket thrown = 0;
    EXPECT_NO_THROW(thrown = budget.acquire("a:1", throwing));
    EXPECT_NE(thrown, 0u);
    EXPECT_EQ(budget.held(), 0u);
    asker.ask("b1", "b:1");
    asker.ask("c1", "c:1");
    EXPECT_NO_THROW(thrown = budget.acquire("d:1", throwing)); // waits
    asker.ask("e1", "e:1");
    EXPECT_EQ(budget.waiting(), 2u);
    EXPECT_NO_THROW(budget.release(asker.tickets["b1"]));
    EXPECT_TRUE(asker.granted("e1")) << "the place the throwing grant gave back";
    EXPECT_EQ(budget.held(), 2u);
    EXPECT_EQ(budget.waiting(), 0u);
    budget.release(thrown); // gone already: ignored
    EXPECT_EQ(budget.held(), 2u);
}

// While kClosingPerServer connections to a server are closing, opens to it wait, however many
// places are free; opens to other servers do not. One that closes lets the first waiter go.
TEST(SocketOpenBudget, OpensToAServerWaitWhileItsClosingConnectionsAreAtTheirLimit)
{
    SocketOpenBudget budget(100, SocketOpenBudget::kept_for_places(100));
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

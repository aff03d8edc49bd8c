// The process's budget of socket opens: places up to the budget, the turn of waiting opens (the
// server with the fewest places first, then the one that asked first), one server's share, the
// places kept for servers that hold none, a waiter that leaves the queue, a grant that throws,
// opens that wait for a server's closing connections, memory that runs out, and the places for
// a descriptor limit.
#include "uaclient/transport/SocketOpenBudget.h"

#include <gtest/gtest.h>

#include <map>
#include <memory_resource>
#include <new>
#include <stdexcept>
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

// One release that lets several waiters go runs each grant: one that throws gives its place back
// and stops none of the others.
TEST(SocketOpenBudget, AGrantThatThrowsStopsNoOtherGrant)
{
    SocketOpenBudget budget(100, SocketOpenBudget::kept_for_places(100));
    Asker asker{budget, {}, {}};
    std::vector<SocketOpenBudget::Ticket> closing;
    for (std::size_t i = 0; i < SocketOpenBudget::kClosingPerServer; ++i) {
        closing.push_back(budget.hold_closing("a:1"));
    }
    const SocketOpenBudget::Ticket thrown = budget.acquire("a:1", [] { throw std::runtime_error("no memory"); });
    asker.ask("a2", "a:1");
    asker.ask("a3", "a:1");
    EXPECT_EQ(budget.waiting(), 3u);
    EXPECT_NO_THROW(budget.release(closing.back())); // all three go
    EXPECT_TRUE(asker.granted("a2") && asker.granted("a3")) << "a grant that threw stopped the others";
    EXPECT_EQ(budget.held(), 2u) << "the place of the grant that threw did not go back";
    EXPECT_EQ(budget.waiting(), 0u);
    budget.release(thrown); // gone already: ignored
    EXPECT_EQ(budget.held(), 2u);
}

// Memory that runs out at a numbered allocation (1: the next one), or at every one.
class RunningOutMemory : public std::pmr::memory_resource {
public:
    void fail_at(int allocation) { countdown_ = allocation; }
    void fail_every(bool on) { every_ = on; }
    [[nodiscard]] int failures() const { return failures_; }

private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override
    {
        if (every_ || (countdown_ > 0 && --countdown_ == 0)) {
            ++failures_;
            throw std::bad_alloc();
        }
        return std::pmr::new_delete_resource()->allocate(bytes, alignment);
    }
    void do_deallocate(void* memory, std::size_t bytes, std::size_t alignment) override
    {
        std::pmr::new_delete_resource()->deallocate(memory, bytes, alignment);
    }
    [[nodiscard]] bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override
    {
        return this == &other;
    }

    int countdown_ = 0;
    bool every_ = false;
    int failures_ = 0;
};

// An ask (for a place, or for a closing connection) that runs out of memory at any of its
// allocations fails as a whole: no place is taken and no count is left to its server, which
// holds none and so still gets a kept place at once.
TEST(SocketOpenBudget, AnAskThatRunsOutOfMemoryLeavesTheBudgetAsItWas)
{
    const std::string server = std::string(48, 's') + ":1"; // a name long enough to be allocated
    for (const bool closing : {false, true}) {
        int failAt = 1;
        for (;; ++failAt) {
            SCOPED_TRACE((closing ? "closing connection, allocation " : "place, allocation ") + std::to_string(failAt));
            RunningOutMemory memory;
            SocketOpenBudget budget(2, 1, &memory); // one shared place, one kept
            Asker asker{budget, {}, {}};
            asker.ask("x1", "x:1"); // the shared place
            memory.fail_at(failAt);
            bool threw = false;
            try {
                if (closing) {
                    (void)budget.hold_closing(server);
                } else {
                    asker.ask("s1", server); // its server holds none: a kept place at once
                }
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            memory.fail_at(0);
            if (!threw) {
                EXPECT_EQ(memory.failures(), 0);
                EXPECT_EQ(budget.held(), closing ? 1u : 2u);
                break;
            }
            EXPECT_EQ(budget.held(), 1u) << "a place was taken";
            EXPECT_EQ(budget.waiting(), 0u);
            EXPECT_FALSE(asker.granted("s1"));
            EXPECT_FALSE(budget.waits_for_closing(server));
            asker.ask("s2", server);
            EXPECT_TRUE(asker.granted("s2")) << "the server was left a count: it no longer gets a kept place";
            budget.release(asker.tickets["s2"]);
            budget.release(asker.tickets["x1"]);
            EXPECT_EQ(budget.held(), 0u);
            EXPECT_EQ(budget.waiting(), 0u);
        }
        EXPECT_GT(failAt, 2) << "the ask made fewer allocations than expected";
    }
}

// A release allocates nothing: with no memory at all it gives the place back and hands it on
// (and the closing connection's end lets its server's opens go), and nothing escapes.
TEST(SocketOpenBudget, AReleaseHandsThePlaceOnWithoutMemory)
{
    RunningOutMemory memory;
    SocketOpenBudget budget(1, 0, &memory);
    Asker asker{budget, {}, {}};
    asker.ask("a1", "a:1");
    asker.ask("b1", "b:1");
    const SocketOpenBudget::Ticket closing = budget.hold_closing("c:1");
    const SocketOpenBudget::Ticket closing2 = budget.hold_closing("c:1");
    asker.ask("c1", "c:1");
    EXPECT_EQ(budget.waiting(), 2u);
    memory.fail_every(true);
    EXPECT_NO_THROW(budget.release(asker.tickets["a1"]));
    EXPECT_TRUE(asker.granted("b1")) << "the freed place did not go to the waiter";
    EXPECT_NO_THROW(budget.release(closing));
    EXPECT_NO_THROW(budget.release(asker.tickets["b1"]));
    EXPECT_TRUE(asker.granted("c1"));
    EXPECT_NO_THROW(budget.release(asker.tickets["c1"]));
    EXPECT_NO_THROW(budget.release(closing2));
    memory.fail_every(false);
    EXPECT_EQ(budget.held(), 0u);
    EXPECT_EQ(budget.waiting(), 0u);
    EXPECT_EQ(memory.failures(), 0) << "a release allocated";
    asker.ask("c2", "c:1"); // its server's entries went with its last ticket
    EXPECT_TRUE(asker.granted("c2"));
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

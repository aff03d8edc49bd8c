// The host's notice worker: a notice still queued for an entry takes in a newer one for the same
// entry, in its place, so that only the entry's last state is told; a group waits for the
// notices posted before it and not for later ones.
#include "hostprogram/program/NoticeWorker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace notice_worker_test {

using namespace ZuvoSrv;
using namespace std::chrono_literals;
using Kind = ConfigChange::Kind;

// Records what is delivered; the delivery of `heldPath` waits until release().
class Deliveries {
public:
    explicit Deliveries(std::string heldPath) : heldPath_(std::move(heldPath)) {}

    void deliver(const ConfigChange& change)
    {
        std::unique_lock lock(mutex_);
        if (change.path == heldPath_) {
            holding_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
            holding_ = false;
        }
        told_.push_back(describe(change));
        changed_.notify_all();
    }
    // Waits until the held delivery has begun (false after 30 s).
    bool wait_holding()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [this] { return holding_; });
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::vector<std::string> told() const
    {
        std::lock_guard lock(mutex_);
        return told_;
    }

private:
    const std::string heldPath_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    bool released_ = false;
    std::vector<std::string> told_;
};

ConfigChange changed(const char* path) { return {Kind::Changed, path, {}}; }
ConfigChange added(const char* path) { return {Kind::Added, path, {}}; }
ConfigChange removed(const char* path) { return {Kind::Removed, path, {}}; }
ConfigChange renamed(const char* from, const char* to) { return {Kind::Renamed, from, to}; }

TEST(NoticeWorker, AQueuedNoticeTakesInTheNewerOnesOfItsEntry)
{
    const struct {
        const char* label;
        std::vector<ConfigChange> posted; // while the first notice is being delivered
        std::vector<std::string> told;    // after it
    } cases[] = {
        {"changes of an entry are told once, in the place of the first",
         {changed("namespaces::A"), changed("namespaces::B"), changed("namespaces::A"), added("namespaces::A")},
         {"changed namespaces::A", "changed namespaces::B"}},
        {"a removal replaces a queued change",
         {changed("namespaces::A"), changed("securitySettings::S"), removed("namespaces::A")},
         {"removed namespaces::A", "changed securitySettings::S"}},
        {"an entry removed and added again is told of both, removal first",
         {removed("namespaces::A"), changed("namespaces::B"), added("namespaces::A"), changed("namespaces::A")},
         {"removed namespaces::A", "changed namespaces::A", "changed namespaces::B"}},
        {"removed, added and removed again: the removal",
         {removed("namespaces::A"), added("namespaces::A"), removed("namespaces::A")},
         {"removed namespaces::A"}},
        {"a rename alone stays a rename",
         {renamed("connectionSettings::C1", "connectionSettings::C2"), changed("namespaces::A")},
         {"renamed connectionSettings::C1 to connectionSettings::C2", "changed namespaces::A"}},
        {"a rename whose new entry changes again: the old one's removal and the new one's change",
         {renamed("namespaces::A", "namespaces::B"), changed("namespaces::X"), changed("namespaces::B")},
         {"removed namespaces::A", "changed namespaces::B", "changed namespaces::X"}},
        {"a rename of an entry whose change is queued: merged into it, the new entry queued after",
         {changed("namespaces::A"), changed("namespaces::X"), renamed("namespaces::A", "namespaces::B")},
         {"removed namespaces::A", "changed namespaces::X", "changed namespaces::B"}},
        {"renames to and fro between two entries stay one place per entry",
         {renamed("namespaces::A", "namespaces::B"), renamed("namespaces::B", "namespaces::A"),
          renamed("namespaces::A", "namespaces::B")},
         {"removed namespaces::A", "removed namespaces::B", "changed namespaces::B"}},
        {"the notices of written members are told as they came",
         {changed("securitySettings::S::clientCertificate"), changed("securitySettings::S::clientCertificate")},
         {"changed securitySettings::S::clientCertificate", "changed securitySettings::S::clientCertificate"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Deliveries deliveries("namespaces::Held");
        {
            NoticeWorker worker([&](const Context&, const ConfigChange& change) { deliveries.deliver(change); });
            worker.post(Context(), changed("namespaces::Held"));
            ASSERT_TRUE(deliveries.wait_holding());
            for (const ConfigChange& change : c.posted) {
                worker.post(Context(), change);
            }
            // The held notice's entry changes again meanwhile: told again, as the notice being
            // delivered may have read the entry before.
            worker.post(Context(), changed("namespaces::Held"));
            const std::uint64_t ticket = worker.ticket();
            deliveries.release();
            worker.wait_delivered(ticket);
        }
        std::vector<std::string> expected{"changed namespaces::Held", "changed namespaces::Held"};
        expected.insert(expected.begin() + 1, c.told.begin(), c.told.end());
        EXPECT_EQ(deliveries.told(), expected);
    }
}

// A group waits for the notices posted before it, in their latest form, and not for those that
// came after it: a notice held up after it holds up no group.
TEST(NoticeWorker, AGroupWaitsOnlyForTheNoticesPostedBeforeIt)
{
    Deliveries deliveries("namespaces::Late");
    NoticeWorker worker([&](const Context&, const ConfigChange& change) { deliveries.deliver(change); });
    worker.post(Context(), changed("namespaces::A"));
    worker.post(Context(), changed("namespaces::B"));
    const std::uint64_t groupTicket = worker.ticket();
    worker.post(Context(), changed("namespaces::Late"));
    worker.post(Context(), removed("namespaces::B")); // merged into B's notice, before the group's
    worker.post(Context(), changed("namespaces::C"));

    auto group = std::async(std::launch::async, [&] { worker.wait_delivered(groupTicket); });
    EXPECT_EQ(group.wait_for(30s), std::future_status::ready) << "the group waits for a notice posted after it";
    EXPECT_TRUE(deliveries.wait_holding());
    const std::vector<std::string> beforeLate = deliveries.told();
    EXPECT_EQ(beforeLate, (std::vector<std::string>{"changed namespaces::A", "removed namespaces::B"}));

    // A group that came after the held notice waits for it.
    auto later = std::async(std::launch::async, [&] { worker.wait_delivered(worker.ticket()); });
    EXPECT_EQ(later.wait_for(100ms), std::future_status::timeout);
    deliveries.release();
    EXPECT_EQ(later.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(deliveries.told().back(), "changed namespaces::C");

    // Closing ends a wait at once.
    worker.close();
    worker.wait_delivered(worker.ticket() + 1);
}

} // namespace notice_worker_test

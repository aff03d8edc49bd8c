// The process's budget of socket opens.
#include "uaclient/transport/SocketOpenBudget.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

#include <sys/resource.h>

namespace UaStack {

SocketOpenBudget& SocketOpenBudget::process()
{
    // Made once and never destroyed: a loop thread may still end an open while the process exits.
    alignas(SocketOpenBudget) static unsigned char storage[sizeof(SocketOpenBudget)];
    static SocketOpenBudget* const instance = new (storage) SocketOpenBudget(0, 0, true);
    return *instance;
}

std::size_t SocketOpenBudget::places_for_limit(std::uint64_t descriptorLimit)
{
    const std::uint64_t reserve = std::max<std::uint64_t>(descriptorLimit / 4, 16);
    const std::uint64_t places =
        descriptorLimit > reserve ? descriptorLimit - reserve : std::max<std::uint64_t>(descriptorLimit / 2, 1);
    return static_cast<std::size_t>(std::min<std::uint64_t>(places, std::numeric_limits<std::size_t>::max() / 2));
}

std::size_t SocketOpenBudget::kept_for_places(std::size_t places)
{
    return places < 2 ? 0 : std::max<std::size_t>(places / 4, 1);
}

SocketOpenBudget::SocketOpenBudget(std::size_t places, std::size_t kept)
    : SocketOpenBudget(std::max<std::size_t>(places, 1), std::min(kept, std::max<std::size_t>(places, 1) - 1), false)
{
}

SocketOpenBudget::SocketOpenBudget(std::size_t places, std::size_t kept, bool followsDescriptorLimit)
    : fixedPlaces_(places), fixedKept_(kept), followsDescriptorLimit_(followsDescriptorLimit)
{
}

std::size_t SocketOpenBudget::places_now() const
{
    if (!followsDescriptorLimit_) {
        return fixedPlaces_;
    }
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return places_for_limit(std::numeric_limits<std::uint32_t>::max());
    }
    return places_for_limit(static_cast<std::uint64_t>(limit.rlim_cur));
}

void SocketOpenBudget::grant_waiting(std::deque<Grant>& toRun)
{
    const std::size_t places = places_now();
    const std::size_t shared = places - (followsDescriptorLimit_ ? kept_for_places(places) : fixedKept_);
    const std::size_t perServer = std::max<std::size_t>(shared / 2, 1);
    while (holding_.size() < places && !queue_.empty()) {
        // The waiter whose server holds the fewest places (below its share), the first among them;
        // once the shared places are taken, only one whose server holds none.
        auto chosen = queue_.end();
        std::size_t chosenHeld = holding_.size() < shared ? perServer : 1;
        for (auto it = queue_.begin(); it != queue_.end() && chosenHeld > 0; ++it) {
            if (is_closing_full(it->server)) {
                continue; // until one of its server's closing connections has closed
            }
            const auto held = heldByServer_.find(it->server);
            const std::size_t count = held == heldByServer_.end() ? 0 : held->second;
            if (count < chosenHeld) {
                chosen = it;
                chosenHeld = count;
            }
        }
        if (chosen == queue_.end()) {
            return; // every waiting server holds its share
        }
        holding_.emplace(chosen->ticket, chosen->server);
        ++heldByServer_[chosen->server];
        toRun.push_back(Grant{chosen->ticket, std::move(chosen->granted)});
        queue_.erase(chosen);
    }
}

void SocketOpenBudget::run_grants(std::deque<Grant>& grants) noexcept
{
    for (Grant& grant : grants) {
        try {
            grant.granted();
        } catch (...) {
            // Its open never learnt of the place (no memory to post its next step): the place goes
            // back, and the open ends at its deadline or close as one that still waits.
            try {
                release(grant.ticket);
            } catch (...) {
                // No memory to hand the place on: the next release hands it on.
            }
        }
    }
}

bool SocketOpenBudget::take_ticket(std::unordered_map<Ticket, std::string>& tickets,
                                   std::unordered_map<std::string, std::size_t>& byServer, Ticket ticket)
{
    const auto taken = tickets.find(ticket);
    if (taken == tickets.end()) {
        return false;
    }
    if (const auto server = byServer.find(taken->second); server != byServer.end() && --server->second == 0) {
        byServer.erase(server);
    }
    tickets.erase(taken);
    return true;
}

bool SocketOpenBudget::is_closing_full(const std::string& server) const
{
    const auto closing = closingByServer_.find(server);
    return closing != closingByServer_.end() && closing->second >= kClosingPerServer;
}

bool SocketOpenBudget::waits_for_closing(const std::string& server) const
{
    std::lock_guard lock(mutex_);
    return is_closing_full(server);
}

SocketOpenBudget::Ticket SocketOpenBudget::hold_closing(const std::string& server)
{
    std::lock_guard lock(mutex_);
    const Ticket ticket = nextTicket_++;
    closing_.emplace(ticket, server);
    ++closingByServer_[server];
    return ticket;
}

SocketOpenBudget::Ticket SocketOpenBudget::acquire(const std::string& server, std::function<void()> granted)
{
    std::deque<Grant> toRun;
    Ticket ticket = 0;
    {
        std::lock_guard lock(mutex_);
        ticket = nextTicket_++;
        queue_.push_back(Waiter{ticket, server, std::move(granted)});
        grant_waiting(toRun);
    }
    run_grants(toRun);
    return ticket;
}

void SocketOpenBudget::release(Ticket ticket)
{
    std::deque<Grant> toRun;
    std::function<void()> dropped; // destroyed after the lock is let go
    {
        std::lock_guard lock(mutex_);
        if (take_ticket(closing_, closingByServer_, ticket) || take_ticket(holding_, heldByServer_, ticket)) {
            grant_waiting(toRun);
        } else {
            const auto waiter =
                std::find_if(queue_.begin(), queue_.end(), [ticket](const Waiter& w) { return w.ticket == ticket; });
            if (waiter != queue_.end()) {
                dropped = std::move(waiter->granted);
                queue_.erase(waiter);
            }
        }
    }
    run_grants(toRun);
}

std::size_t SocketOpenBudget::held() const
{
    std::lock_guard lock(mutex_);
    return holding_.size();
}

std::size_t SocketOpenBudget::waiting() const
{
    std::lock_guard lock(mutex_);
    return queue_.size();
}

} // namespace UaStack

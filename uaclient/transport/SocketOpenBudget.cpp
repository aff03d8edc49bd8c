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
    static SocketOpenBudget* const instance =
        new (storage) SocketOpenBudget(0, 0, true, std::pmr::new_delete_resource());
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

SocketOpenBudget::SocketOpenBudget(std::size_t places, std::size_t kept, std::pmr::memory_resource* memory)
    : SocketOpenBudget(std::max<std::size_t>(places, 1), std::min(kept, std::max<std::size_t>(places, 1) - 1), false,
                       memory)
{
}

SocketOpenBudget::SocketOpenBudget(std::size_t places, std::size_t kept, bool followsDescriptorLimit,
                                   std::pmr::memory_resource* memory)
    : fixedPlaces_(places), fixedKept_(kept), followsDescriptorLimit_(followsDescriptorLimit), memory_(memory),
      servers_(memory), tickets_(memory), queue_(memory)
{
}

std::size_t SocketOpenBudget::places_now() const noexcept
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

void SocketOpenBudget::grant_waiting(Waiters& toRun) noexcept
{
    const std::size_t places = places_now();
    const std::size_t shared = places - (followsDescriptorLimit_ ? kept_for_places(places) : fixedKept_);
    const std::size_t perServer = std::max<std::size_t>(shared / 2, 1);
    while (held_ < places && !queue_.empty()) {
        // The waiter whose server holds the fewest places (below its share), the first among them;
        // once the shared places are taken, only one whose server holds none.
        auto chosen = queue_.end();
        std::size_t chosenHeld = held_ < shared ? perServer : 1;
        for (auto it = queue_.begin(); it != queue_.end() && chosenHeld > 0; ++it) {
            if (is_closing_full(it->server->second)) {
                continue; // until one of its server's closing connections has closed
            }
            if (it->server->second.held < chosenHeld) {
                chosen = it;
                chosenHeld = it->server->second.held;
            }
        }
        if (chosen == queue_.end()) {
            return; // every waiting server holds its share
        }
        // Made when it was asked for: the place is taken without an allocation.
        ++chosen->server->second.held;
        ++held_;
        if (const auto entry = tickets_.find(chosen->ticket); entry != tickets_.end()) {
            entry->second.kind = Kind::Holding;
        }
        toRun.splice(toRun.end(), queue_, chosen);
    }
}

void SocketOpenBudget::run_grants(Waiters& grants) noexcept
{
    for (Waiter& grant : grants) {
        try {
            grant.granted();
        } catch (...) {
            // Its open never learnt of the place (no memory to post its next step): the place goes
            // back, and the open ends at its deadline or close as one that still waits. The next
            // grants run all the same.
            release(grant.ticket);
        }
    }
}

bool SocketOpenBudget::is_closing_full(const Server& server) noexcept { return server.closing >= kClosingPerServer; }

bool SocketOpenBudget::waits_for_closing(const std::string& server) const
{
    std::lock_guard lock(mutex_);
    const auto found = servers_.find(std::string_view(server));
    return found != servers_.end() && is_closing_full(found->second);
}

SocketOpenBudget::Tickets::iterator SocketOpenBudget::make_ticket(const std::string& server, Kind kind)
{
    // The ticket's entry first, then its server's (made when it has none): a failure of the second
    // takes the first back, so that a failure leaves nothing behind.
    const Ticket ticket = nextTicket_++;
    const auto entry = tickets_.emplace(ticket, Entry{}).first;
    try {
        auto found = servers_.find(std::string_view(server));
        if (found == servers_.end()) {
            found = servers_.emplace(std::pmr::string(server, memory_), Server{}).first;
        }
        entry->second.server = found;
    } catch (...) {
        tickets_.erase(entry);
        throw;
    }
    entry->second.kind = kind;
    ++entry->second.server->second.tickets;
    return entry;
}

SocketOpenBudget::Ticket SocketOpenBudget::hold_closing(const std::string& server)
{
    std::lock_guard lock(mutex_);
    const auto entry = make_ticket(server, Kind::Closing);
    ++entry->second.server->second.closing;
    return entry->first;
}

SocketOpenBudget::Ticket SocketOpenBudget::acquire(const std::string& server, std::function<void()> granted)
{
    // The room in the queue is made before the place can be given (outside the lock).
    Waiters room(memory_);
    room.push_back(Waiter{0, {}, std::move(granted)});
    Waiters toRun(memory_);
    Ticket ticket = 0;
    {
        std::lock_guard lock(mutex_);
        const auto entry = make_ticket(server, Kind::Waiting);
        ticket = entry->first;
        room.front().ticket = ticket;
        room.front().server = entry->second.server;
        entry->second.waiter = room.begin();
        queue_.splice(queue_.end(), room);
        grant_waiting(toRun);
    }
    run_grants(toRun);
    return ticket;
}

void SocketOpenBudget::release(Ticket ticket) noexcept
{
    Waiters toRun(memory_);
    Waiters dropped(memory_); // its grant is destroyed after the lock is let go
    {
        std::lock_guard lock(mutex_);
        const auto entry = tickets_.find(ticket);
        if (entry == tickets_.end()) {
            return;
        }
        const Servers::iterator server = entry->second.server;
        const Kind kind = entry->second.kind;
        if (kind == Kind::Waiting) {
            dropped.splice(dropped.end(), queue_, entry->second.waiter);
        } else if (kind == Kind::Holding) {
            --server->second.held;
            --held_;
        } else {
            --server->second.closing;
        }
        tickets_.erase(entry);
        if (--server->second.tickets == 0) {
            servers_.erase(server);
        }
        if (kind != Kind::Waiting) {
            grant_waiting(toRun);
        }
    }
    run_grants(toRun);
}

std::size_t SocketOpenBudget::held() const
{
    std::lock_guard lock(mutex_);
    return held_;
}

std::size_t SocketOpenBudget::waiting() const
{
    std::lock_guard lock(mutex_);
    return queue_.size();
}

} // namespace UaStack

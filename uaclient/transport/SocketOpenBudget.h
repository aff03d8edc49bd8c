// The process's budget of socket opens: how many sockets may be opening at once (connect and
// Hello/Acknowledge), so that opens waiting on servers that never answer cannot take every
// descriptor the process may have, and an open to a server that answers gets its turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory_resource>
#include <mutex>
#include <string>
#include <unordered_map>

namespace UaStack {

// An open asks for a place before it makes its socket and gives it back when the open has ended
// (the server's Acknowledge, a failure, a close). The places are the process's descriptor limit
// (RLIMIT_NOFILE, read at every request) less a reserve for everything else that needs a
// descriptor: the sockets of the sessions that are open, the configuration file, the log, the
// host. When every place is taken, opens wait in a queue without a thread: a freed place goes to
// the waiting open whose server holds the fewest places, the one that asked first among those.
// Servers are told apart by the address and port an open connects to (the caller resolves the
// host first), so that one server named in two ways is one server.
// A quarter of the places is kept for opens to servers that hold none (each such server takes at
// most one of them); the other places are shared, and one server holds at most half of them. So
// servers that never answer, however many opens they have and whichever of them hold the shared
// places, leave a place at once for a server that holds none, unless as many of them as there are
// kept places hold one each.
// A connection kept open only to end what is under way on it (a session's close awaiting its
// answer) still counts against the server's own limit of connections: while kClosingPerServer
// such connections to a server are open, opens to that server wait for one of them to close, so
// that quick reconnects (saves in a row, over a slow link) cannot fill the server with them.
// What a ticket needs (its turn in the queue, its server's count) is made when it is asked for,
// before it can be given a place: a grant, a release and a turn that moves allocate nothing, so
// that no place is kept and no count is left behind when memory runs out.
class SocketOpenBudget {
public:
    using Ticket = std::uint64_t;
    static constexpr std::size_t kClosingPerServer = 2;

    // The budget of the process, sized by its descriptor limit.
    [[nodiscard]] static SocketOpenBudget& process();
    // The places for a descriptor limit: the limit less a quarter of it (at least 16), at least 1.
    [[nodiscard]] static std::size_t places_for_limit(std::uint64_t descriptorLimit);
    // Of `places`, those kept for opens to servers that hold none: a quarter, at least 1 of 2 or more.
    [[nodiscard]] static std::size_t kept_for_places(std::size_t places);

    // A budget of a fixed number of places, `kept` of them kept for servers that hold none (less
    // than `places`), for tests (its memory from `memory`); process() follows the descriptor limit.
    SocketOpenBudget(std::size_t places, std::size_t kept,
                     std::pmr::memory_resource* memory = std::pmr::new_delete_resource());
    SocketOpenBudget(const SocketOpenBudget&) = delete;
    SocketOpenBudget& operator=(const SocketOpenBudget&) = delete;

    // Asks for a place for an open to `server` (the address and port it connects to). `granted`
    // runs once when the place is given, inside this call when one is free, else on the thread of
    // the release that frees it; never after release(ticket) has returned for a ticket still
    // waiting. It must not block (post the open's next step). When it throws, the place goes back
    // at once (the open then ends at its deadline or close, as one still waiting), and the other
    // grants run all the same; nothing escapes. The ticket is never 0. Without memory for the
    // ticket it throws std::bad_alloc and the budget is as it was (no place taken, nothing queued).
    [[nodiscard]] Ticket acquire(const std::string& server, std::function<void()> granted);
    // Counts a connection to `server` that stays open only while what is under way on it ends;
    // release(ticket) once it is closed. Never waits; std::bad_alloc as acquire().
    [[nodiscard]] Ticket hold_closing(const std::string& server);
    // Gives the ticket's place (or closing connection) back, or takes it out of the queue when
    // it still waits (its `granted` never runs then). Any thread; a ticket unknown or already
    // released is ignored. Allocates nothing and never throws.
    void release(Ticket ticket) noexcept;
    // Whether opens to `server` wait for its closing connections now.
    [[nodiscard]] bool waits_for_closing(const std::string& server) const;

    // For tests and logs: places held and opens waiting now.
    [[nodiscard]] std::size_t held() const;
    [[nodiscard]] std::size_t waiting() const;

private:
    // A server's counts; its entry lives while a ticket names it.
    struct Server {
        std::size_t held = 0;    // places
        std::size_t closing = 0; // closing connections
        std::size_t tickets = 0; // tickets of any kind
    };
    using Servers = std::pmr::map<std::pmr::string, Server, std::less<>>;
    // An open that waits for a place, or holds one: its node moves from the queue to the grants
    // to run (splice: no allocation).
    struct Waiter {
        Ticket ticket = 0;
        Servers::iterator server;
        std::function<void()> granted;
    };
    using Waiters = std::pmr::list<Waiter>;
    enum class Kind { Waiting, Holding, Closing };
    struct Entry {
        Servers::iterator server;
        Kind kind = Kind::Waiting;
        Waiters::iterator waiter; // its node in queue_ while it waits
    };
    SocketOpenBudget(std::size_t places, std::size_t kept, bool followsDescriptorLimit,
                     std::pmr::memory_resource* memory);
    // The places now (the descriptor limit may have changed); under mutex_.
    std::size_t places_now() const noexcept;
    // Makes a ticket of `kind` for `server` with its entries (under mutex_): what it needs, or
    // std::bad_alloc and nothing changed.
    using Tickets = std::pmr::unordered_map<Ticket, Entry>;
    Tickets::iterator make_ticket(const std::string& server, Kind kind);
    // Moves waiters into freed places: their nodes into `toRun`, to run after the lock is let go.
    void grant_waiting(Waiters& toRun) noexcept;
    // Runs the grants (without the lock); a grant that throws gives its place back, and the
    // others run all the same.
    void run_grants(Waiters& grants) noexcept;
    // Under mutex_.
    static bool is_closing_full(const Server& server) noexcept;

    mutable std::mutex mutex_;
    const std::size_t fixedPlaces_;
    const std::size_t fixedKept_;
    const bool followsDescriptorLimit_;
    std::pmr::memory_resource* const memory_;
    Ticket nextTicket_ = 1;
    std::size_t held_ = 0;
    Servers servers_;
    Tickets tickets_; // waiting, holding and closing
    Waiters queue_;   // in the order asked
};

} // namespace UaStack

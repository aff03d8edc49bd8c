// UaHmiNamespaceConnection::Connect: one connect of a namespace connection as one object, from
// the claim of the connection's slot to the slot's freeing, and its end (ConnectEnd).
//
// A connect holds what it works with: the request it runs, the one snapshot of the records with
// its stop and the endpoints discovered for it (Attempt), the hold that counts it as the worker
// group's work while it waits on the network loop, and the prepared session connect. Its steps
// run one after another, on a worker or on the network loop (begin, a secured connect's discovery,
// the preparation, the session connect); a step starts the next as its last act, and each step is
// taken once (take): by its runner, or by the failure of its hand-over, whichever comes first.
//
// finish(status) ends it, once, from any thread, never blocking: the only way the slot's claim is
// let go. A step that throws finishes it as the connect's own failure (BadResourceUnavailable);
// so does a step that cannot be handed over (no thread can be started), and a connect whose last
// holder lets it go unfinished (a step dropped, a completion lost) finishes in its destructor.
// Connections/THREADS.md has where each step runs and what it holds.
#pragma once

#include "connections/connection/UaHmiNamespaceConnection.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ZuvoOpcUa {

class UaHmiNamespaceConnection::Connect : public std::enable_shared_from_this<Connect> {
public:
    // The connect of the slot's claim of `ticket` (its request is parked there until begun).
    Connect(std::shared_ptr<UaHmiNamespaceConnection> connection, std::uint64_t ticket);
    // Finishes the connect as a failure of its own where nothing finished it.
    ~Connect();
    Connect(const Connect&) = delete;
    Connect& operator=(const Connect&) = delete;

    // Ends the connect; only the first call counts. `status` is what is noted: with a prepared
    // session connect and no `what`, that connect's status (finish_connect); with `what` (what the
    // connect could not get), BadResourceUnavailable, the half-made session released; otherwise
    // nothing (Good: the preparation noted the outcome or none is due; BadShutdown: the stop's
    // status stands). The end runs on a worker (end_connect); where no thread can be started it
    // runs on the calling thread, or, on the network loop (and in the destructor), the failure is
    // noted at once (status, log line, retry) and the rest waits on the group's clock.
    void finish(const UaStatus& status, const std::string& what = {}) noexcept;
    // Hands `step` to a worker as the connect's next step; one that cannot be handed over finishes
    // the connect (no thread: BadResourceUnavailable; a closed group: BadShutdown).
    void on_worker(std::function<void(UaHmiNamespaceConnection&, Connect&)> step) noexcept;
    // Numbers the next step; call before handing it over.
    std::uint32_t next_step() noexcept { return ++handedOver_; }
    // True for the one caller that takes step `step`: its runner, or the failure of its hand-over.
    bool take(std::uint32_t step) noexcept;
    // Runs `body` as step `step`: a throw finishes the connect, unless the step had handed the
    // connect on already (the next step then owns it; the throw is logged).
    void run(std::uint32_t step, const std::function<void()>& body) noexcept;

    const std::shared_ptr<UaHmiNamespaceConnection> connection;
    const std::uint64_t ticket;
    std::optional<ConnectRequest> request; // set by begin_connect
    Attempt attempt;                       // the one snapshot, its stop, the endpoints discovered
    std::shared_ptr<void> held;            // the connect counts as the group's work
    std::optional<PreparedConnect> prepared;

private:
    // `mayEndHere`: the calling thread may run the end when no worker can be had (not the network
    // loop, nor a destructor that may run there).
    void finish_once(const UaStatus& status, const std::string& what, bool mayEndHere) noexcept;

    std::atomic<std::uint32_t> handedOver_{0};
    std::atomic<std::uint32_t> taken_{0};
    std::atomic<bool> finished_{false};
};

// What the end of a connect needs, taken out of the Connect (which may be ending in its
// destructor). Run once by end_connect; one that is let go unrun (a closed group dropped it) ends
// the connect as end_connect_unrun.
struct UaHmiNamespaceConnection::ConnectEnd {
    ConnectEnd(std::shared_ptr<UaHmiNamespaceConnection> owner, ZuvoSrv::Context endContext)
        : connection(std::move(owner)), context(std::move(endContext))
    {
    }
    ~ConnectEnd();
    ConnectEnd(const ConnectEnd&) = delete;
    ConnectEnd& operator=(const ConnectEnd&) = delete;

    std::shared_ptr<UaHmiNamespaceConnection> connection;
    ZuvoSrv::Context context;
    UaStatus status;
    std::string what;   // what the connect could not get: a failure of its own
    bool noted = false; // the failure was noted already (no thread could be had for the end)
    std::atomic<bool> ran{false};
    std::optional<PreparedConnect> prepared;
    std::shared_ptr<void> held;
};

} // namespace ZuvoOpcUa

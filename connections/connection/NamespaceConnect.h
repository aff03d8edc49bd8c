// UaHmiNamespaceConnection::Connect: one connect of a namespace connection as one object, from
// the claim of the connection's slot to the slot's freeing, and its end (ConnectEnd).
//
// A connect is made before it claims the slot (make), with everything its end needs: the end's
// record (ConnectEnd), which holds what the end works with (the request, the prepared session
// connect, the hold that counts the connect as the worker group's work while it waits on the
// network loop), and the end's work, reserved on the worker group. A connect that cannot be made
// claims nothing. Once it holds the claim (start), its steps run one after another, on a worker
// or on the network loop (begin, a secured connect's discovery, the preparation, the session
// connect); a step starts the next as its last act, and each step is taken once (take): by its
// runner, or by the failure of its hand-over, whichever comes first.
//
// finish(status) or fail(failure) ends it, once, from any thread, never blocking and never
// throwing: its end, run once, is the only way the slot's claim is let go. A step that throws
// fails it; so does a step that cannot be handed over (no thread can be started), and a connect
// whose last holder lets it go unfinished (a step dropped, a completion lost) fails in its
// destructor. Connections/THREADS.md has where each step runs and what it holds.
#pragma once

#include "connections/connection/UaHmiNamespaceConnection.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ZuvoOpcUa {

// A failure of a connect's own, not the server's: what a step threw, or what happened where
// nothing was thrown (a static text).
struct UaHmiNamespaceConnection::ConnectFailure {
    std::exception_ptr error;
    const char* text = nullptr;
    bool shortage = false; // with `text`: the process could not get a resource (a thread)

    explicit operator bool() const noexcept { return error != nullptr || text != nullptr; }
};

// What the end of a connect needs, made with the connect and kept by it and by the end's work.
// The steps fill it in as they go; the end runs once (end_connect).
struct UaHmiNamespaceConnection::ConnectEnd {
    ConnectEnd(std::shared_ptr<UaHmiNamespaceConnection> owner, ZuvoSrv::Context logContext)
        : connection(std::move(owner)), context(std::move(logContext))
    {
    }
    ConnectEnd(const ConnectEnd&) = delete;
    ConnectEnd& operator=(const ConnectEnd&) = delete;

    std::shared_ptr<UaHmiNamespaceConnection> connection;
    ZuvoSrv::Context context;                // the log's, for a connect whose request was never begun
    std::optional<ConnectRequest> request;   // set by begin_connect, or by the finish
    std::optional<PreparedConnect> prepared; // the session connect, once prepared
    std::shared_ptr<void> held;              // the connect counts as the group's work
    UaStatus status;                         // the outcome the finish was given
    ConnectFailure failure;                  // a failure of the connect's own
    std::atomic<bool> noted{false};          // the outcome (or the failure) is noted
    std::atomic<bool> ran{false};
};

class UaHmiNamespaceConnection::Connect : public std::enable_shared_from_this<Connect> {
    const std::shared_ptr<ConnectEnd> end_; // first: the members below refer into it

public:
    // A connect of `connection` with its end's record and work; it claims nothing yet.
    // std::bad_alloc when they cannot be made.
    static std::shared_ptr<Connect> make(const std::shared_ptr<UaHmiNamespaceConnection>& connection);
    // For make().
    Connect(std::shared_ptr<ConnectEnd> end, WorkerGroup::Reserved endWork);
    // Fails a connect that holds the claim and was let go unfinished.
    ~Connect();
    Connect(const Connect&) = delete;
    Connect& operator=(const Connect&) = delete;

    // The connect holds the slot's claim of `ticket` from now on (its request is parked there
    // until begun); its first step goes to a worker. Once.
    void start(std::uint64_t ticket) noexcept;
    // Ends the connect with the outcome `status`; only the first finish or fail counts. With a
    // prepared session connect, that connect's status is noted (finish_connect); otherwise nothing
    // (Good: the preparation noted the outcome or none is due; BadShutdown: the stop's status
    // stands). The end runs on a worker (end_connect); where no thread runs or can be started it
    // runs on the calling thread, or, on the network loop (and in the destructor), the connect's
    // failure is noted at once (status, log line, retry: BadResourceUnavailable) and the rest
    // waits in the group's queue for a thread.
    void finish(const UaStatus& status) noexcept;
    // Ends the connect as a failure of its own (see note_connect_failure), the half-made session
    // released.
    void fail(ConnectFailure failure) noexcept;
    // Hands `step` to a worker as the connect's next step; one that cannot be handed over ends
    // the connect (no thread: a failure; a closed group: BadShutdown).
    void on_worker(std::function<void(UaHmiNamespaceConnection&, Connect&)> step) noexcept;
    // Numbers the next step; call before handing it over.
    std::uint32_t next_step() noexcept { return ++handedOver_; }
    // True for the one caller that takes step `step`: its runner, or the failure of its hand-over.
    bool take(std::uint32_t step) noexcept;
    // Runs `body` as step `step`: a throw fails the connect, unless the step had handed the
    // connect on already (the next step then owns it; the throw is logged).
    void run(std::uint32_t step, const std::function<void()>& body) noexcept;

    std::uint64_t ticket() const noexcept { return ticket_; }

    const std::shared_ptr<UaHmiNamespaceConnection> connection;
    std::optional<ConnectRequest>& request; // set by begin_connect
    Attempt attempt;                        // the one snapshot, its stop, the endpoints discovered
    std::shared_ptr<void>& held;            // the connect counts as the group's work
    std::optional<PreparedConnect>& prepared;

private:
    // `mayEndHere`: the calling thread may run the end when no worker can be had (not the network
    // loop, nor a destructor that may run there).
    void finish_once(const UaStatus& status, ConnectFailure failure, bool mayEndHere) noexcept;

    WorkerGroup::Reserved endWork_;
    std::uint64_t ticket_ = 0;
    std::atomic<bool> claimed_{false};
    std::atomic<std::uint32_t> handedOver_{0};
    std::atomic<std::uint32_t> taken_{0};
    std::atomic<bool> finished_{false};
};

} // namespace ZuvoOpcUa

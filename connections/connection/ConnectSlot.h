// ConnectSlot: the connects of one namespace connection as one value with its operations: at
// most one connect under way (the slot is claimed), the one request queued behind it (the newest
// wins: several asks meanwhile give one connect), and a claimed request that waits for a worker.
// Every connect goes through it and runs as the connection's one asynchronous connect: a
// notice's, a retry's, a command's (ask_now) and a direct one, whose askers wait for the slot to
// be free (wait_idle). A retry claims only a free slot, in the same step, and the slot remembers
// that the connect it holds is a retry (retrying()).
//
// | operation        | slot free                         | slot claimed                             |
// |------------------|-----------------------------------|------------------------------------------|
// | claim_for_worker | claimed, request parked: a ticket | request queued with its runner (replaces |
// |                  |                                   | a queued one), a retry dropped: 0        |
// | ask_now          | claimed, request parked: a ticket | a parked request (not a retry's) takes   |
// |                  | (unless not to be claimed: 0)     | the asker's time-out; nothing queued: 0  |
// | begin(ticket)    | -                                 | the parked request                       |
// | queue_behind     | nothing: false                    | as claim_for_worker: true                |
// | finish           | -                                 | the queued request and its runner (stays |
// |                  |                                   | claimed); else freed                     |
// | park(request)    | -                                 | the request parked for a worker: ticket  |
//
// Thread-safe: one mutex guards it; nothing else is taken under it (connections/THREADS.md).
#pragma once

#include "host/api/Context.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace UaClientSdk {
class UaSessionCallback;
}

namespace ZuvoOpcUa {

class ConnectSlot {
public:
    // What one connect is asked to do.
    struct Request {
        ZuvoSrv::Context context;
        UaClientSdk::UaSessionCallback* callback = nullptr;
        std::string user;
        std::string password;
        std::int32_t timeoutMs = 0; // 0 or less: the connection entry's time-out
        bool allowCertificateCreation = true;
        bool retry = false; // an automatic retry: it takes only a free slot and queues behind nothing
    };

    // A free slot is claimed and the request parked for a worker: the ticket the worker begins
    // with. A claimed slot queues the request behind the connect under way, with `runner` (what
    // will run it: the connect made for it, kept opaque here), in place of one queued before (a
    // retry is dropped, the connect under way decides): 0.
    std::uint64_t claim_for_worker(Request request, std::shared_ptr<void> runner = {});
    // A request whose connect could not be made: queued behind the connect under way, as
    // claim_for_worker queues it, without a runner (true); false, and nothing done, when the slot
    // is free.
    bool queue_behind(Request& request);
    // The worker's start: the parked request of its ticket (once).
    std::optional<Request> begin(std::uint64_t ticket);
    // An asker that needs the connect now and waits for it no longer than its own time-out (a
    // command): a free slot is claimed and `request` parked when `mayClaim` (a ticket, as
    // claim_for_worker); a request parked for a worker (not a retry's) takes the asker's
    // time-out, so that the connect the asker waits for ends within it; a connect that runs is
    // left as it is (0).
    std::uint64_t ask_now(const Request& request, bool mayClaim);
    // The connect under way ended: the request queued meanwhile, for the same holder to run (the
    // slot stays claimed), with its runner in `runner`, or none (the slot is free). With
    // `dropQueued` the queued request is dropped and the slot freed; `dropped` tells whether there
    // was one.
    std::optional<Request> finish(bool dropQueued, bool& dropped, std::shared_ptr<void>& runner);
    std::optional<Request> finish(bool dropQueued);
    // The holder hands a request (from finish) to a worker: parked, the slot stays claimed.
    std::uint64_t park(Request request);

    // A connect is claimed, parked, queued or runs.
    bool busy() const;
    // The slot is claimed by an automatic retry.
    bool retrying() const;
    // Waits until no connect is under way; true when none is. A wait on a server, for the
    // worker pool (UaStack::ServerWaitScope).
    bool wait_idle(std::chrono::milliseconds limit) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable idle_;
    bool claimed_ = false;
    bool claimedByRetry_ = false;
    std::optional<Request> queued_;
    std::shared_ptr<void> queuedRunner_;
    std::optional<Request> parked_;
    std::uint64_t parkedTicket_ = 0;
    std::uint64_t lastTicket_ = 0;
};

} // namespace ZuvoOpcUa

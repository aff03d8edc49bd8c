// NoticeWorker: the host thread that delivers configuration notices to the extension, so that
// no notice ever runs inside the extension's own call into the host. A notice still queued for an
// entry takes in a newer one for the same entry, and a group waits only for the notices posted
// before it.
#pragma once

#include "host/api/Context.h"
#include "hostprogram/common/ConfigChanges.h"
#include "threads/SizedThread.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace ZuvoSrv {

// Delivers posted notices one at a time, in order, on its own thread. post() may be called from
// any thread, including from inside a delivery.
//
// A listener reads an entry as it is when its notice is delivered, so a notice for an entry
// ("section::entry") that has one still queued is merged into that one, in its place: only the
// entry's last state is told, and the queue holds at most one notice per entry (besides the
// notices of members, below). Merged, in the queued notice's place:
//  - a change after a change (or an addition): the change;
//  - a removal after anything: the removal;
//  - a change after a removal: the removal, then the change (the listener forgets what it kept
//    of the old entry before it takes the new one).
// A rename is queued as such while neither of its entries has a notice queued; otherwise, and
// when a later notice comes for one of its entries while it is queued, it counts as the removal
// of the old entry and the change of the new one. A notice of one member of an entry
// ("section::entry::member", the host's own writes) is delivered as it came: the listener
// matches each against its own write.
class NoticeWorker {
public:
    using Delivery = std::function<void(const Context&, const ConfigChange&)>;

    // deliver: runs each notice on the worker thread (it must not throw).
    explicit NoticeWorker(Delivery deliver);
    ~NoticeWorker();
    NoticeWorker(const NoticeWorker&) = delete;
    NoticeWorker& operator=(const NoticeWorker&) = delete;

    // Ignored once close() has been called.
    void post(const Context& context, ConfigChange change);
    // The ticket of the notices posted so far: wait_delivered(ticket) waits for them.
    std::uint64_t ticket() const;
    // Waits until every notice posted up to `ticket` has been delivered (in its latest form, when
    // a later one was merged into it), or the worker closed. Notices queued after it are not
    // waited for.
    void wait_delivered(std::uint64_t ticket);
    // Drops the notices not yet started and refuses new ones; a running one goes on. Ends
    // wait_delivered().
    void close();
    // close(), then waits for the running notice and joins the thread.
    void stop();

private:
    // One place in the queue: what is still to be told there, in order (one notice, or a removal
    // and then a change of the same entry), and the ticket of the first notice posted for it.
    struct Queued {
        std::uint64_t ticket = 0;
        Context context;
        std::vector<ConfigChange> steps;
    };
    using Place = std::list<Queued>::iterator;

    void run();
    // Merges a change or a removal of the entry at `path` into its queued notice, or queues it.
    void merge_entry_notice(const Context& context, ConfigChange change);
    // Splits the queued rename at `place` into the old entry's removal and the new one's change,
    // both in its place; the place of `path`'s notice.
    Place split_rename(Place place, const std::string& path);

    Delivery deliver_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable delivered_;
    std::list<Queued> queue_;
    std::unordered_map<std::string, Place> queuedEntries_; // entry path -> its queued notice
    std::uint64_t lastTicket_ = 0;
    std::uint64_t runningTicket_ = 0; // of the notice being delivered; 0: none
    bool stopping_ = false;
    SizedThread thread_; // the extension's work: SizedThread::kWorkStack
};

} // namespace ZuvoSrv

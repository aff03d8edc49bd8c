/*
 * Queues configuration notices under one mutex and delivers them on one worker thread. post()
 * merges notices of whole entries through queuedEntries_, which maps each entry path to its node
 * in queue_. run() takes the front node, unlinks it from that map and delivers its steps outside
 * the lock. Tickets count posts, and wait_delivered compares them with the front node and the
 * running one. close() empties the queue and wakes both condition variables; stop() also joins.
 */
#include "hostprogram/program/NoticeWorker.h"

#include "hostprogram/common/ConfigStore.h"

namespace ZuvoSrv {

namespace {

// "section::entry": a notice of a whole entry, which later ones for the entry may merge into.
bool names_notice_entry(const std::string& path) { return ConfigStore::split_path(path).size() == 2; }

} // namespace

NoticeWorker::NoticeWorker(Delivery deliver)
    : deliver_(std::move(deliver)), thread_(SizedThread::kWorkStack, [this] { run(); })
{
}

NoticeWorker::~NoticeWorker() { stop(); }

void NoticeWorker::post(const Context& context, ConfigChange change)
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        // Every post takes a new ticket, even one merged into an older node. That node keeps its
        // lower ticket, so waiting for the newer ticket also waits for it.
        ++lastTicket_;
        const bool entries = names_notice_entry(change.path) &&
                             (change.kind != ConfigChange::Kind::Renamed || names_notice_entry(change.newPath));
        if (!entries) {
            queue_.push_back({lastTicket_, context, {std::move(change)}});
        } else if (change.kind != ConfigChange::Kind::Renamed) {
            merge_entry_notice(context, std::move(change));
        } else if (!queuedEntries_.contains(change.path) && !queuedEntries_.contains(change.newPath)) {
            queue_.push_back({lastTicket_, context, {change}});
            const Place place = std::prev(queue_.end());
            queuedEntries_[change.path] = place;
            queuedEntries_[change.newPath] = place;
        } else {
            // One of its entries is already queued, so the rename is posted as the old entry's
            // removal and the new entry's change, each merged on its own.
            merge_entry_notice(context, {ConfigChange::Kind::Removed, change.path, {}});
            merge_entry_notice(context, {ConfigChange::Kind::Changed, std::move(change.newPath), {}});
        }
    }
    wake_.notify_one();
}

void NoticeWorker::merge_entry_notice(const Context& context, ConfigChange change)
{
    const auto found = queuedEntries_.find(change.path);
    if (found == queuedEntries_.end()) {
        const std::string path = change.path;
        queue_.push_back({lastTicket_, context, {std::move(change)}});
        queuedEntries_.emplace(path, std::prev(queue_.end()));
        return;
    }
    Place place = found->second;
    // A queued rename is split first, so the merge below works on a node of this path only.
    if (place->steps.front().kind == ConfigChange::Kind::Renamed) {
        place = split_rename(place, change.path);
    }
    place->context = context;
    if (change.kind == ConfigChange::Kind::Removed) {
        // A removal replaces whatever is queued: [Changed] or [Removed, Changed] becomes
        // [Removed].
        place->steps.assign(1, std::move(change));
    } else if (place->steps.back().kind == ConfigChange::Kind::Removed) {
        change.kind = ConfigChange::Kind::Changed;
        place->steps.push_back(std::move(change));
    }
    // Otherwise a change is queued already: it reads the entry as it is when delivered.
}

NoticeWorker::Place NoticeWorker::split_rename(Place place, const std::string& path)
{
    ConfigChange rename = std::move(place->steps.front());
    // The node keeps the old entry's removal; a node inserted right after it, with the same ticket
    // and context, takes the new entry's change.
    place->steps.assign(1, {ConfigChange::Kind::Removed, rename.path, {}});
    const Place added = queue_.insert(
        std::next(place), {place->ticket, place->context, {{ConfigChange::Kind::Changed, rename.newPath, {}}}});
    queuedEntries_[rename.path] = place;
    queuedEntries_[rename.newPath] = added;
    return path == rename.path ? place : added;
}

std::uint64_t NoticeWorker::ticket() const
{
    std::lock_guard lock(mutex_);
    return lastTicket_;
}

void NoticeWorker::wait_delivered(std::uint64_t ticket)
{
    std::unique_lock lock(mutex_);
    // For ticket 5: a front node of ticket 6 and no notice running ends the wait; a running ticket
    // of 4 keeps it waiting.
    delivered_.wait(lock, [&] {
        return stopping_ ||
               ((queue_.empty() || queue_.front().ticket > ticket) && (runningTicket_ == 0 || runningTicket_ > ticket));
    });
}

void NoticeWorker::close()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
        queuedEntries_.clear();
    }
    wake_.notify_all();
    delivered_.notify_all();
}

void NoticeWorker::stop()
{
    close();
    // A stop() from inside a delivery runs on the worker thread itself, which cannot join itself.
    if (thread_.joinable() && !thread_.is_current()) {
        thread_.join();
    }
}

void NoticeWorker::run()
{
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) {
            break;
        }
        Queued next = std::move(queue_.front());
        // A notice posted from now on for the same entry is queued anew: this one may have read
        // the entry already.
        for (const ConfigChange& step : next.steps) {
            for (const std::string* path : {&step.path, &step.newPath}) {
                // Only map entries that point at this node are erased.
                if (const auto found = queuedEntries_.find(*path);
                    found != queuedEntries_.end() && found->second == queue_.begin()) {
                    queuedEntries_.erase(found);
                }
            }
        }
        queue_.pop_front();
        // Set before unlocking, so wait_delivered sees the popped notice as still pending.
        runningTicket_ = next.ticket;
        for (const ConfigChange& step : next.steps) {
            if (stopping_) {
                break; // a removal's change that follows is dropped as a queued notice is
            }
            lock.unlock();
            deliver_(next.context, step);
            lock.lock();
        }
        runningTicket_ = 0;
        delivered_.notify_all();
    }
    runningTicket_ = 0;
    delivered_.notify_all();
}

} // namespace ZuvoSrv

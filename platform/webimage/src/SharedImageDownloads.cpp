/*
 * Lets concurrent requests for one key share a single download. The first caller creates an entry
 * and its task, later callers join as members, and each suspends on its own continuation until the
 * task publishes one result to all. A request that is cancelled leaves alone; when the last one
 * leaves before a result exists, the download is cancelled too. One mutex guards the map and the
 * entries, and continuations are resumed only after it is released.
 */
#include "nvk/SharedImageDownloads.h"

#include <optional>
#include <set>

#include "nvk/Cancellation.h"
#include "nvk/CheckedContinuation.h"
#include "nvk/Result.h"
#include "nvk/Task.h"

namespace nvk {

struct SharedImageDownloads::Entry {
    std::optional<Task<void>> task;
    // Every request that joined and has not left; those already suspended
    // have their continuation in `waiting`.
    std::set<std::uint64_t> members;
    std::map<std::uint64_t, CheckedContinuation<Bytes>> waiting;
    // Numbers are not reused within an entry, so a late leave cannot remove another request.
    std::uint64_t nextMember = 0;
    std::optional<Result<Bytes>> result;
};

std::size_t SharedImageDownloads::waiterCount(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(key);
    return found == entries_.end() ? 0 : found->second->waiting.size();
}

// Safe to call twice for one member: the second call finds the number gone from members and
// returns.
void SharedImageDownloads::leave(const std::string& key, const std::shared_ptr<Entry>& entry, std::uint64_t member) {
    std::optional<CheckedContinuation<Bytes>> continuation;
    std::optional<Task<void>> abandoned;
    {
        std::lock_guard lock(mutex_);
        if (!entry->members.erase(member)) return;
        if (auto found = entry->waiting.find(member); found != entry->waiting.end()) {
            continuation = found->second;
            entry->waiting.erase(found);
        }
        if (entry->members.empty() && !entry->result) {
            abandoned = entry->task;
            // The key may already belong to a newer entry, so it is erased only if it still maps
            // to this one.
            if (auto found = entries_.find(key); found != entries_.end() && found->second == entry) entries_.erase(found);
        }
    }
    if (continuation) continuation->resumeThrowing(std::make_shared<CancellationError>());
    if (abandoned) abandoned->cancel();
}

Async<SharedImageDownloads::Bytes> SharedImageDownloads::bytes(std::string key, Start start) {
    std::shared_ptr<Entry> entry;
    std::uint64_t member = 0;
    auto self = shared_from_this();
    {
        std::lock_guard lock(mutex_);
        auto& slot = entries_[key];
        if (!slot) {
            slot = std::make_shared<Entry>();
            // Created under the lock, so the task finds its entry complete;
            // it runs on the pool, never inline.
            slot->task.emplace([self, key, entry = slot, start = std::move(start)]() -> Async<void> {
                Result<Bytes> result = Result<Bytes>::failure(std::make_shared<CancellationError>());
                try {
                    auto downloading = start();
                    auto body = co_await std::move(downloading);
                    result = Result<Bytes>::success(std::make_shared<const std::vector<std::uint8_t>>(std::move(body)));
                } catch (...) {
                    result = Result<Bytes>::failure(toError(std::current_exception()));
                }
                std::map<std::uint64_t, CheckedContinuation<Bytes>> waiting;
                {
                    std::lock_guard finishing(self->mutex_);
                    entry->result = result;
                    waiting.swap(entry->waiting);
                    // Clearing the members turns a later leave into a no-op, so a finished
                    // continuation is not resumed again by a cancellation.
                    entry->members.clear();
                    if (auto found = self->entries_.find(key); found != self->entries_.end() && found->second == entry)
                        self->entries_.erase(found);
                }
                for (auto& [_, continuation] : waiting) continuation.resumeWith(result);
            });
        }
        entry = slot;
        member = entry->nextMember++;
        entry->members.insert(member);
    }
    // Installed before suspending, so a cancellation can arrive when no continuation is stored
    // yet; the membership check below catches that.
    TaskCancellationHandlerScope onCancel([self, key, entry, member] { self->leave(key, entry, member); });
    co_return co_await withCheckedThrowingContinuation<Bytes>([&](CheckedContinuation<Bytes> continuation) {
        std::unique_lock lock(mutex_);
        // Has to come before the membership check: finishing clears members, so a completed
        // download would otherwise look like a cancellation.
        if (entry->result) {
            auto result = *entry->result;
            lock.unlock();
            continuation.resumeWith(std::move(result));
            return;
        }
        if (!entry->members.count(member) || isTaskCancelled()) {
            // leave locks the same mutex, so it has to be released first.
            lock.unlock();
            continuation.resumeThrowing(std::make_shared<CancellationError>());
            leave(key, entry, member);
            return;
        }
        entry->waiting.emplace(member, continuation);
    });
}

}  // namespace nvk

/*
 * Delivers posted notifications to registered handlers, synchronously on the posting thread. The
 * center owns a shared state with a mutex and the registrations; each observation token holds a
 * weak link to that state and an id, and unregisters when destroyed. Posting copies the matching
 * registrations under the lock and calls them after releasing it.
 */
#include "nvk/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace nvk {

namespace {

struct Registration {
    std::uint64_t id;
    std::optional<std::string> name;
    // Kept apart from the weak pointer, which alone could not tell "any sender" from "a sender
    // that is gone".
    bool filtersSender;
    std::weak_ptr<const void> sender;
    NotificationCenter::Handler handler;
    // Atomic because post reads it without the lock while another thread may be removing the
    // observer.
    std::atomic<bool> active{true};

    bool matches(const Notification& n) const {
        if (name && *name != n.name) return false;
        if (!filtersSender) return true;
        auto s = sender.lock();
        // Once the sender is destroyed nothing matches any more, not even a notification without
        // an object.
        return s && s.get() == n.object.get();
    }
};

}  // namespace

struct NotificationCenter::State {
    std::mutex mutex;
    // Starts at 1 because an observation uses id 0 for "nothing registered".
    std::uint64_t nextID = 1;
    std::vector<std::shared_ptr<Registration>> registrations;

    void remove(std::uint64_t id) {
        std::shared_ptr<Registration> removed;
        {
            std::lock_guard lock(mutex);
            auto it = std::find_if(registrations.begin(), registrations.end(),
                                   [id](const auto& r) { return r->id == id; });
            if (it == registrations.end()) return;
            removed = std::move(*it);
            registrations.erase(it);
        }
        // A post that had already copied this registration sees the flag and skips the handler. A
        // call already under way is not waited for.
        removed->active = false;
        // The handler (and whatever it captured) dies here, outside the lock.
    }

    bool contains(std::uint64_t id) {
        std::lock_guard lock(mutex);
        return std::any_of(registrations.begin(), registrations.end(), [id](const auto& r) { return r->id == id; });
    }
};

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    static auto* center = new NotificationCenter();  // never destroyed: observers may outlive static teardown
    return *center;
}

NotificationObservation NotificationCenter::addObserver(std::optional<std::string> name,
                                                        std::shared_ptr<const void> object, Handler handler) {
    auto registration = std::make_shared<Registration>();
    registration->name = std::move(name);
    registration->filtersSender = object != nullptr;
    registration->sender = object;
    registration->handler = std::move(handler);
    std::lock_guard lock(state_->mutex);
    registration->id = state_->nextID++;
    state_->registrations.push_back(registration);
    // The token must be kept: dropping it unregisters the handler at once.
    return NotificationObservation(state_, registration->id);
}

void NotificationCenter::post(const Notification& notification) const {
    std::vector<std::shared_ptr<Registration>> matching;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& r : state_->registrations) {
            if (r->matches(notification)) matching.push_back(r);
        }
    }
    // With the lock released, handlers may add or remove observers or post again without deadlock.
    // An observer added meanwhile does not get this notification.
    for (const auto& r : matching) {
        if (r->active && r->handler) r->handler(notification);
    }
}

void NotificationCenter::post(std::string name, std::shared_ptr<const void> object,
                              std::map<std::string, std::any> userInfo) const {
    post(Notification{std::move(name), std::move(object), std::move(userInfo)});
}

NotificationObservation::NotificationObservation(NotificationObservation&& other) noexcept
    : center_(std::move(other.center_)), id_(std::exchange(other.id_, 0)) {}

NotificationObservation& NotificationObservation::operator=(NotificationObservation&& other) noexcept {
    // Without this test, assigning an observation to itself would unregister it.
    if (this != &other) {
        remove();
        center_ = std::move(other.center_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

NotificationObservation::~NotificationObservation() { remove(); }

void NotificationObservation::remove() {
    // Does nothing if the center is already gone. Clearing both fields afterwards makes repeated
    // calls harmless.
    if (auto center = center_.lock(); center && id_ != 0) center->remove(id_);
    center_.reset();
    id_ = 0;
}

bool NotificationObservation::isActive() const {
    auto center = center_.lock();
    return center && id_ != 0 && center->contains(id_);
}

}  // namespace nvk

#pragma once
// A notification centre: observers register for a name (or every name) and
// an optional sender, and post() calls the matching observers synchronously
// on the posting thread, in registration order. No lock is held while an
// observer runs, so observers may post, add and remove observers.
//
// addObserver() returns a NotificationObservation token; the registration
// lasts until the token is destroyed or remove() is called. Once remove()
// has returned on a thread, that thread never again calls the observer; a
// delivery already running on another thread may finish.
//
// The sender filter is held weakly: an observer bound to a sender that has
// gone away receives nothing more. Safe from any thread. Cost of post():
// one lock to copy the matching registrations, then the observers' calls.

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace nvk {

struct Notification {
    std::string name;
    // The sender; nullptr when the poster named none.
    std::shared_ptr<const void> object;
    std::map<std::string, std::any> userInfo;
};

class NotificationObservation;

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process-wide centre; lives until the process ends.
    static NotificationCenter& defaultCenter();

    // name: none observes every name. object: nullptr observes every sender.
    [[nodiscard]] NotificationObservation addObserver(std::optional<std::string> name,
                                                      std::shared_ptr<const void> object, Handler handler);
    void post(const Notification& notification) const;
    void post(std::string name, std::shared_ptr<const void> object = nullptr,
              std::map<std::string, std::any> userInfo = {}) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// Move-only registration token; removes the registration when destroyed.
class NotificationObservation {
public:
    NotificationObservation() = default;
    NotificationObservation(NotificationObservation&& other) noexcept;
    NotificationObservation& operator=(NotificationObservation&& other) noexcept;
    ~NotificationObservation();

    void remove();
    bool isActive() const;

private:
    friend class NotificationCenter;
    NotificationObservation(std::weak_ptr<NotificationCenter::State> center, std::uint64_t id)
        : center_(std::move(center)), id_(id) {}

    std::weak_ptr<NotificationCenter::State> center_;
    std::uint64_t id_ = 0;
};

}  // namespace nvk

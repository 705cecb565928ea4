#pragma once
// notificationPublisher(center, name, object): the notifications of one
// name (and, when object is given, of that sender) as a publisher that
// cannot fail. Each subscription registers its own observer; notifications
// are delivered synchronously on the posting thread within the
// subscriber's demand (without demand they are missed), and cancelling
// removes the observer. The centre must outlive the subscriptions' start;
// the registration itself tolerates a centre that goes away.

#include "nvk/NotificationCenter.h"
#include "nvk/Publisher.h"

#include <memory>
#include <optional>
#include <string>

namespace nvk {

class NotificationPublisher {
public:
    using Output = Notification;
    using Failure = Never;

    NotificationPublisher(NotificationCenter& center, std::string name, std::shared_ptr<const void> object = nullptr)
        : center_(&center), name_(std::move(name)), object_(std::move(object)) {}

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const;

private:
    NotificationCenter* center_;
    std::string name_;
    std::shared_ptr<const void> object_;
};

inline NotificationPublisher notificationPublisher(NotificationCenter& center, std::string name,
                                                   std::shared_ptr<const void> object = nullptr) {
    return NotificationPublisher(center, std::move(name), std::move(object));
}

}  // namespace nvk

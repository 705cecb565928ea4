#pragma once
// Published storage of one value (the original's @Published): publisher()
// gives each new subscriber the current value (at its first demand), then
// every value set. set() publishes before it stores, as the original's
// will-set does, so a subscriber that reads value() from its callback still
// sees the old value; value() gives the new one once set() has returned.
//
// Reads and stores are each atomic; concurrent setters are the owner's to
// serialise. Delivery is synchronous on the setting thread with no lock
// held, so subscribers may set again re-entrantly. Not copyable: it is
// the storage of one property.

#include "nvk/OSAllocatedUnfairLock.h"
#include "nvk/Publisher.h"
#include "nvk/detail/SubjectCore.h"

#include <memory>
#include <optional>
#include <utility>

namespace nvk {

template <class Value>
class Published {
    using Core = detail::SubjectCore<Value, Never>;

public:
    // The projected publisher; copies share the storage.
    class Publisher {
    public:
        using Output = Value;
        using Failure = Never;
        void subscribe(SubscriberPtr<Output, Failure> subscriber) const { core_->subscribe(std::move(subscriber)); }

    private:
        friend class Published;
        explicit Publisher(std::shared_ptr<Core> core) : core_(std::move(core)) {}
        std::shared_ptr<Core> core_;
    };

    explicit Published(Value initial)
        : value_(std::move(initial)),
          core_(std::make_shared<Core>([value = value_]() -> std::optional<Value> { return value.value(); })) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    Value value() const { return value_.value(); }
    void set(const Value& newValue) {
        core_->send(newValue);
        value_.withLock([&](Value& stored) { stored = newValue; });
    }
    Publisher publisher() const { return Publisher(core_); }
    std::size_t subscriberCount() const { return core_->subscriberCount(); }

private:
    OSAllocatedUnfairLock<Value> value_;
    std::shared_ptr<Core> core_;
};

}  // namespace nvk

#pragma once
// Observable properties of service objects that outlive any one view and
// can be handed out read-only.
//
// PublishedMutableProperty<Value> (shared by std::shared_ptr) holds the
// value in published storage. A write, in order: the owner's will-change
// event and the valueWillChange event (each only while its target exists
// and, with sendObjectWillChangeOnlyOnValueChanged, only when the value
// changes), willSet(old, new), the store (publisher() subscribers receive
// the new value while value() still reads the old one), didSet(old, new).
// It has no lock: writers are serialised by the owner, and everything runs
// on the writing thread.
//
// The owner: an object that keeps the property as
// `std::shared_ptr<PublishedMutableProperty<V>> member` reaches it through
// storage(owner, &Owner::member); the first such access records the
// owner's standard will-change publisher (none when the owner is not an
// ObservableObject or publishes its own way), once.
//
// PublishedProperty<Value> is the read-only view a service hands out;
// AnyPublishedProperty hides its value type. bindObjectWillChange(owner,
// property) makes owner (an ObservableObject that is also a
// DeallocationObservable) send its will-change event before each change of
// the property, once per pair of owner and underlying mutable property,
// for as long as the owner lives; it holds the owner weakly.

#include "nvk/AnyPublisher.h"
#include "nvk/DeallocationObservable.h"
#include "nvk/Map.h"
#include "nvk/ObservableObject.h"
#include "nvk/PassthroughSubject.h"
#include "nvk/Published.h"
#include "nvk/Sink.h"

#include <algorithm>
#include <concepts>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace nvk {

// What every published property offers whatever its value type.
class PublishedPropertyBase {
public:
    virtual ~PublishedPropertyBase() = default;
    // Empty events before each change.
    virtual AnyPublisher<Void, Never> valueWillChange() const = 0;
    // The mutable property underneath (itself for a mutable property).
    virtual std::shared_ptr<const PublishedPropertyBase> underlying() const = 0;
};

template <class Value>
class PublishedMutableProperty final : public PublishedPropertyBase,
                                       public std::enable_shared_from_this<PublishedMutableProperty<Value>> {
public:
    using ValueType = Value;
    using Callback = std::function<void(const Value& oldValue, const Value& newValue)>;

    explicit PublishedMutableProperty(Value wrappedValue, Callback willSet = {}, Callback didSet = {})
        : PublishedMutableProperty(std::move(wrappedValue), false, std::move(willSet), std::move(didSet)) {}
    PublishedMutableProperty(Value wrappedValue, bool sendObjectWillChangeOnlyOnValueChanged, Callback willSet = {},
                             Callback didSet = {})
        : value_(std::move(wrappedValue)),
          willSet_(std::move(willSet)),
          didSet_(std::move(didSet)),
          onlyOnChange_(sendObjectWillChangeOnlyOnValueChanged) {}

    Value value() const { return value_.value(); }

    void setValue(const Value& newValue) {
        const Value old = value_.value();
        auto [owner, subject] = targets();
        if (owner && changes(newValue)) owner->send();
        if (subject && changes(newValue)) subject->send(Void{});
        if (willSet_) willSet_(value_.value(), newValue);
        value_.set(newValue);
        if (didSet_) didSet_(old, value_.value());
    }

    template <class Body>
        requires std::invocable<Body, Value&>
    void modify(Body&& body) {
        Value copy = value();
        std::invoke(std::forward<Body>(body), copy);
        setValue(copy);
    }

    // Member access: a write of one member writes the whole value.
    template <class Member>
        requires std::is_member_object_pointer_v<Member>
    auto get(Member member) const {
        return std::invoke(member, value());
    }
    template <class Member, class M>
        requires std::is_member_object_pointer_v<Member>
    void set(Member member, M&& memberValue) {
        modify([&](Value& v) { std::invoke(member, v) = std::forward<M>(memberValue); });
    }

    typename Published<Value>::Publisher publisher() const { return value_.publisher(); }

    AnyPublisher<Void, Never> valueWillChange() const override {
        std::lock_guard lock(mutex_);
        if (!willChange_) willChange_.emplace();
        return eraseToAnyPublisher(*willChange_);
    }
    std::shared_ptr<const PublishedPropertyBase> underlying() const override { return this->shared_from_this(); }

    // The property of `owner` at `location`, after the one-time owner lookup.
    template <class Owner>
    static PublishedMutableProperty& storage(const Owner& owner,
                                             std::shared_ptr<PublishedMutableProperty> Owner::*location) {
        PublishedMutableProperty& property = *(owner.*location);
        std::lock_guard lock(property.mutex_);
        if (!property.ownerLoaded_) {
            property.ownerLoaded_ = true;
            property.owner_.reset();
            if constexpr (std::is_base_of_v<ObservableObject, Owner>) {
                property.owner_ = static_cast<const ObservableObject&>(owner).standardObjectWillChange();
            }
        }
        return property;
    }

    bool hasOwnerPublisher() const {
        std::lock_guard lock(mutex_);
        return owner_.has_value();
    }

private:
    std::pair<std::optional<ObservableObjectPublisher>, std::optional<PassthroughSubject<Void>>> targets() const {
        std::lock_guard lock(mutex_);
        return {owner_, willChange_};
    }
    // Evaluated against the value current at the time of each target.
    bool changes(const Value& newValue) const {
        if (!onlyOnChange_) return true;
        if constexpr (std::equality_comparable<Value>) {
            return !(value_.value() == newValue);
        } else {
            return true;
        }
    }

    Published<Value> value_;
    const Callback willSet_;
    const Callback didSet_;
    const bool onlyOnChange_;
    mutable std::mutex mutex_;
    mutable std::optional<PassthroughSubject<Void>> willChange_;
    std::optional<ObservableObjectPublisher> owner_;
    bool ownerLoaded_ = false;
};

template <class Value>
class PublishedProperty final : public PublishedPropertyBase {
public:
    explicit PublishedProperty(std::shared_ptr<PublishedMutableProperty<Value>> property) : property_(std::move(property)) {}

    Value value() const { return property_->value(); }
    typename Published<Value>::Publisher publisher() const { return property_->publisher(); }
    AnyPublisher<Void, Never> valueWillChange() const override { return property_->valueWillChange(); }
    std::shared_ptr<const PublishedPropertyBase> underlying() const override { return property_; }
    template <class Member>
        requires std::is_member_object_pointer_v<Member>
    auto get(Member member) const {
        return property_->get(member);
    }

private:
    std::shared_ptr<PublishedMutableProperty<Value>> property_;
};

class AnyPublishedProperty {
public:
    template <class Value>
    explicit AnyPublishedProperty(std::shared_ptr<PublishedProperty<Value>> property) : publishedProperty_(std::move(property)) {}

    const std::shared_ptr<const PublishedPropertyBase>& publishedProperty() const noexcept { return publishedProperty_; }
    AnyPublisher<Void, Never> valueWillChange() const { return publishedProperty_->valueWillChange(); }

private:
    std::shared_ptr<const PublishedPropertyBase> publishedProperty_;
};

namespace detail {
// The mutable properties an owner is bound to, held weakly; entries are
// never removed, and a dead entry never matches a live property.
struct SubscribedPublishedProperties {
    std::mutex mutex;
    std::vector<std::weak_ptr<const PublishedPropertyBase>> properties;

    // True when the property was not bound yet (and now is).
    bool insert(const std::shared_ptr<const PublishedPropertyBase>& property) {
        std::lock_guard lock(mutex);
        const bool known = std::any_of(properties.begin(), properties.end(),
                                       [&](const auto& weak) { return weak.lock() == property; });
        if (!known) properties.push_back(property);
        return !known;
    }
};
struct SubscribedPublishedPropertiesAssociatedKey {
    static const void* key() {
        static const void* const k = makeAssociatedKey();
        return k;
    }
};
}  // namespace detail

template <class Owner, class Value>
    requires std::is_base_of_v<ObservableObject, Owner> && std::is_base_of_v<DeallocationObservable, Owner>
void bindObjectWillChange(const std::shared_ptr<Owner>& owner, const PublishedProperty<Value>& property) {
    if (!owner->standardObjectWillChange()) return;
    using Registry = std::shared_ptr<detail::SubscribedPublishedProperties>;
    AssociatedObjectSendableWrapper<Registry> slot(owner, std::type_identity<detail::SubscribedPublishedPropertiesAssociatedKey>());
    Registry registry = slot.value().value_or(nullptr);
    if (!registry) {
        registry = std::make_shared<detail::SubscribedPublishedProperties>();
        slot.setValue(registry);
    }
    auto underlying = property.underlying();
    if (!registry->insert(underlying)) return;
    std::weak_ptr<const Owner> weakOwner = owner;
    auto token = sink(underlying->valueWillChange(), [weakOwner](const Void&) {
        if (auto live = weakOwner.lock()) {
            if (auto publisher = live->standardObjectWillChange()) publisher->send();
        }
    });
    onDeinit(*owner, [token]() mutable { token.cancel(); });
}

}  // namespace nvk

#pragma once
// Published values kept in a SendableCurrentValueSubject, with the option
// to drop writes that would not change them.
//
// DedupingPublished: readers get the latest value; projectedValue() is the
// subject itself (the current value first, then every stored value, on
// the writing thread). A write tests the duplicate predicate and stores in
// one step under the subject's lock, so two writers never both pass the
// test against the same old value; a subscriber may write again from its
// callback. modify() is a read and a separate guarded write: two racing
// modifications can lose one change. Copies share the subject.
//
// DedupingPublishedMode: removeDuplicates drops equal writes;
// assertDuplicates keeps equality for an assertion and stores every write;
// disabled stores every write. The assertion predicate is kept but never
// consulted.

#include "nvk/AnyPublisher.h"
#include "nvk/SendableCurrentValueSubject.h"

#include <concepts>
#include <functional>
#include <utility>

namespace nvk {

enum class DedupingPublishedMode { removeDuplicates, assertDuplicates, disabled };

namespace detail {
// The guarded write shared by the published wrappers: under the subject's
// lock, drop the write when the predicate says so, else store and send.
template <class Value, class Predicate>
void guardedWrite(const SendableCurrentValueSubject<Value>& subject, const Predicate& isDuplicate, const Value& value) {
    subject.withLock([&](const CurrentValueSubject<Value>& inner) {
        if (isDuplicate && isDuplicate(inner.value(), value)) return;
        inner.send(value);
    });
}
}  // namespace detail

template <class Value>
class DedupingPublished {
public:
    using Predicate = std::function<bool(const Value& current, const Value& next)>;

    DedupingPublished(Value wrappedValue, DedupingPublishedMode mode)
        requires std::equality_comparable<Value>
        : subject_(std::move(wrappedValue)) {
        if (mode == DedupingPublishedMode::removeDuplicates) removeDuplicatesPredicate_ = std::equal_to<Value>();
        if (mode == DedupingPublishedMode::assertDuplicates) assertDuplicatesPredicate_ = std::equal_to<Value>();
    }
    DedupingPublished(Value wrappedValue, bool removeDuplicates)
        requires std::equality_comparable<Value>
        : DedupingPublished(std::move(wrappedValue),
                            removeDuplicates ? DedupingPublishedMode::removeDuplicates : DedupingPublishedMode::disabled) {}
    DedupingPublished(Value wrappedValue, Predicate removeDuplicatesPredicate, Predicate assertDuplicatesPredicate)
        : subject_(std::move(wrappedValue)),
          removeDuplicatesPredicate_(std::move(removeDuplicatesPredicate)),
          assertDuplicatesPredicate_(std::move(assertDuplicatesPredicate)) {}

    Value wrappedValue() const { return subject_.value(); }
    void setWrappedValue(const Value& value) const { detail::guardedWrite(subject_, removeDuplicatesPredicate_, value); }
    template <class Body>
        requires std::invocable<Body, Value&>
    void modify(Body&& body) const {
        Value copy = wrappedValue();
        std::invoke(std::forward<Body>(body), copy);
        setWrappedValue(copy);
    }

    const SendableCurrentValueSubject<Value>& projectedValue() const noexcept { return subject_; }
    bool hasRemoveDuplicatesPredicate() const noexcept { return static_cast<bool>(removeDuplicatesPredicate_); }
    bool hasAssertDuplicatesPredicate() const noexcept { return static_cast<bool>(assertDuplicatesPredicate_); }

private:
    SendableCurrentValueSubject<Value> subject_;
    Predicate removeDuplicatesPredicate_;
    Predicate assertDuplicatesPredicate_;
};

// A value that holds now and a publisher of the values that follow.
template <class Value>
struct InitialWithPublisher {
    Value initial;
    AnyPublisher<Value, Never> publisher;
};

}  // namespace nvk

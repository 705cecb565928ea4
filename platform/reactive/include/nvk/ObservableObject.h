#pragma once
// Objects that announce their changes before they happen.
//
// ObservableObjectPublisher is the standard will-change publisher: send()
// relays one empty event to the subscribers present, synchronously on the
// calling thread (a passthrough subject of Void). Copies are the same
// publisher.
//
// ObservableObject is the base of observable objects. By default an
// object's objectWillChange() is a standard publisher of its own;
// standardObjectWillChange() returns it, so code that needs the standard
// publisher can tell it apart. A type that announces changes some other
// way overrides both: objectWillChange() with its own publisher and
// standardObjectWillChange() with none.

#include "nvk/AnyPublisher.h"
#include "nvk/PassthroughSubject.h"
#include "nvk/Void.h"

#include <optional>

namespace nvk {

class ObservableObjectPublisher {
public:
    using Output = Void;
    using Failure = Never;

    void send() const { subject_.send(Void{}); }
    void subscribe(SubscriberPtr<Output, Failure> subscriber) const { subject_.subscribe(std::move(subscriber)); }
    std::size_t subscriberCount() const { return subject_.subscriberCount(); }

    friend bool operator==(const ObservableObjectPublisher& a, const ObservableObjectPublisher& b) noexcept {
        return a.subject_ == b.subject_;
    }

private:
    PassthroughSubject<Void> subject_;
};

class ObservableObject {
public:
    virtual ~ObservableObject() = default;

    virtual AnyPublisher<Void, Never> objectWillChange() const { return eraseToAnyPublisher(willChange_); }
    virtual std::optional<ObservableObjectPublisher> standardObjectWillChange() const { return willChange_; }

protected:
    ObservableObject() = default;
    // A copy is another object: it announces its own changes.
    ObservableObject(const ObservableObject&) {}
    ObservableObject& operator=(const ObservableObject&) noexcept { return *this; }

private:
    ObservableObjectPublisher willChange_;
};

}  // namespace nvk

/*
 * Exercises properties that announce their writes, checking which events fire, in what order, and
 * what value a subscriber can read while each one is delivered. Writes through an owner's
 * storage() reach the owner's objectWillChange as well as the property's own publishers, while
 * bindObjectWillChange links an owner to a property it does not store. Sinks append to logs or
 * counters held in locals, and their tokens stay in scope so that the subscriptions last through
 * the writes. MainActorPublished delivers later, so its test must run the main executor before it
 * looks at the results.
 */
#include "nvk/MainActorPublished.h"
#include "nvk/PublishedProperty.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace nvk {
namespace published_property_tests {

using Log = std::vector<std::string>;

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// Has no operator==, so a property of this type cannot tell an equal write from a changed one.
struct NoEquality {
    int v = 0;
};

// An observable owner keeping one property the way services do.
template <class Value>
struct Owner final : ObservableObject, DeallocationObservable {
    explicit Owner(std::shared_ptr<PublishedMutableProperty<Value>> p) : property(std::move(p)) {}
    // Hands over both the owner and the member pointer, which lets a write find the owner's
    // publisher. The pointer must be set before this is called; the binding test builds owners
    // with nullptr and never calls it.
    PublishedMutableProperty<Value>& storage() { return PublishedMutableProperty<Value>::storage(*this, &Owner::property); }
    std::shared_ptr<PublishedMutableProperty<Value>> property;
};

// Does not derive from ObservableObject, so storage() finds no owner publisher to notify.
struct PlainOwner {
    std::shared_ptr<PublishedMutableProperty<int>> property;
};

// Returns no standard publisher, which leaves bindObjectWillChange nothing to forward events to.
struct CustomOwner final : ObservableObject, DeallocationObservable {
    std::optional<ObservableObjectPublisher> standardObjectWillChange() const override { return std::nullopt; }
};

TEST(PublishedPropertyTests, AWriteNotifiesInWillChangeWillSetStoreDidSetOrder) {
    Log log;
    // Declared before the property is built because the callbacks reach it by reference through
    // value(). They run only on writes; a callback during construction would dereference null.
    std::shared_ptr<PublishedMutableProperty<int>> property;
    auto value = [&] { return std::to_string(property->value()); };
    property = std::make_shared<PublishedMutableProperty<int>>(
        1, [&](const int& o, const int& n) { log.push_back("willSet " + std::to_string(o) + "->" + std::to_string(n) + " at " + value()); },
        [&](const int& o, const int& n) { log.push_back("didSet " + std::to_string(o) + "->" + std::to_string(n) + " at " + value()); });
    auto owner = std::make_shared<Owner<int>>(property);
    auto t1 = sink(owner->objectWillChange(), [&](const Void&) { log.push_back("objectWillChange at " + value()); });
    auto t2 = sink(property->valueWillChange(), [&](const Void&) { log.push_back("valueWillChange at " + value()); });
    auto t3 = sink(property->publisher(), [&](const int& v) { log.push_back("publisher " + std::to_string(v) + " at " + value()); });
    owner->storage().setValue(2);
    // The stored value is still 1 through every step up to and including the publisher's delivery
    // of 2, so a subscriber that reads the property there gets the old value. Only didSet sees 2.
    EXPECT_EQ(log, (Log{"publisher 1 at 1", "objectWillChange at 1", "valueWillChange at 1", "willSet 1->2 at 1",
                        "publisher 2 at 1", "didSet 1->2 at 2"}));
}

TEST(PublishedPropertyTests, OnlyOnValueChangedSuppressesTheEventsOfEqualWritesOfEquatableValues) {
    struct Row {
        const char* name;
        bool onlyOnChange;
        bool equatable;
        int events;  // owner and valueWillChange events for one equal write
    };
    // An event count of 2 is one from the owner and one from valueWillChange. The last row asks
    // for change-only events too, but without equality the request has no effect.
    for (const Row& row : {Row{"every write", false, true, 2}, Row{"only on change", true, true, 0},
                           Row{"only on change, no equality", true, false, 2}}) {
        SCOPED_TRACE(row.name);
        int events = 0, callbacks = 0, published = 0;
        auto count = [&](const auto&, const auto&) { ++callbacks; };
        // Generic because the two property types differ. The tokens end with each call, so a row
        // counts only its own write.
        auto run = [&](auto property) {
            using V = typename std::decay_t<decltype(*property)>::ValueType;
            auto owner = std::make_shared<Owner<V>>(property);
            auto t1 = sink(owner->objectWillChange(), [&](const Void&) { ++events; });
            auto t2 = sink(property->valueWillChange(), [&](const Void&) { ++events; });
            auto t3 = sink(property->publisher(), [&](const V&) { ++published; });
            // Writes back the value already held, which makes this the equal write.
            owner->storage().setValue(property->value());
        };
        if (row.equatable) {
            run(std::make_shared<PublishedMutableProperty<int>>(3, row.onlyOnChange, count, count));
        } else {
            run(std::make_shared<PublishedMutableProperty<NoEquality>>(NoEquality{}, row.onlyOnChange, count, count));
        }
        EXPECT_EQ(events, row.events);
        EXPECT_EQ(callbacks, 2);  // willSet and didSet run regardless
        EXPECT_EQ(published, 2);  // current value, then the equal write again
    }
}

TEST(PublishedPropertyTests, OwnersThatAreNotObservableGetNoEventsAndMemberWritesNotifyLikeWholeWrites) {
    PlainOwner plain{std::make_shared<PublishedMutableProperty<int>>(0)};
    auto& stored = PublishedMutableProperty<int>::storage(plain, &PlainOwner::property);
    EXPECT_FALSE(stored.hasOwnerPublisher());

    auto property = std::make_shared<PublishedMutableProperty<Point>>(Point{1, 2});
    auto owner = std::make_shared<Owner<Point>>(property);
    Log log;
    auto t1 = sink(owner->objectWillChange(), [&](const Void&) { log.push_back("willChange"); });
    // Changes one member, {1, 2} to {1, 5}, and still raises a single owner event like a whole
    // write.
    owner->storage().set(&Point::y, 5);
    EXPECT_EQ(property->value(), (Point{1, 5}));
    EXPECT_EQ(property->get(&Point::y), 5);
    EXPECT_EQ(log, Log{"willChange"});
}

TEST(PublishedPropertyTests, BindObjectWillChangeBindsOncePerOwnerAndPropertyWhileTheOwnerLives) {
    auto mutableProperty = std::make_shared<PublishedMutableProperty<int>>(0);
    PublishedProperty<int> view1(mutableProperty), view2(mutableProperty);
    auto ownerA = std::make_shared<Owner<int>>(nullptr);
    auto ownerB = std::make_shared<Owner<int>>(nullptr);
    int eventsA = 0, eventsB = 0;
    auto ta = sink(ownerA->objectWillChange(), [&](const Void&) { ++eventsA; });
    auto tb = sink(ownerB->objectWillChange(), [&](const Void&) { ++eventsB; });
    // view1 and view2 wrap the same mutable property, so the three calls for ownerA must leave one
    // subscription: the write of 1 raises eventsA to 1, not 3. ownerB gets its own subscription.
    bindObjectWillChange(ownerA, view1);
    bindObjectWillChange(ownerA, view1);
    bindObjectWillChange(ownerA, view2);
    bindObjectWillChange(ownerB, view2);
    mutableProperty->setValue(1);
    EXPECT_EQ(eventsA, 1);
    EXPECT_EQ(eventsB, 1);

    auto custom = std::make_shared<CustomOwner>();
    bindObjectWillChange(custom, view1);
    // The record of bound properties is kept as an associated object on the owner. Its absence
    // shows that nothing was bound for an owner without a standard publisher.
    EXPECT_FALSE(AssociatedObjectSendableWrapper<std::shared_ptr<detail::SubscribedPublishedProperties>>(
                     custom, std::type_identity<detail::SubscribedPublishedPropertiesAssociatedKey>())
                     .value()
                     .has_value());

    // The subscription ends with the owner.
    ta.cancel();
    ownerA.reset();
    AnyPublishedProperty erased(std::make_shared<PublishedProperty<int>>(mutableProperty));
    int erasedEvents = 0;
    auto te = sink(erased.valueWillChange(), [&](const Void&) { ++erasedEvents; });
    // ownerA is gone by now, so this write must not reach it. eventsB goes from 1 to 2, and the
    // erased view, subscribed just before, counts 1.
    mutableProperty->setValue(2);
    EXPECT_EQ(eventsB, 2);
    EXPECT_EQ(erasedEvents, 1);
}

class MainActorPublishedTests : public ::testing::Test {
protected:
    // The executor is shared by the whole process. Draining it after each test keeps queued
    // deliveries from running during a later test.
    MainExecutor& main = MainExecutor::shared();
    void TearDown() override { main.runUntilIdle(); }
};

TEST_F(MainActorPublishedTests, DeliversOnALaterMainTurnAndDropsDuplicatesWhenAsked) {
    MainActorPublished<int> property(1, true);
    // The copy shares state with the original: the sink listens to the copy while the writes go to
    // property.
    const auto copy = property;
    std::vector<int> seen;
    auto token = sink(copy.projectedValue(), [&](const int& v) {
        EXPECT_TRUE(main.isCurrent());
        seen.push_back(v);
    });
    EXPECT_TRUE(seen.empty());  // never inside the subscribe call
    // Equal to the current value, so it is dropped: 1 at subscription, 1 dropped and 2 delivered
    // give {1, 2}.
    property.setWrappedValue(1);
    property.setWrappedValue(2);
    EXPECT_EQ(property.wrappedValue(), 2);
    // The stored value changes at once, but delivery waits for the executor to run.
    EXPECT_TRUE(seen.empty());
    main.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));

    MainActorPublished<int> every(7);
    std::vector<int> all;
    auto t2 = sink(every.projectedValue(), [&](const int& v) { all.push_back(v); });
    every.setWrappedValue(7);
    // Without the duplicate flag the equal write counts: 7 on subscribing, 7 written, then 8 from
    // modify.
    every.modify([](int& v) { v += 1; });
    main.runUntilIdle();
    EXPECT_EQ(all, (std::vector<int>{7, 7, 8}));
}

}  // namespace published_property_tests
}  // namespace nvk

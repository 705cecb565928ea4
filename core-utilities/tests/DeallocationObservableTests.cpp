/*
 * Exercises callbacks and typed values attached to an object's lifetime. Observed is the carrier
 * and is held by shared_ptr, so it goes when the last owner lets go; its callbacks then run on
 * that thread, in the order attached, and report to a Record. The wrapper tests store an optional
 * value on a carrier under a key, where different keys mean separate slots.
 */
#include "nvk/DeallocationObservable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nvk {
namespace deallocation_observable_tests {

class Observed final : public DeallocationObservable {
public:
    std::string payload = "data";
};

struct Record {
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;

    // The callback keeps a raw pointer to this Record, so the Record must outlive the observed
    // object. The tests declare it first, since locals are destroyed in reverse order. The lock
    // covers callbacks that run on another thread.
    std::function<void()> callback(int number) {
        return [this, number] {
            std::lock_guard guard(mutex);
            order.push_back(number);
            threads.push_back(std::this_thread::get_id());
        };
    }
};

TEST(OnDeinit, CallbacksRunOnceInAttachmentOrderWhenTheObjectGoes) {
    Record record;
    auto object = std::make_shared<Observed>();
    onDeinit(*object, record.callback(1));
    onDeinit(*object, record.callback(2));
    onDeinit(*object, record.callback(3));
    // A second owner shows that giving up one reference runs nothing; only the last release does.
    auto secondOwner = object;
    object.reset();
    EXPECT_TRUE(record.order.empty());
    secondOwner.reset();
    EXPECT_EQ(record.order, (std::vector<int>{1, 2, 3}));
}

TEST(OnDeinit, CallbacksRunOnTheThreadThatReleasesTheLastReference) {
    Record record;
    auto object = std::make_shared<Observed>();
    onDeinit(*object, record.callback(1));
    onDeinit(*object, record.callback(2));
    std::thread::id releasingThread;
    // Moving the pointer into the thread leaves no owner outside it. The lambda is mutable because
    // reset() changes the captured pointer.
    std::thread releaser([owned = std::move(object), &releasingThread]() mutable {
        releasingThread = std::this_thread::get_id();
        owned.reset();
    });
    // After join() the thread's writes are visible here, so record and releasingThread can be read
    // without the lock.
    releaser.join();
    EXPECT_EQ(record.order, (std::vector<int>{1, 2}));
    ASSERT_EQ(record.threads.size(), 2u);
    EXPECT_EQ(record.threads[0], releasingThread);
    EXPECT_EQ(record.threads[1], releasingThread);
    EXPECT_NE(releasingThread, std::this_thread::get_id());
}

TEST(OnDeinit, ConcurrentFirstAttachmentsShareOneList) {
    // A race shows up only under some timings, so the test is repeated; the barrier releases both
    // threads together to make their first attachments overlap.
    for (int round = 0; round < 50; ++round) {
        Record record;
        auto object = std::make_shared<Observed>();
        std::barrier start(2);
        std::thread first([&] {
            start.arrive_and_wait();
            onDeinit(*object, record.callback(1));
        });
        std::thread second([&] {
            start.arrive_and_wait();
            onDeinit(*object, record.callback(2));
        });
        first.join();
        second.join();
        EXPECT_TRUE(record.order.empty());  // a replaced list would have run early
        object.reset();
        // Either thread may attach first, so the number of callbacks is checked and not their
        // order.
        EXPECT_EQ(record.order.size(), 2u);
    }
}

TEST(OnDeinit, ACallbackMayAttachAgainElsewhere) {
    Record record;
    auto later = std::make_shared<Observed>();
    auto object = std::make_shared<Observed>();
    // This callback runs while object is being destroyed and attaches to a different object that
    // is still alive. The number 2 is therefore recorded only when later goes.
    onDeinit(*object, [&] { onDeinit(*later, record.callback(2)); });
    object.reset();
    EXPECT_TRUE(record.order.empty());
    later.reset();
    EXPECT_EQ(record.order, std::vector<int>{2});
}

struct CountKey {
    static const void* key() {
        // A function-local static is initialised once, even with several threads, so repeated
        // calls return the same pointer. That pointer identifies the slot.
        static const void* const k = makeAssociatedKey();
        return k;
    }
};
struct OtherKey {
    static const void* key() {
        static const void* const k = makeAssociatedKey();
        return k;
    }
};

TEST(AssociatedObjectSendableWrapper, ReadsWritesAndClearsOneSlot) {
    const auto object = std::make_shared<Observed>();
    const AssociatedObjectSendableWrapper<int> count(object, std::type_identity<CountKey>{});
    const AssociatedObjectSendableWrapper<int> other(object, std::type_identity<OtherKey>{});
    EXPECT_EQ(count.value(), std::nullopt);
    count.setValue(3);
    EXPECT_EQ(count.value(), 3);
    EXPECT_EQ(other.value(), std::nullopt);
    // The modifier gets the stored optional by reference and dereferences it at once, so the slot
    // must hold a value here; 3 becomes 4.
    count.modifyValue([](std::optional<int>& v) { *v += 1; });
    EXPECT_EQ(count.value(), 4);
    count.setValue(std::nullopt);
    EXPECT_EQ(count.value(), std::nullopt);
}

TEST(AssociatedObjectSendableWrapper, ASlotOfAnotherTypeReadsAbsent) {
    const auto object = std::make_shared<Observed>();
    const AssociatedObjectSendableWrapper<std::string> text(object, std::type_identity<CountKey>{});
    // Same key as text, hence the same slot. Reading it as int gives nullopt and leaves the string
    // in place.
    const AssociatedObjectSendableWrapper<int> number(object, std::type_identity<CountKey>{});
    text.setValue("seven");
    EXPECT_EQ(number.value(), std::nullopt);
    EXPECT_EQ(text.value(), "seven");
}

TEST(AssociatedObjectSendableWrapper, AttachedObjectsLiveAsLongAsTheCarrier) {
    auto carrier = std::make_shared<Observed>();
    auto attached = std::make_shared<Observed>();
    std::weak_ptr<Observed> weakAttached = attached;
    {
        const AssociatedObjectSendableWrapper<std::shared_ptr<Observed>> slot(
            carrier, std::type_identity<OtherKey>{});
        // The move makes the slot the only owner. The wrapper itself ends with this block, so the
        // value that survives is held by the carrier.
        slot.setValue(std::move(attached));
    }
    EXPECT_FALSE(weakAttached.expired());
    carrier.reset();
    EXPECT_TRUE(weakAttached.expired());
}

}  // namespace
}  // namespace nvk

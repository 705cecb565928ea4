/*
 * Attaches values to an object under pointer keys and runs callbacks when that object is
 * destroyed. onDeinit keeps one list of sentinels in the object's slot table; destroying the
 * object releases the table, and the last reference to the list then destroys the sentinels, which
 * make the calls. onDeinit takes the process-wide lock before the object's mutex, and that order
 * must stay the same everywhere.
 */
#include "nvk/DeallocationObservable.h"

#include <cstddef>

namespace nvk {

namespace {

// Runs its callback when destroyed.
class DeinitSentinel final {
public:
    explicit DeinitSentinel(std::function<void()> callback) : callback_(std::move(callback)) {}
    DeinitSentinel(const DeinitSentinel&) = delete;
    DeinitSentinel& operator=(const DeinitSentinel&) = delete;
    ~DeinitSentinel() {
        // Calling an empty std::function would throw, and an exception leaving a destructor ends
        // the program. The same holds for a callback that throws.
        if (callback_) callback_();
    }

private:
    std::function<void()> callback_;
};

// The sentinels of one object. Destroyed with the object's table, it
// destroys its sentinels front to back, outside its lock.
class DeinitCallbackList final {
public:
    void append(std::unique_ptr<DeinitSentinel> sentinel) {
        sentinels_.withLock([&](auto& sentinels) { sentinels.push_back(std::move(sentinel)); });
    }
    ~DeinitCallbackList() {
        auto sentinels = sentinels_.withLock([](auto& list) { return std::exchange(list, {}); });
        // The loop fixes the order of the calls to the order of registration; std::vector leaves
        // its destruction order open.
        for (auto& sentinel : sentinels) sentinel.reset();
    }

private:
    OSAllocatedUnfairLock<std::vector<std::unique_ptr<DeinitSentinel>>> sentinels_;
};

struct OnDeinitCallbacksAssociatedKey {
    static const void* key() {
        static const void* const k = makeAssociatedKey();
        return k;
    }
};

// The bool carries no state; only the lock matters.
const OSAllocatedUnfairLock<bool>& onDeinitLock() {
    static const OSAllocatedUnfairLock<bool> lock(false);
    return lock;
}

}  // namespace

const void* makeAssociatedKey() {
    return new std::byte{};  // never freed: the address is the key
}

DeallocationObservable::~DeallocationObservable() {
    std::vector<Slot> released;
    {
        std::lock_guard guard(mutex_);
        released.swap(slots_);
    }
    // Destroyed here, outside the lock: callback lists run their callbacks.
}

std::any DeallocationObservable::associatedObject(const void* key) const {
    std::lock_guard guard(mutex_);
    for (const auto& slot : slots_) {
        if (slot.key == key) return slot.value;
    }
    return {};
}

void DeallocationObservable::setAssociatedObject(const void* key, std::any value) const {
    // Declared before the guard so that it is destroyed after it: the old value's destructor runs
    // with the mutex released.
    std::any replaced;
    std::lock_guard guard(mutex_);
    for (auto it = slots_.begin(); it != slots_.end(); ++it) {
        if (it->key != key) continue;
        replaced = std::exchange(it->value, std::move(value));
        // Storing an empty value removes the slot, so no slot holds an empty one.
        if (!it->value.has_value()) slots_.erase(it);
        return;
    }
    if (value.has_value()) slots_.push_back(Slot{key, std::move(value)});
}

void onDeinit(const DeallocationObservable& object, std::function<void()> callback) {
    using ListPtr = std::shared_ptr<DeinitCallbackList>;
    const void* key = OnDeinitCallbacksAssociatedKey::key();
    // Lookup and creation share one lock. Otherwise two threads could each create a list, and the
    // second would replace the first and run its callbacks early.
    const ListPtr list = onDeinitLock().withLock([&](bool&) {
        const std::any existing = object.associatedObject(key);
        if (const ListPtr* found = std::any_cast<ListPtr>(&existing)) return *found;
        auto created = std::make_shared<DeinitCallbackList>();
        object.setAssociatedObject(key, created);
        return created;
    });
    list->append(std::make_unique<DeinitSentinel>(std::move(callback)));
}

}  // namespace nvk

/*
 * Renews an identifier text when the application returns after a long enough absence.
 * Notifications reach resignedActive() and becameActive() through onMainExecutor(), so the
 * recorded date needs no lock, while the text sits behind one for readers on other threads.
 * Objects come from make(), because observing needs an owner already in place.
 */
#include "nvk/ForegroundIntervalID.h"

#include "nvk/AppSessionID.h"
#include "nvk/MainExecutor.h"
#include "nvk/NSApplication.h"

#include <utility>

namespace nvk {

namespace {

// The application posts its activation notifications on the main thread;
// a post from elsewhere is moved there, keeping its order.
void onMainExecutor(std::function<void()> job) {
    if (MainExecutor::isMainThread()) {
        job();
    } else {
        MainExecutor::shared().enqueue(std::move(job));
    }
}

}  // namespace

DefaultForegroundIntervalID::DefaultForegroundIntervalID(std::shared_ptr<const CurrentDateProvider> currentDateProvider)
    : currentDateProvider_(std::move(currentDateProvider)), currentValue_(newIdentifierText()) {}

std::shared_ptr<DefaultForegroundIntervalID> DefaultForegroundIntervalID::make(
    std::shared_ptr<const CurrentDateProvider> currentDateProvider, NotificationCenter& center) {
    // make_shared cannot reach the private constructor, hence the plain new.
    std::shared_ptr<DefaultForegroundIntervalID> object(
        new DefaultForegroundIntervalID(std::move(currentDateProvider)));
    // Kept out of the constructor because weak_from_this() yields an empty pointer until a
    // shared_ptr owns the object, and the handlers would then do nothing.
    object->observe(center);
    return object;
}

void DefaultForegroundIntervalID::observe(NotificationCenter& center) {
    // Weak, so neither the observations nor a queued job keeps the object alive; a job that runs
    // after its release does nothing.
    std::weak_ptr<DefaultForegroundIntervalID> weak = weak_from_this();
    resignObservation_ = center.addObserver(
        std::string(NSApplication::willResignActiveNotification), nullptr, [weak](const Notification&) {
            onMainExecutor([weak] {
                if (auto self = weak.lock()) self->resignedActive();
            });
        });
    becomeActiveObservation_ = center.addObserver(
        std::string(NSApplication::didBecomeActiveNotification), nullptr, [weak](const Notification&) {
            onMainExecutor([weak] {
                if (auto self = weak.lock()) self->becameActive();
            });
        });
}

void DefaultForegroundIntervalID::resignedActive() { lastResignActive_ = currentDateProvider_->now(); }

void DefaultForegroundIntervalID::becameActive() {
    if (!lastResignActive_) return;
    const auto elapsed = currentDateProvider_->now() - *lastResignActive_;
    // After a resignation at 400 s, activation at 999 s gives 599 s and keeps the text; at 1000 s
    // it gives 600 s and renews it.
    if (elapsed >= minIntervalBetweenResets) currentValue_.exchange(newIdentifierText());
}

Factory<std::shared_ptr<ForegroundIntervalID>> foregroundIntervalID(const Container& container) {
    return Factory<std::shared_ptr<ForegroundIntervalID>>(container, "foregroundIntervalID",
                                                          []() -> std::shared_ptr<ForegroundIntervalID> {
                                                              return DefaultForegroundIntervalID::make();
                                                          })
        .singleton();
}

}  // namespace nvk

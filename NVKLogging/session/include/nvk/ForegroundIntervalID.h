#pragma once
// The foreground interval identifier: names one stretch of use. It is
// renewed when the application becomes active again at least
// minIntervalBetweenResets (600 s) after it last resigned active; the remote
// log sink reads it for its records.
//
// DefaultForegroundIntervalID observes the application's
// "NSApplicationWillResignActiveNotification" and
// "NSApplicationDidBecomeActiveNotification" (any sender) for as long as it
// lives. Its handlers run on the main executor: directly when the
// notification is posted on the main thread (as the application posts
// them), otherwise enqueued there in posting order. lastResignActive is
// touched only there; currentValue() may be read from any thread and always
// sees a whole identifier.

#include "nvk/Container.h"
#include "nvk/CurrentDateProvider.h"
#include "nvk/Factory.h"
#include "nvk/NotificationCenter.h"
#include "nvk/OSAllocatedUnfairLock.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace nvk {

class ForegroundIntervalID {
public:
    virtual ~ForegroundIntervalID() = default;
    virtual std::string currentValue() const = 0;
};

class DefaultForegroundIntervalID final : public ForegroundIntervalID,
                                          public std::enable_shared_from_this<DefaultForegroundIntervalID> {
public:
    static constexpr std::chrono::seconds minIntervalBetweenResets{600};

    // Starts with a fresh identifier and observes center (the process's
    // default centre, which the shared application posts through).
    static std::shared_ptr<DefaultForegroundIntervalID> make(
        std::shared_ptr<const CurrentDateProvider> currentDateProvider = std::make_shared<DefaultCurrentDateProvider>(),
        NotificationCenter& center = NotificationCenter::defaultCenter());

    std::string currentValue() const override { return currentValue_.value(); }

    // Main executor only. resignedActive records the provider's date;
    // becameActive renews the identifier when at least
    // minIntervalBetweenResets passed since that date (a clock that went
    // backwards keeps it). The recorded date is not cleared.
    void resignedActive();
    void becameActive();

    DefaultForegroundIntervalID(const DefaultForegroundIntervalID&) = delete;
    DefaultForegroundIntervalID& operator=(const DefaultForegroundIntervalID&) = delete;

private:
    explicit DefaultForegroundIntervalID(std::shared_ptr<const CurrentDateProvider> currentDateProvider);
    void observe(NotificationCenter& center);

    std::shared_ptr<const CurrentDateProvider> currentDateProvider_;
    OSAllocatedUnfairLock<std::string> currentValue_;
    std::optional<CurrentDateProvider::Date> lastResignActive_;
    NotificationObservation resignObservation_;
    NotificationObservation becomeActiveObservation_;
};

// Container.foregroundIntervalID: key "foregroundIntervalID", singleton
// scope, a DefaultForegroundIntervalID on the default centre.
Factory<std::shared_ptr<ForegroundIntervalID>> foregroundIntervalID(const Container& container = Container::shared());

class ForegroundIntervalIDProviding {
public:
    virtual ~ForegroundIntervalIDProviding() = default;
    // By default resolved from the shared container.
    virtual std::shared_ptr<ForegroundIntervalID> foregroundIntervalID() const {
        return nvk::foregroundIntervalID()();
    }
};

}  // namespace nvk

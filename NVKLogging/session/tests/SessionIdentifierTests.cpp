/*
 * Checks that the app session text is stable and that the foreground identifier is renewed at the
 * right moments. Most foreground tests use a fixture with its own notification centre and a
 * hand-set clock, post activation notifications and compare the identifier before and after. The
 * table test expects its handlers to have run when post() returns, so it must run on the main
 * thread. The cross-thread test instead drains the main executor by hand.
 */
#include "nvk/AppSessionID.h"
#include "nvk/ForegroundIntervalID.h"
#include "nvk/MainExecutor.h"
#include "nvk/NSApplication.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <thread>

using namespace std::chrono_literals;
using nvk::DefaultForegroundIntervalID;
using nvk::NSApplication;

namespace session_identifier_tests {

// Time moves only through set(), counted from a fixed start, so each step lands on an exact
// second.
class ManualDateProvider final : public nvk::CurrentDateProvider {
public:
    Date now() const override { return now_; }
    std::string timeZone() const override { return "UTC"; }
    void set(std::chrono::seconds sinceStart) { now_ = Date(1'700'000'000s + sinceStart); }

private:
    Date now_{1'700'000'000s};
};

// Declaration order matters: interval is built from center and clock, and is released before them,
// so its observations end while the centre still exists.
struct Fixture {
    nvk::NotificationCenter center;
    std::shared_ptr<ManualDateProvider> clock = std::make_shared<ManualDateProvider>();
    std::shared_ptr<DefaultForegroundIntervalID> interval = DefaultForegroundIntervalID::make(clock, center);

    // The clock is set before the post, because the handler reads it while the post is running.
    void resignAt(std::chrono::seconds t) {
        clock->set(t);
        center.post(std::string(NSApplication::willResignActiveNotification));
    }
    void activateAt(std::chrono::seconds t) {
        clock->set(t);
        center.post(std::string(NSApplication::didBecomeActiveNotification));
    }
};


TEST(SessionIdentifierTests, AppSessionIDIsOneLowerCaseUUIDPerProcess) {
    const std::string first = nvk::appSessionID()();
    EXPECT_EQ(first.size(), 36u);
    EXPECT_TRUE(std::none_of(first.begin(), first.end(), [](unsigned char c) { return std::isupper(c); }));
    // A second resolution must return the stored text; a fresh UUID would differ.
    EXPECT_EQ(nvk::appSessionID()(), first);
    EXPECT_EQ(nvk::AppSessionIDProviding().appSessionID(), first);
    EXPECT_EQ(nvk::appSessionID().key(), "appSessionID");
}

TEST(SessionIdentifierTests, ForegroundIntervalRegistrationIsASingleton) {
    const auto registration = nvk::foregroundIntervalID();
    EXPECT_EQ(registration.key(), "foregroundIntervalID");
    const auto value = registration();
    ASSERT_TRUE(value);
    // Equal pointers show that the provider's default implementation resolves the same object.
    EXPECT_EQ(nvk::ForegroundIntervalIDProviding().foregroundIntervalID(), value);
    EXPECT_EQ(value->currentValue().size(), 36u);
}

TEST(SessionIdentifierTests, RenewsAfterTenMinutesAway) {
    struct Step {
        enum { resign, activate } kind;
        std::chrono::seconds at;
        bool renewed;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // In the fourth case the activation at 300 s is 300 s after the first resignation and keeps
    // the text; the resignation at 400 s replaces the date, and 1100 - 400 = 700 s renews it. In
    // the fifth, 700 s is measured from 0 s because an activation does not clear the date.
    const Case cases[] = {
        {"activation without resignation keeps it", {{Step::activate, 900s, false}}},
        {"599 s keeps it", {{Step::resign, 0s, false}, {Step::activate, 599s, false}}},
        {"exactly 600 s renews it", {{Step::resign, 0s, false}, {Step::activate, 600s, true}}},
        {"only the latest resignation counts",
         {{Step::resign, 0s, false}, {Step::activate, 300s, false}, {Step::resign, 400s, false},
          {Step::activate, 1100s, true}}},
        {"a second activation measures from the same resignation",
         {{Step::resign, 0s, false}, {Step::activate, 300s, false}, {Step::activate, 700s, true}}},
        {"a clock that went backwards keeps it", {{Step::resign, 1000s, false}, {Step::activate, 0s, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps a resignation date from carrying over.
        Fixture fixture;
        for (const auto& step : c.steps) {
            const std::string before = fixture.interval->currentValue();
            if (step.kind == Step::resign) {
                fixture.resignAt(step.at);
            } else {
                fixture.activateAt(step.at);
            }
            EXPECT_EQ(fixture.interval->currentValue() != before, step.renewed) << "at " << step.at.count();
        }
    }
}

TEST(SessionIdentifierTests, NotificationsFromOtherThreadsAreHandledOnTheMainExecutor) {
    Fixture fixture;
    const std::string before = fixture.interval->currentValue();
    // The count of 1 expected below also needs the shared executor's queue to be empty at this
    // point.
    std::thread poster([&] {
        fixture.center.post(std::string(NSApplication::willResignActiveNotification));
    });
    poster.join();
    // The handler reads the clock when it runs, on the main executor.
    EXPECT_EQ(nvk::MainExecutor::shared().runUntilIdle(), 1u);
    // The resignation was recorded at the clock's start, so this is exactly the renewal threshold.
    fixture.clock->set(600s);
    std::thread activator([&] {
        fixture.center.post(std::string(NSApplication::didBecomeActiveNotification));
    });
    activator.join();
    // The activation is only queued so far; the identifier may change once the executor runs.
    EXPECT_EQ(fixture.interval->currentValue(), before);
    nvk::MainExecutor::shared().runUntilIdle();
    EXPECT_NE(fixture.interval->currentValue(), before);
}

TEST(SessionIdentifierTests, StopsObservingWhenReleased) {
    Fixture fixture;
    std::weak_ptr<DefaultForegroundIntervalID> weak = fixture.interval;
    fixture.interval.reset();
    // Expiry shows that the observers hold no owning reference; the post that follows must cope
    // with the object being gone.
    EXPECT_TRUE(weak.expired());
    fixture.center.post(std::string(NSApplication::willResignActiveNotification));
}

TEST(SessionIdentifierTests, DefaultDateProviderReadsTheSystem) {
    nvk::DefaultCurrentDateProvider provider;
    const auto before = std::chrono::system_clock::now();
    EXPECT_GE(provider.now(), before);
    EXPECT_FALSE(provider.timeZone().empty());
}

}  // namespace session_identifier_tests

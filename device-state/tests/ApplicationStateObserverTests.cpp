/*
 * Checks how window and activation events become application states, plus the text and equality of
 * the state models and the idle timer token. The first two observer tests keep the window model's
 * notifications away from the observer and inject events by hand, which shows what each event does
 * alone. A later test puts both on one centre to cover the real sequence and the release of the
 * observer.
 */
#include "nvk/ApplicationStateObserver.h"
#include "nvk/IdleTimerService.h"
#include "nvk/NSApplication.h"
#include "nvk/NSWindow.h"
#include "nvk/NetworkState.h"
#include "nvk/Sink.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace application_state_observer_tests {

using nvk::ApplicationState;
using nvk::DefaultApplicationStateObserver;
using nvk::NotificationCenter;
using nvk::NSApplication;
using nvk::NSWindow;

// The windows live on one centre; the observer listens on another, so
// each test decides exactly which events it sees.
struct Harness {
    NotificationCenter windowCenter;
    NotificationCenter observed;
    // Declared after windowCenter because its initializer uses that centre; members are
    // initialized in declaration order.
    std::shared_ptr<NSApplication> app = NSApplication::make(windowCenter);

    // The level is set before the window is shown, so a status-bar window is never on screen at
    // the normal level.
    std::shared_ptr<NSWindow> window(bool shown, int level = nvk::NSWindowLevel::normal) {
        auto w = NSWindow::make(app);
        w->setLevel({level});
        if (shown) w->makeKeyAndOrderFront();
        return w;
    }
    std::shared_ptr<DefaultApplicationStateObserver> observer() {
        return DefaultApplicationStateObserver::make(observed, nvk::applicationStateSource(app));
    }
    // Posts the event and changes nothing else. The handlers read the window's current flags, so a
    // step has to alter the window first and inject afterwards.
    void inject(std::string_view name, std::shared_ptr<const void> sender) { observed.post(std::string(name), sender); }
};

// No event is injected here, so the expected state comes only from the reading start() takes of
// the windows.
TEST(ApplicationStateObserverTests, InitialStateFromTheWindowsAtConstruction) {
    struct Case {
        const char* what;
        std::function<void(Harness&, std::vector<std::shared_ptr<NSWindow>>&)> setUp;
        ApplicationState expected;
    };
    std::vector<Case> cases{
        {"one visible window", [](Harness& h, auto& ws) { ws.push_back(h.window(true)); }, ApplicationState::active()},
        {"no windows", [](Harness&, auto&) {}, ApplicationState::background()},
        {"only a status-level window",
         [](Harness& h, auto& ws) { ws.push_back(h.window(true, nvk::NSWindowLevel::statusBar)); },
         ApplicationState::background()},
        {"an ordered-out window", [](Harness& h, auto& ws) { ws.push_back(h.window(false)); },
         ApplicationState::background()},
        {"a miniaturized window",
         [](Harness& h, auto& ws) {
             // Shown first and then miniaturized, so it is the miniaturizing that hides it, not a
             // window that was never ordered in.
             ws.push_back(h.window(true));
             ws.back()->miniaturize();
         },
         ApplicationState::background()},
    };
    for (const auto& c : cases) {
        // A new harness for each case keeps one case's windows out of the next one's count.
        Harness h;
        // Holds the case's windows until the checks are done.
        std::vector<std::shared_ptr<NSWindow>> windows;
        c.setUp(h, windows);
        auto before = std::chrono::system_clock::now();
        auto observer = h.observer();
        EXPECT_EQ(observer->state(), c.expected) << c.what;
        // The first derived state has nothing before it, whichever state it is.
        EXPECT_EQ(observer->previousState(), ApplicationState::unknown()) << c.what;
        ASSERT_TRUE(observer->lastStateChange().has_value()) << c.what;
        // Even the initial state gets a time stamp, taken while the observer was being built.
        EXPECT_GE(*observer->lastStateChange(), before) << c.what;
    }
}

// Injected window and activation events, in order, and the state after each.
TEST(ApplicationStateObserverTests, EventsToStates) {
    Harness h;
    // Shown before the observer exists, so it counts in the initial reading but is not yet in the
    // observer's tracked set.
    auto w = h.window(true);
    auto status = h.window(true, nvk::NSWindowLevel::statusBar);
    auto observer = h.observer();
    ASSERT_EQ(observer->state(), ApplicationState::active());

    auto active = ApplicationState::active(), background = ApplicationState::background();
    struct Step {
        const char* what;
        std::function<void()> act;
        ApplicationState state;
        ApplicationState previous;
    };
    // The steps build on each other: each starts from the windows and tracked set the one before
    // left, so reordering them changes the expected values.
    std::vector<Step> steps{
        {"miniaturize before any window event",
         [&] {
             // The observer has seen no window event yet, so the miniaturize notification alone
             // does not move it off its initial reading.
             w->miniaturize();
             h.inject(NSWindow::didMiniaturizeNotification, w);
         },
         active, ApplicationState::unknown()},
        {"occlusion event of the miniaturized window", [&] { h.inject(NSWindow::didChangeOcclusionStateNotification, w); },
         background, active},
        // A miniaturized window is not visible, so the occlusion event took
        // it out of the set; restoring brings the occlusion event that puts
        // it back.
        {"deminiaturize", [&] {
             // The first notification evaluates a set without this window and changes nothing; the
             // occlusion event then adds the window and brings back active.
             w->deminiaturize();
             h.inject(NSWindow::didDeminiaturizeNotification, w);
             h.inject(NSWindow::didChangeOcclusionStateNotification, w);
         },
         active, background},
        {"resign active with a window showing", [&] { h.inject(NSApplication::willResignActiveNotification, h.app); },
         active, background},
        {"window ordered out",
         [&] {
             // An ordered-out window is not visible, so the event removes it from the set. The
             // empty set means background, with active as the previous state.
             w->orderOut();
             h.inject(NSWindow::didChangeOcclusionStateNotification, w);
         },
         background, active},
        {"become active with no window showing", [&] { h.inject(NSApplication::didBecomeActiveNotification, h.app); },
         background, active},
        {"key event of a status-level window", [&] { h.inject(NSWindow::didBecomeKeyNotification, status); },
         background, active},
        {"activation from another sender is ignored",
         [&] { h.inject(NSApplication::didBecomeActiveNotification, status); }, background, active},
        {"window back in front",
         [&] {
             // The key event puts the window back into the set, as an occlusion event would.
             w->makeKeyAndOrderFront();
             h.inject(NSWindow::didBecomeKeyNotification, w);
         },
         active, background},
        {"miniaturized once tracked",
         [&] {
             // Now the window is in the set, so the miniaturize notification is enough by itself,
             // unlike in the first step.
             w->miniaturize();
             h.inject(NSWindow::didMiniaturizeNotification, w);
         },
         background, active},
    };
    for (const auto& step : steps) {
        auto stamp = observer->lastStateChange();
        // Worked out before the step runs, since afterwards the observer already holds the new
        // state.
        bool changes = step.state != observer->state();
        step.act();
        EXPECT_EQ(observer->state(), step.state) << step.what << ": " << observer->state().textValue();
        EXPECT_EQ(observer->previousState(), step.previous) << step.what;
        if (changes) {
            // Not strictly greater, because two changes can fall within one clock tick.
            EXPECT_GE(observer->lastStateChange(), stamp) << step.what;
        } else {
            // An event that leaves the state alone must not touch the time stamp either.
            EXPECT_EQ(observer->lastStateChange(), stamp) << step.what;
        }
    }
}

// The window model's own notifications on the observer's centre.
TEST(ApplicationStateObserverTests, FollowsTheWindowModelAndStopsWhenReleased) {
    // Application and observer share this centre, so the window calls below reach the observer
    // without any injection.
    NotificationCenter center;
    auto app = NSApplication::make(center);
    auto window = NSWindow::make(app);
    window->makeKeyAndOrderFront();
    auto observer = DefaultApplicationStateObserver::make(center, nvk::applicationStateSource(app));

    std::vector<std::string> seen;
    auto token = nvk::sink(observer->statePublisher(), [&](ApplicationState s) {
        // Announced during the state assignment: previousState is already
        // the old state, state still reads the old one.
        seen.push_back(std::string(s.textValue()) + " prev " + std::string(observer->previousState().textValue()) +
                       " old " + std::string(observer->state().textValue()));
    });
    // Adds no entry to seen, because activation does not alter a state that is already active.
    app->setActive(true);
    window->miniaturize();
    window->deminiaturize();
    window->close();
    // The first entry is the current value delivered on subscribing; the other three come from
    // miniaturizing, restoring and closing.
    EXPECT_EQ(seen, (std::vector<std::string>{"active prev unknown old active", "background prev active old active",
                                              "active prev background old background",
                                              "background prev active old active"}));

    auto second = NSWindow::make(app);
    // Expiry shows that the notification handlers do not own the observer. The observer owns their
    // registrations, so a strong capture would form a cycle and keep it alive.
    std::weak_ptr<DefaultApplicationStateObserver> weak = observer;
    observer.reset();
    token.cancel();
    EXPECT_TRUE(weak.expired());
    second->makeKeyAndOrderFront();  // nothing left to deliver to
}

TEST(ApplicationStateObserverTests, RegistrationIsOneObserverBuiltOnFirstRead) {
    // A container of its own keeps the cached observer apart from the shared container's.
    nvk::Container container;
    auto registration = nvk::applicationStateObserverRegistration(container);
    auto first = nvk::mainActorValue(registration);
    // Two reads must give the same object, not merely equal states.
    EXPECT_EQ(first.get(), nvk::mainActorValue(registration).get());
    // Holds whatever windows the shared application has, because a new observer records unknown as
    // its previous state.
    EXPECT_EQ(first->previousState(), ApplicationState::unknown());
}

// Normalizing turns becoming active into active and leaves the other states as they are.
TEST(ApplicationStateTests, TextFormsEqualityAndNormalization) {
    struct Case {
        ApplicationState state;
        const char* text;
        ApplicationState normalized;
    };
    for (const auto& c : std::vector<Case>{
             {ApplicationState::inactive(), "inactive", ApplicationState::inactive()},
             {ApplicationState::inactive(true), "becoming_active", ApplicationState::active()},
             {ApplicationState::active(), "active", ApplicationState::active()},
             {ApplicationState::background(), "background", ApplicationState::background()},
             {ApplicationState::unknown(), "unknown", ApplicationState::unknown()},
         }) {
        EXPECT_EQ(c.state.textValue(), c.text);
        EXPECT_EQ(c.state.normalized(), c.normalized) << c.text;
    }
    // The two differ only in the becoming-active flag, so equality has to include it.
    EXPECT_NE(ApplicationState::inactive(true), ApplicationState::inactive(false));

    using N = nvk::NetworkState;
    using I = N::InterfaceType;
    auto maybeWifi = N::maybeAvailable({I::wifi});
    // Same interfaces but a different kind: the kind is compared first and settles it.
    EXPECT_NE(maybeWifi, N::available({I::wifi}));
    // Same kind but lists of one and two interfaces, so the comparison falls to the lists.
    EXPECT_NE(maybeWifi, N::maybeAvailable({I::wifi, I::cellular}));
    EXPECT_EQ(maybeWifi, N::maybeAvailable({I::wifi}));
    EXPECT_EQ(maybeWifi.textValue(), "maybe available");
    EXPECT_EQ(nvk::textValue(I::wiredEthernet), "wired_ethernet");
    auto denied = N::unavailable(N::UnavailableReason::localNetworkDenied);
    // Asserted rather than expected, because the pointer is dereferenced next.
    ASSERT_NE(denied.unavailableReason(), nullptr);
    EXPECT_EQ(nvk::textValue(*denied.unavailableReason()), "local_network_denied");
    EXPECT_TRUE(denied.interfaceTypes().empty());
    // A reason exists only for the unavailable kind; the others give null.
    EXPECT_EQ(maybeWifi.unavailableReason(), nullptr);
}

TEST(IdleTimerServiceTests, TokenKeepsTheReasonOnly) {
    nvk::Container container;
    auto service = nvk::idleTimerService(container).resolve();
    auto token = service->disableIdleTimer("video call");
    EXPECT_EQ(token->reasonName(), "video call");
    // Two separately built factories on one container still resolve to the same service.
    EXPECT_EQ(service.get(), nvk::idleTimerService(container).resolve().get());
}

}  // namespace application_state_observer_tests

/*
 * Turns window and activation notifications into one application state: active while some counted
 * window shows, background when none does. make() builds the observer, and start() takes a first
 * reading from the application's windows, subscribes, and publishes that reading through derive().
 * Afterwards window events maintain windowSet_, reevaluateWindows() reduces the set to
 * allWindowsHidden_, and derive() publishes only when the result differs from the last one.
 */
#include "nvk/ApplicationStateObserver.h"

#include "nvk/Log.h"
#include "nvk/NSApplication.h"
#include "nvk/NSWindow.h"

#include <algorithm>
#include <string>

namespace nvk {

// Created on first use and not deleted, so code that logs from static destructors at exit still
// finds a live object.
const Log& appStateLog() {
    static const Log* log = new Log("appstate");
    return *log;
}

namespace {

class NSApplicationStateSource final : public ApplicationStateProtocol {
public:
    explicit NSApplicationStateSource(std::shared_ptr<NSApplication> app) : app_(std::move(app)) {}
    ApplicationState applicationState() const override {
        return app_->isActive() ? ApplicationState::active() : ApplicationState::inactive();
    }
    std::vector<std::shared_ptr<NSWindow>> windows() const override { return app_->windows(); }
    // The application is its own sender, which limits the activation subscriptions in start() to
    // this application's notifications.
    std::shared_ptr<const void> notificationSender() const override { return app_; }

private:
    std::shared_ptr<NSApplication> app_;
};

// Status-bar-level windows are left out: one that stays on screen would otherwise keep the state
// from reaching background.
bool isCounted(const NSWindow& window) { return window.level().rawValue != NSWindowLevel::statusBar; }

bool isShowing(const NSWindow& window) {
    return window.occlusionState().contains(NSWindowOcclusionState::visible) && window.isVisible() &&
           !window.isMiniaturized();
}

}  // namespace

std::shared_ptr<ApplicationStateProtocol> applicationStateSource(std::shared_ptr<NSApplication> application) {
    return std::make_shared<NSApplicationStateSource>(std::move(application));
}

std::shared_ptr<DefaultApplicationStateObserver> DefaultApplicationStateObserver::make(
    NotificationCenter& notificationCenter, std::shared_ptr<ApplicationStateProtocol> application) {
    if (!application) application = applicationStateSource(NSApplication::shared());
    std::shared_ptr<DefaultApplicationStateObserver> observer(
        new DefaultApplicationStateObserver(notificationCenter, std::move(application)));
    // start() calls weak_from_this(), which is empty until a shared_ptr owns the object, so it
    // cannot move into the constructor.
    observer->start();
    return observer;
}

DefaultApplicationStateObserver::DefaultApplicationStateObserver(NotificationCenter& center,
                                                                 std::shared_ptr<ApplicationStateProtocol> application)
    : notificationCenter_(center), application_(std::move(application)) {}

AnyPublisher<ApplicationState, Never> DefaultApplicationStateObserver::statePublisher() const {
    return AnyPublisher<ApplicationState, Never>(state_.publisher());
}

void DefaultApplicationStateObserver::start() {
    auto windows = application_->windows();
    // none_of is true for an empty list, so an application without windows starts in background.
    allWindowsHidden_ =
        std::none_of(windows.begin(), windows.end(), [](auto& w) { return isCounted(*w) && isShowing(*w); });
    activity_ = application_->applicationState();

    // The pipeline holds the observer weakly; releasing the observer drops
    // the observations with it.
    std::weak_ptr<DefaultApplicationStateObserver> weak = weak_from_this();
    auto observe = [&](std::string_view name, std::shared_ptr<const void> sender, auto handler) {
        bag_.push_back(notificationCenter_.addObserver(
            std::string(name), std::move(sender), [weak, handler](const Notification& notification) {
                if (auto self = weak.lock()) handler(*self, notification);
            }));
    };
    auto onWindowEvent = [](DefaultApplicationStateObserver& self, const Notification& n) {
        if (auto window = self.countedWindow(n)) self.windowEvent(window);
    };
    // Miniaturizing leaves windowSet_ as it is; isShowing() reads the window's current flag, so
    // evaluating the set again is enough.
    auto onMiniaturize = [](DefaultApplicationStateObserver& self, const Notification& n) {
        if (self.countedWindow(n)) self.reevaluateWindows();
    };
    observe(NSWindow::didBecomeKeyNotification, nullptr, onWindowEvent);
    observe(NSWindow::willCloseNotification, nullptr, onWindowEvent);
    observe(NSWindow::didChangeOcclusionStateNotification, nullptr, onWindowEvent);
    observe(NSWindow::didMiniaturizeNotification, nullptr, onMiniaturize);
    observe(NSWindow::didDeminiaturizeNotification, nullptr, onMiniaturize);
    auto sender = application_->notificationSender();
    observe(NSApplication::didBecomeActiveNotification, sender,
            [](DefaultApplicationStateObserver& self, const Notification&) {
                self.setActivity(ApplicationState::active());
            });
    observe(NSApplication::willResignActiveNotification, sender,
            [](DefaultApplicationStateObserver& self, const Notification&) {
                self.setActivity(ApplicationState::inactive());
            });
    // Runs even though nothing has changed yet: lastDerived_ is empty, so this call publishes the
    // initial state.
    derive();
}

std::shared_ptr<NSWindow> DefaultApplicationStateObserver::countedWindow(const Notification& notification) const {
    // Senders are untyped: a window is one of the application's own.
    if (!notification.object) return nullptr;
    for (auto& window : application_->windows()) {
        if (window.get() == notification.object.get()) return isCounted(*window) ? window : nullptr;
    }
    return nullptr;
}

void DefaultApplicationStateObserver::windowEvent(const std::shared_ptr<NSWindow>& window) {
    // Drops expired entries and the window itself before it may be added again, so a window is in
    // the set at most once.
    std::erase_if(windowSet_, [&](const std::weak_ptr<NSWindow>& w) {
        auto held = w.lock();
        return !held || held == window;
    });
    if (window->isVisible() && !window->isClosed()) windowSet_.push_back(window);
    windowSetUpdated_ = true;
    reevaluateWindows();
}

void DefaultApplicationStateObserver::reevaluateWindows() {
    // Before the first window event the set is empty and would read as all hidden. Until then the
    // reading taken in start() stands, even if a miniaturize notification arrives.
    if (!windowSetUpdated_) return;
    bool hidden = std::none_of(windowSet_.begin(), windowSet_.end(), [](const std::weak_ptr<NSWindow>& w) {
        auto window = w.lock();
        return window && isShowing(*window);
    });
    if (hidden == allWindowsHidden_) return;
    allWindowsHidden_ = hidden;
    derive();
}

void DefaultApplicationStateObserver::setActivity(ApplicationState activity) {
    if (activity == activity_) return;
    activity_ = activity;
    derive();
}

void DefaultApplicationStateObserver::derive() {
    // Window visibility alone picks the state, so resigning active while a window shows leaves it
    // active.
    ApplicationState next = allWindowsHidden_ ? ApplicationState::background() : ApplicationState::active();
    if (lastDerived_ && *lastDerived_ == next) return;
    // On the first call there is no earlier state and previous is unknown. With one visible window
    // that gives unknown then active; hiding it later gives active then background.
    ApplicationState previous = lastDerived_.value_or(ApplicationState::unknown());
    lastDerived_ = next;
    // Set before state_, because subscribers are told during the state_ assignment and may read
    // previousState() there.
    previousState_.set(previous);
    state_.set(next);
    lastStateChange_.set(std::chrono::system_clock::now());
}

ApplicationStateObserverRegistration applicationStateObserverRegistration(const Container& container) {
    // The observer is cached in the container. No application is passed, so make() falls back to
    // NSApplication::shared().
    return mainActorRegistration<std::shared_ptr<ApplicationStateObserver>>(
               container, "applicationStateObserver",
               []() -> std::shared_ptr<ApplicationStateObserver> {
                   return DefaultApplicationStateObserver::make(NotificationCenter::defaultCenter());
               })
        .singleton();
}

}  // namespace nvk

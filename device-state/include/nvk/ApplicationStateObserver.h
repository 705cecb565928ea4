#pragma once
// The application-state observer of the desktop: the state follows the
// application's activity and whether any of its windows is showing.
//
// A window counts unless it sits at the status-bar level; a counted window
// is showing when its occlusion state includes visible, it is ordered in
// and not miniaturized. The observer starts from the application's windows
// at construction; afterwards it tracks the windows that posted a key,
// will-close or occlusion notification (held weakly: added while visible,
// removed otherwise) and re-evaluates them on those and on miniaturize /
// deminiaturize notifications. Miniaturize notifications before the first
// such window event change nothing.
//
// A showing window gives active whatever the activity (resigning while a
// window stays visible changes nothing); no showing window gives
// background. Each change sets previousState, then state, then
// lastStateChange, each announced to its subscribers before it is stored.
// Main thread only.

#include "nvk/AnyPublisher.h"
#include "nvk/ApplicationState.h"
#include "nvk/Container.h"
#include "nvk/Factory.h"
#include "nvk/NotificationCenter.h"
#include "nvk/Published.h"
#include "nvk/Scopes.h"

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace nvk {

class Log;
class NSApplication;
class NSWindow;

// The log "appstate"; nothing writes to it.
const Log& appStateLog();

class ApplicationStateObserver {
public:
    using Date = std::chrono::system_clock::time_point;
    virtual ~ApplicationStateObserver() = default;
    virtual ApplicationState state() const = 0;
    virtual ApplicationState previousState() const = 0;
    virtual std::optional<Date> lastStateChange() const = 0;
    // The current state to each new subscriber, then every assignment.
    virtual AnyPublisher<ApplicationState, Never> statePublisher() const = 0;
};

// What the observer reads of the application.
class ApplicationStateProtocol {
public:
    virtual ~ApplicationStateProtocol() = default;
    virtual ApplicationState applicationState() const = 0;
    virtual std::vector<std::shared_ptr<NSWindow>> windows() const = 0;
    // The sender of the application's activation notifications.
    virtual std::shared_ptr<const void> notificationSender() const = 0;
};

// NSApplication as seen by the observer: active when it is active,
// inactive (not becoming active) otherwise.
std::shared_ptr<ApplicationStateProtocol> applicationStateSource(std::shared_ptr<NSApplication> application);

class DefaultApplicationStateObserver final : public ApplicationStateObserver,
                                              public std::enable_shared_from_this<DefaultApplicationStateObserver> {
public:
    // application: the shared NSApplication when null.
    static std::shared_ptr<DefaultApplicationStateObserver> make(
        NotificationCenter& notificationCenter, std::shared_ptr<ApplicationStateProtocol> application = nullptr);

    ApplicationState state() const override { return state_.value(); }
    ApplicationState previousState() const override { return previousState_.value(); }
    std::optional<Date> lastStateChange() const override { return lastStateChange_.value(); }
    AnyPublisher<ApplicationState, Never> statePublisher() const override;

    Published<ApplicationState>::Publisher previousStatePublisher() const { return previousState_.publisher(); }
    Published<std::optional<Date>>::Publisher lastStateChangePublisher() const { return lastStateChange_.publisher(); }

private:
    DefaultApplicationStateObserver(NotificationCenter& center, std::shared_ptr<ApplicationStateProtocol> application);
    void start();
    std::shared_ptr<NSWindow> countedWindow(const Notification& notification) const;
    void windowEvent(const std::shared_ptr<NSWindow>& window);
    void reevaluateWindows();
    void setActivity(ApplicationState activity);
    void derive();

    NotificationCenter& notificationCenter_;
    std::shared_ptr<ApplicationStateProtocol> application_;
    Published<ApplicationState> state_{ApplicationState::inactive()};
    Published<ApplicationState> previousState_{ApplicationState::unknown()};
    Published<std::optional<Date>> lastStateChange_{std::nullopt};

    std::vector<std::weak_ptr<NSWindow>> windowSet_;
    bool windowSetUpdated_ = false;
    bool allWindowsHidden_ = true;
    ApplicationState activity_ = ApplicationState::inactive();
    std::optional<ApplicationState> lastDerived_;
    std::vector<NotificationObservation> bag_;
};

using ApplicationStateObserverRegistration = MainActorRegistration<std::shared_ptr<ApplicationStateObserver>>;

// "applicationStateObserver", singleton: built on the first main-thread
// read with the default centre and the shared application.
ApplicationStateObserverRegistration applicationStateObserverRegistration(
    const Container& container = Container::shared());

class ApplicationStateObserverProviding {
public:
    virtual ~ApplicationStateObserverProviding() = default;
    // Main thread. Resolves the application-wide registration.
    virtual std::shared_ptr<ApplicationStateObserver> applicationStateObserver() const {
        return mainActorValue(applicationStateObserverRegistration());
    }
};

}  // namespace nvk

#include "nvk/EventMonitor.h"

#include "nvk/LifecycleHooks.h"
#include "nvk/MainExecutor.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/Node.h"

#include <array>
#include <memory>

namespace nvk {

namespace {

constexpr std::array<KeyboardKey, 11> kKeyboardKeys{
    KeyboardKey::returnKey, KeyboardKey::tab,       KeyboardKey::space,      KeyboardKey::backspace,
    KeyboardKey::escape,    KeyboardKey::home,      KeyboardKey::end,        KeyboardKey::leftArrow,
    KeyboardKey::rightArrow, KeyboardKey::downArrow, KeyboardKey::upArrow};

// Removes its monitor when released; the view state is its only owner, so
// clearing or replacing the state removes the monitor.
class GarbageCollectedEventMonitor {
public:
    explicit GarbageCollectedEventMonitor(NSEvent::MonitorToken monitor) : monitor_(std::move(monitor)) {}
    ~GarbageCollectedEventMonitor() {
        if (monitor_) NSEvent::removeMonitor(monitor_);
    }
    GarbageCollectedEventMonitor(const GarbageCollectedEventMonitor&) = delete;
    GarbageCollectedEventMonitor& operator=(const GarbageCollectedEventMonitor&) = delete;

private:
    NSEvent::MonitorToken monitor_;
};

struct MonitorState {
    std::unique_ptr<GarbageCollectedEventMonitor> monitor;
};

struct EventMonitorViewModifier {
    std::uint64_t eventMask;
    EventMonitorAction action;

    ui::View body(ui::ViewContext& ctx, ui::View content) const {
        auto state = ctx.stateObject<MonitorState>([] { return new MonitorState(); });
        std::weak_ptr<MonitorState> weakState = state;
        std::weak_ptr<ui::Node> owner = ctx.node().weak_from_this();
        auto install = [weakState, owner, mask = eventMask, action = action] {
            auto s = weakState.lock();
            if (!s) return;
            auto token = NSEvent::addLocalMonitorForEvents(mask, [owner, action](const NSEvent& event) -> std::optional<NSEvent> {
                auto node = owner.lock();
                if (!node || !node->isMounted || !action) return event;
                if (action(event)) return std::nullopt;
                return event;
            });
            s->monitor = std::make_unique<GarbageCollectedEventMonitor>(std::move(token));
        };
        auto remove = [weakState] {
            if (auto s = weakState.lock()) s->monitor.reset();
        };
        // After dismantling, the state is released with the view; the queued
        // job keeps it until the next turn and clears it there.
        auto removeAsync = [weakState] {
            auto s = weakState.lock();
            if (!s) return;
            MainExecutor::shared().enqueue([s] { s->monitor.reset(); });
        };
        return std::move(content) | ui::onAppear(install) | ui::onDisappear(remove) | onDismantle(removeAsync);
    }
};

}  // namespace

std::optional<KeyboardKey> keyboardKeyFromRawValue(int value) {
    for (KeyboardKey key : kKeyboardKeys)
        if (rawValue(key) == value) return key;
    return std::nullopt;
}

bool keyDownMatches(const NSEvent& event, KeyboardKey key, NSEventModifierFlags modifiers, bool ignoresModifiers) {
    if (event.keyCode() != rawValue(key)) return false;
    return ignoresModifiers || (event.modifierFlags().rawValue & modifiers.rawValue) == modifiers.rawValue;
}

ui::View withEventMonitor(ui::View content, std::uint64_t eventMask, EventMonitorAction action) {
    return std::move(content) | EventMonitorViewModifier{eventMask, std::move(action)};
}

ui::View withKeyDownAction(ui::View content, KeyboardKey key, NSEventModifierFlags modifiers, bool ignoresModifiers,
                           std::function<bool()> action) {
    return withEventMonitor(std::move(content), NSEventMask::keyDown,
                            [key, modifiers, ignoresModifiers, action = std::move(action)](const NSEvent& event) {
                                if (!keyDownMatches(event, key, modifiers, ignoresModifiers)) return false;
                                return action ? action() : false;
                            });
}

}  // namespace nvk

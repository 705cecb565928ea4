#include "nvk/EventMonitor.h"

#include "nvk/LifecycleHooks.h"
#include "nvk/MainExecutor.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/Node.h"
#include "nvk/ui/State.h"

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

struct EventMonitorViewModifier {
    std::uint64_t eventMask;
    EventMonitorAction action;

    ui::View body(ui::ViewContext& ctx, ui::View content) const {
        // View state, so writes after the view has left the tree do nothing;
        // the holder then goes when the last handle to the state does.
        auto monitor = ctx.state(std::shared_ptr<GarbageCollectedEventMonitor>());
        std::weak_ptr<ui::Node> owner = ctx.node().weak_from_this();
        auto install = [monitor, owner, mask = eventMask, action = action] {
            auto token = NSEvent::addLocalMonitorForEvents(mask, [owner, action](const NSEvent& event) -> std::optional<NSEvent> {
                // Never into a view that has left the tree.
                auto node = owner.lock();
                if (!node || !node->isMounted || !action) return event;
                if (action(event)) return std::nullopt;
                return event;
            });
            // Replacing an earlier holder removes its monitor.
            monitor.set(std::make_shared<GarbageCollectedEventMonitor>(std::move(token)));
        };
        auto remove = [monitor] { monitor.set(nullptr); };
        // After dismantling: a job on the main queue clears the state; the
        // job's handle is the last one, so the monitor goes with it on that
        // turn.
        auto removeAsync = [monitor] { MainExecutor::shared().enqueue([monitor] { monitor.set(nullptr); }); };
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

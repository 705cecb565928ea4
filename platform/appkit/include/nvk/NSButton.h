#pragma once
// A push button of the AppKit-like layer: title, key equivalent, enabled
// flag, tag and an action (target and action in one function that receives
// the button). Alerts hand their buttons out through it. The window host
// draws alert buttons itself; a button placed in a view tree draws nothing
// of its own yet. Main thread only.

#include "nvk/NSEvent.h"
#include "nvk/NSView.h"

#include <functional>
#include <memory>
#include <string>

namespace nvk {

class NSButton : public NSView {
public:
    using Action = std::function<void(NSButton& sender)>;

    static std::shared_ptr<NSButton> make(std::string title, Action action = nullptr);
    explicit NSButton(std::string title, Action action = nullptr);

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    // "\r" is Return, "\x1b" Escape; empty for none.
    const std::string& keyEquivalent() const { return keyEquivalent_; }
    void setKeyEquivalent(std::string key) { keyEquivalent_ = std::move(key); }
    NSEventModifierFlags keyEquivalentModifierMask() const { return keyMask_; }
    void setKeyEquivalentModifierMask(NSEventModifierFlags mask) { keyMask_ = mask; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    long tag() const { return tag_; }
    void setTag(long tag) { tag_ = tag; }
    bool hasDestructiveAction() const { return destructive_; }
    void setHasDestructiveAction(bool destructive) { destructive_ = destructive; }
    const Action& action() const { return action_; }
    void setAction(Action action) { action_ = std::move(action); }

    // Sends the action when enabled, as a click does.
    void performClick();
    bool acceptsFirstResponder() const override { return true; }

private:
    std::string title_;
    Action action_;
    std::string keyEquivalent_;
    NSEventModifierFlags keyMask_{};
    bool enabled_ = true;
    bool destructive_ = false;
    long tag_ = 0;
};

}  // namespace nvk

#pragma once
// Dismiss and open-URL actions published through the environment, so that
// a control deep inside presented content dismisses (or opens a link)
// through whoever presented it. An ancestor installs its action with
// customDismissAction / customOpenURLAction; a reader asks
// dismissActionReference(ctx) / openURLActionReference(ctx) and gets the
// nearest installed reference or a fallback (the layer's dismiss action of
// its environment; the shared workspace).
//
// References are shared objects. Two are equal only when both have
// environmentActionReferenceEnabled set and carry the same id, so with the
// flag off every evaluation of an installer is a change for its readers,
// and with it on readers keep one object whose action the installer
// replaces in place. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "nvk/EnvironmentActionReference.h"
#include "nvk/OpenUniversalLinkAction.h"
#include "nvk/ui/AccessibilityActions.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/OpenURL.h"
#include "nvk/ui/Presentation.h"
#include "nvk/ui/View.h"

namespace nvk {

class DismissActionReference final : public EnvironmentActionReference {
public:
    using Action = std::function<void()>;
    DismissActionReference(RandomID id, bool enabled, Action action)
        : id_(id), enabled_(enabled), action_(std::move(action)) {}
    // With the shared fallback id.
    DismissActionReference(bool enabled, Action action) : DismissActionReference(sharedFallbackID(), enabled, std::move(action)) {}

    static RandomID sharedFallbackID();

    bool environmentActionReferenceEnabled() const override { return enabled_; }
    RandomID id() const override { return id_; }
    const Action& action() const { return action_; }
    void setAction(Action action) { action_ = std::move(action); }
    void operator()() const {
        if (action_) action_();
    }

private:
    RandomID id_;
    bool enabled_;
    Action action_;
};

class OpenURLActionReference final : public EnvironmentActionReference {
public:
    OpenURLActionReference(RandomID id, bool enabled, ui::OpenURLAction action)
        : id_(id), enabled_(enabled), action_(std::move(action)) {}
    // The fallback: shared id, disabled, the workspace opens the URL.
    OpenURLActionReference() : OpenURLActionReference(sharedFallbackID(), false, defaultAction()) {}

    static RandomID sharedFallbackID();
    // Asks the shared workspace to open the URL and reports it handled,
    // whatever the workspace did with it.
    static const ui::OpenURLAction& defaultAction();

    bool environmentActionReferenceEnabled() const override { return enabled_; }
    RandomID id() const override { return id_; }
    const ui::OpenURLAction& action() const { return action_; }
    void setAction(ui::OpenURLAction action) { action_ = std::move(action); }
    ui::OpenURLAction::Result operator()(const std::string& url) const { return action_(url); }
    void operator()(const std::string& url, bool /*prefersInApp*/) const { action_(url); }
    void operator()(const std::string& url, const std::function<void(bool)>& completion) const {
        const auto result = action_(url);
        if (completion) completion(result != ui::OpenURLAction::Result::discarded);
    }

private:
    RandomID id_;
    bool enabled_;
    ui::OpenURLAction action_;
};

template <class R>
struct InstalledReferenceKey {
    using Value = std::shared_ptr<R>;
    static Value defaultValue() { return nullptr; }
    static bool equal(const Value& a, const Value& b) {
        if (!a || !b) return !a && !b;
        return *a == *b;
    }
};
using InstalledDismissActionReferenceKey = InstalledReferenceKey<DismissActionReference>;
using InstalledOpenURLActionReferenceKey = InstalledReferenceKey<OpenURLActionReference>;
struct EnvironmentActionReferenceEnabledKey {
    using Value = std::optional<bool>;
    static Value defaultValue() { return std::nullopt; }
};

// The nearest installed reference, or a fallback made now.
std::shared_ptr<DismissActionReference> dismissActionReference(ui::ViewContext& ctx);
std::shared_ptr<OpenURLActionReference> openURLActionReference(ui::ViewContext& ctx);

ui::View withCustomDismissAction(ui::View content, DismissActionReference::Action action);
ui::View withCustomOpenURLAction(ui::View content, ui::OpenURLAction action);
inline auto customDismissAction(DismissActionReference::Action action) {
    return ui::decorator([a = std::move(action)](ui::View c) { return withCustomDismissAction(std::move(c), a); });
}
inline auto customOpenURLAction(ui::OpenURLAction action) {
    return ui::decorator([a = std::move(action)](ui::View c) { return withCustomOpenURLAction(std::move(c), a); });
}
inline auto environmentActionReferenceEnabled(std::optional<bool> enabled) {
    return ui::environment<EnvironmentActionReferenceEnabledKey>(enabled);
}

// Hidden from accessibility when `hidden`; otherwise an empty set of
// traits, so both outcomes are the same view.
inline ui::View accessibilityHiddenIf(ui::View content, bool hidden) {
    if (hidden) return std::move(content) | ui::accessibilityHidden(true);
    return std::move(content) | ui::accessibilityAddTraits(ui::AccessibilityTraits{});
}
inline auto accessibilityHiddenIf(bool hidden) {
    return ui::decorator([hidden](ui::View c) { return accessibilityHiddenIf(std::move(c), hidden); });
}

}  // namespace nvk

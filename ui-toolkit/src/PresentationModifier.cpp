/*
 * Shows a view in a window of its own and returns a handle for it. The handle keeps the dismissal
 * callback, so replacing the content later can pass the same one again. The options can also be
 * hashed by value.
 */
#include "nvk/PresentationModifier.h"

#include <cstdio>
#include <cstdlib>

namespace nvk {

// Does not return: abort ends the process without running destructors or exit handlers.
void presentationFatalError(const char* message) {
    std::fprintf(stderr, "Fatal error: %s\n", message);
    std::abort();
}

std::shared_ptr<WindowPresentationHandle> WindowPresentationHandle::present(ui::View content,
                                                                           IndependentModalWindowPresentationOptions options,
                                                                           std::function<void()> didDismiss,
                                                                           const ui::WindowShowingKey::Value& show,
                                                                           const std::shared_ptr<NSWindow>& modalFor,
                                                                           std::optional<ui::EnvironmentValues> environment) {
    auto handle = std::shared_ptr<WindowPresentationHandle>(new WindowPresentationHandle());
    handle->didDismiss_ = std::move(didDismiss);
    // Set before present, so the environment is already in place when the content is first shown.
    handle->presentation_->setInheritedEnvironment(std::move(environment));
    handle->presentation_->present(std::move(content), [o = std::move(options)] { return o; }, handle->didDismiss_, show, modalFor);
    return handle;
}

// Does nothing unless a window exists, so it cannot open one. The options provider is passed as
// null because only the content is new.
void WindowPresentationHandle::setContent(ui::View content) {
    if (presentation_->window()) presentation_->present(std::move(content), nullptr, didDismiss_);
}

std::size_t IndependentModalWindowPresentationOptions::hashValue() const {
    std::size_t h = 0;
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    auto optional = [&](const auto& o) {
        // Presence is mixed in before the value, so an empty field differs from one whose value
        // hashes to 0.
        mix(o.has_value());
        if (o) mix(std::hash<std::decay_t<decltype(*o)>>{}(*o));
    };
    optional(windowTitle);
    optional(windowIdentifier);
    optional(frameAutosaveName);
    // The size goes in as two numbers; with no initialSize, two absence marks are mixed.
    optional(initialSize ? std::optional(initialSize->width) : std::nullopt);
    optional(initialSize ? std::optional(initialSize->height) : std::nullopt);
    mix(addToolbar);
    optional(styleMask);
    return h;
}

}  // namespace nvk

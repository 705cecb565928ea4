#pragma once
// Keeps chosen kinds of input away from a view's content. The one kind
// acted on is the scroll wheel: a transparent AppKit overlay takes
// scroll-wheel steps over the content and hands them up the responder
// chain to the scroll view around it, so the enclosing scroll view
// scrolls even where the content would scroll itself; without one the
// steps are dropped. Clicks and all other events pass through the overlay
// (its hit test answers only while the current event is a scroll-wheel
// step). Main thread only.

#include "nvk/NSView.h"
#include "nvk/ui/View.h"

#include <cstdint>
#include <memory>

namespace nvk {

struct ViewInteractions {
    std::int64_t rawValue = 0;

    static constexpr std::int64_t scrollWheel = 1;

    bool contains(std::int64_t option) const { return (rawValue & option) == option; }
    friend bool operator==(ViewInteractions, ViewInteractions) = default;
};

// The overlay's AppKit view.
class InteractionPassthroughView : public NSView {
public:
    explicit InteractionPassthroughView(ViewInteractions ignored) : NSView(Rect{}), ignoredInteractions(ignored) {}
    ViewInteractions ignoredInteractions;

    std::shared_ptr<NSView> hitTest(Point point) override;
    void scrollWheel(const NSEvent& event) override;
};

ui::View withIgnoredInteractions(ui::View content, ViewInteractions ignored);
inline auto ignoreInteractions(ViewInteractions ignored) {
    return ui::decorator([ignored](ui::View c) { return withIgnoredInteractions(std::move(c), ignored); });
}

}  // namespace nvk

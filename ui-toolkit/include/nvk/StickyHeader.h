#pragma once
// Sticky headers: a view inside a scrolling container gets a copy of its
// header pinned to the top of the visible area while it is scrolled past
// that top. The container publishes where its visible area starts
// (stickyHeaderSupport); a pinned-header host (StickyHeaderHost) offers
// registration and draws what is registered; `stickyHeader` registers a
// copy of the header while it should be pinned. Without a host the
// registration returns no token and nothing is drawn.

#include <functional>
#include <memory>
#include <optional>

#include "nvk/LayoutValueTypes.h"
#include "nvk/ui/Environment.h"
#include "nvk/ui/Geometry.h"
#include "nvk/ui/View.h"
#include "nvk/ui/ViewId.h"

namespace nvk {

using StickyHeaderToken = std::shared_ptr<void>;

// Its minimum y is the top of the scrolling container's visible area.
struct ScrollViewContainerFrameKey {
    using Value = ui::Rect;
    static Value defaultValue() { return {}; }
};
struct AddStickyHeaderKey {
    using Value = std::function<StickyHeaderToken(ui::AnyView)>;
    static Value defaultValue() {
        return [](ui::AnyView) { return StickyHeaderToken(); };
    }
};
struct RemoveStickyHeaderKey {
    using Value = std::function<void(const StickyHeaderToken&)>;
    static Value defaultValue() {
        return [](const StickyHeaderToken&) {};
    }
};

// Publishes the container's top safe-area inset plus `additionalOffset`
// as ScrollViewContainerFrameKey for the content.
ui::View withStickyHeaderSupport(ui::View content, double additionalOffset);
inline auto stickyHeaderSupport(double additionalOffset) {
    return ui::decorator([additionalOffset](ui::View c) { return withStickyHeaderSupport(std::move(c), additionalOffset); });
}

// The pinning rule, with S the top of the visible area, H the view's top
// and T its height (all global): whether the copy is pinned and its
// vertical offset.
struct StickyHeaderPlacement {
    bool visible = false;
    double bounceOffset = 0;
    friend bool operator==(const StickyHeaderPlacement&, const StickyHeaderPlacement&) = default;
};
StickyHeaderPlacement stickyHeaderPlacement(double S, double H, double T, VerticalInsets insets, bool bounce);

ui::View withStickyHeader(ui::View content, bool disabled, std::optional<ui::ViewId> renderTrigger, bool bounce,
                          VerticalInsets insets, ui::View header);
template <class Header>
auto stickyHeader(bool disabled, std::optional<ui::ViewId> renderTrigger, bool bounce, VerticalInsets insets, Header header) {
    return ui::decorator([=](ui::View c) {
        return withStickyHeader(std::move(c), disabled, renderTrigger, bounce, insets, ui::View(header()));
    });
}

// A pinned-header host: registered headers are drawn over the content,
// stacked from its top in the order they were registered.
ui::View StickyHeaderHost(ui::View content);

}  // namespace nvk

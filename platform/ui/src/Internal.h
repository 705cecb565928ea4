#pragma once
// Descriptions the graph treats specially (input and accessibility).

#include <functional>
#include <optional>
#include <utility>

#include "nvk/ui/DescSupport.h"
#include "nvk/ui/GeometryProxy.h"
#include "nvk/ui/HoverPreview.h"
#include "nvk/ui/Modifiers.h"

namespace nvk::ui::detail {

// Where a coordinate space's origin lies in the window, seen from `node`:
// the window's for global, the node's own frame for local, the innermost
// ancestor (or the node) declaring the name, the enclosing scroll view's
// visible area. An undeclared name counts as global.
Point coordinateSpaceOrigin(const Node& node, const CoordinateSpace& space);

// The id and content of a view made by `identified` (an explicit id);
// none for any other view.
std::optional<std::pair<ViewId, View>> explicitIdentity(const View& view);

// A scale about `anchor`, then an offset in units of the view's own size.
View transformedRelative(View content, double sx, double sy, UnitPoint anchor, Size relativeOffset);

class HoverDesc final : public TransparentDesc {
public:
    HoverDesc(View child, std::function<void(bool)> action) : TransparentDesc(std::move(child)), action_(std::move(action)) {}
    // Under a hover preview the pointer counts as resting here from the start.
    void mounted(Node& node, UpdatePass& pass) const override {
        if (action_ && node.env.get<HoverPreviewKey>()) pass.enqueue([action = action_] { action(true); });
    }
    void call(bool inside) const {
        if (action_) action_(inside);
    }

private:
    std::function<void(bool)> action_;
};

class NavigationSubtitleDesc final : public TransparentDesc {
public:
    NavigationSubtitleDesc(View child, std::string subtitle) : TransparentDesc(std::move(child)), subtitle_(std::move(subtitle)) {}
    bool sameParameters(const ViewDesc& o) const override {
        return static_cast<const NavigationSubtitleDesc&>(o).subtitle_ == subtitle_;
    }
    const std::string& subtitle() const { return subtitle_; }

private:
    std::string subtitle_;
};

}  // namespace nvk::ui::detail

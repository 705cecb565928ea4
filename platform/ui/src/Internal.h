#pragma once
// Descriptions the graph treats specially (input and accessibility).

#include <functional>

#include "nvk/ui/DescSupport.h"
#include "nvk/ui/Modifiers.h"

namespace nvk::ui::detail {

// A scale about `anchor`, then an offset in units of the view's own size.
View transformedRelative(View content, double sx, double sy, UnitPoint anchor, Size relativeOffset);

class HoverDesc final : public TransparentDesc {
public:
    HoverDesc(View child, std::function<void(bool)> action) : TransparentDesc(std::move(child)), action_(std::move(action)) {}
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

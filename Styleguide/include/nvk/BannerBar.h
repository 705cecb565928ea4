#pragma once
// A screen's banners at its top or bottom edge: one at a time (the first
// of the list, handed over with an animated transition whenever the list
// of identities changes) or all at once, in a fixed bar.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "nvk/FixedBar.h"
#include "nvk/ui/Animatable.h"
#include "nvk/ui/Animation.h"
#include "nvk/ui/View.h"

namespace nvk {

// A banner of the bar with its identity.
struct BannerBarItem {
    std::string id;
    ui::View view;
};

struct BannerBarTransition {
    // None: a move from the bar's edge with an opacity transition.
    std::optional<ui::AnyTransition> custom;
    static BannerBarTransition default_() { return {}; }
};

enum class BannerBarStyle { sequential, stacked };

struct BannerBar {
    // A spring of response 0.3 s and damping 0.825 (none when the build
    // disables animations).
    static std::optional<ui::Animation> defaultAnimation();

    std::optional<ui::Animation> animation = defaultAnimation();
    BannerBarTransition transition;
    std::vector<BannerBarItem> content;

    ui::View body(ui::ViewContext& ctx) const;
};

ui::View withBannerBar(ui::View content, BannerBarStyle style, VerticalEdge edge, std::vector<BannerBarItem> banners);
inline auto bannerBar(BannerBarStyle style, VerticalEdge edge, std::vector<BannerBarItem> banners) {
    return ui::decorator([=](ui::View c) { return withBannerBar(std::move(c), style, edge, banners); });
}

}  // namespace nvk

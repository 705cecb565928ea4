/*
 * Puts banners in a bar fixed to one edge of some content. In the stacked style each banner
 * becomes its own bar entry; otherwise a single BannerBar takes the whole list and shows just the
 * front one, animating as the list changes.
 */
#include "nvk/BannerBar.h"

#include "nvk/BuildInfo.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/Layout.h"

namespace nvk {

std::optional<ui::Animation> BannerBar::defaultAnimation() {
    if (BuildInfo::disablesAnimations) return std::nullopt;
    return ui::Animation::spring(0.3, 0.825, 0);
}

ui::View BannerBar::body(ui::ViewContext& ctx) const {
    const VerticalEdge edge = ctx.environment<BarEdgeKey>();
    // The ids of the whole list are the animation's trigger value, so a change behind the front
    // banner counts as a change too.
    std::vector<std::string> ids;
    for (const auto& item : content) ids.push_back(item.id);
    std::vector<ui::View> shown;
    if (!content.empty()) {
        // A custom transition replaces the default, which slides from the edge the bar sits on and
        // fades.
        ui::AnyTransition t = transition.custom ? *transition.custom
                                                : ui::AnyTransition::move(edge == VerticalEdge::top ? ui::Edge::top : ui::Edge::bottom)
                                                      .combined(ui::AnyTransition::opacity());
        // The transition goes with the front banner's id: when another banner
        // comes to the front, the old one leaves and the new one enters in
        // the same animated change.
        shown.push_back(content.front().view | ui::id(ui::ViewId(content.front().id)) | ui::transition(std::move(t)));
    }
    return ui::ZStack(std::move(shown)) | ui::animation(animation, ids);
}

ui::View withBannerBar(ui::View content, BannerBarStyle style, VerticalEdge edge, std::vector<BannerBarItem> banners) {
    std::vector<ui::View> bar;
    if (style == BannerBarStyle::stacked) {
        // Each view keeps its banner's id, so its identity follows the banner and not its position
        // in the stack.
        for (auto& b : banners) bar.push_back(std::move(b.view) | ui::id(ui::ViewId(b.id)));
    } else {
        bar.push_back(BannerBar{BannerBar::defaultAnimation(), BannerBarTransition::default_(), std::move(banners)});
    }
    return std::move(content) | fixedBar(edge, FixedBarStackBackground::clear(), true, true, 8, std::move(bar));
}

}  // namespace nvk

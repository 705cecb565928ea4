#pragma once
// One banner: a rounded card with an optional close button, a leading icon,
// image or remote thumbnail, title and subtitle, an optional bottom button,
// chevron and trailing text or close button. It runs the tap action and
// reports every dismissal (button, swipe, tap, timer) through
// dismissBanner with its source; the owner removes the banner.
//
// The auto-dismiss timer starts each time the banner comes on screen and
// is not tied to it: it reports `timer` even for a banner its owner has
// already removed, so owners ignore dismissals of banners they no longer
// show, and a dismiss closure holds its owner weakly.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "nvk/BannerConfiguration.h"
#include "nvk/ui/View.h"

namespace nvk {

struct BannerView {
    enum class DismissSource { userAction, userDismiss, timer };
    static std::string_view rawValue(DismissSource source);
    // Exact (case-sensitive) raw values only.
    static std::optional<DismissSource> dismissSource(std::string_view rawValue);

    BannerStyle bannerStyle;
    std::function<void(DismissSource)> dismissBanner;

    // 12 points (24 where the system draws glass, which this desktop does not).
    static constexpr double kCornerRadius = 12;

    ui::View body(ui::ViewContext& ctx) const;
};

}  // namespace nvk

/*
 * Builds two sample pages, one of banners and bars, one of a card and remote images, out of fixed
 * texts and colours. Both assemble titled sections and hand them to a shared helper that sets the
 * margin, size limit and background. The banner page is a view with a body, because it needs the
 * view context to hold which banners still show; closing one changes that state, and the next body
 * leaves the banner out. The card page holds no state, so it is built directly by its function.
 */
#include "BannerGalleryPages.h"

#include "GalleryPages.h"
#include "nvk/AssetTokens.h"
#include "nvk/BannerBar.h"
#include "nvk/BannerView.h"
#include "nvk/BlurredBackground.h"
#include "nvk/CardComponent.h"
#include "nvk/FixedBar.h"
#include "nvk/RemoteImagePart.h"
#include "nvk/RemoteImageStack.h"
#include "nvk/StandardErrorBannerView.h"
#include "nvk/SurfaceColors.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Font.h"
#include "nvk/ui/Image.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/State.h"
#include "nvk/ui/Text.h"

namespace nvk::gallery {

namespace banner_pages {

using namespace nvk::ui;

View caption(std::string text) {
    return Text(std::move(text)) | font(ui::Font::system(11)) | foregroundStyle(Assets::Color::QuorREL::Text::secondary());
}

// Puts a semibold title above the content, both aligned to the leading edge.
View section(std::string title, View content) {
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 6},
                  {Text(std::move(title)) | font(ui::Font::system(13, FontWeight::semibold)) |
                       foregroundStyle(Assets::Color::QuorREL::Text::primary()),
                   std::move(content)});
}

View page(std::vector<View> sections) {
    // The order matters: the padding lies inside the page's size limit, and the background comes
    // after the frame, so it covers the page and not just the sections.
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 12}, std::move(sections)) | padding(20) |
           frame(FlexibleFrame{.maxWidth = kPageWidth, .maxHeight = kPageHeight, .alignment = Alignment::topLeading}) |
           background(View(systemBackgroundColor()));
}

// Starts a configuration with the fields the samples share; the callers then set only what sets
// their banner apart.
BannerConfiguration base(std::string id) {
    BannerConfiguration c;
    c.id = std::move(id);
    c.analyticsName = "gallery";
    return c;
}

}  // namespace banner_pages

using namespace nvk::ui;
using namespace banner_pages;

namespace banner_pages {

// The banners hold whether they show: a close button or a swipe removes one.
struct BannersPage {
    View body(ViewContext& ctx) const {
        // The close action captures this handle by value and sets it to false, which makes the If
        // below drop the error banner.
        auto errorShown = ctx.state(true);
        auto error = StandardErrorBannerView{"Couldn't send", Reference<ErrorPtr>(std::make_shared<Error>("Gallery", 1, "The network went away.")),
                                             CloseableStyle::trailingButton, [errorShown] { errorShown.set(false); }, std::nullopt};
        // This configuration is used twice, as a dismissible banner and as the second entry of the
        // banner bar, so it is passed by copy and must not be moved from.
        auto info = base("info");
        info.title = "Update ready";
        info.subtitle = "Restart to finish installing.";
        info.trailingButtonTitle = "Restart";
        auto filled = base("filled");
        filled.title = "New sign-in";
        filled.subtitle = "From a new browser.";
        filled.bottomButtonTitle = "Review";
        filled.bottomButtonStyle = BottomButtonStyle::filled(BottomButtonStyle::ButtonStyle::standard);
        // Here the close button leads, while the error banner above has it trailing, so both
        // placements are on the page.
        filled.closeableStyle = CloseableStyle::leadingButton;
        auto underlined = base("underlined");
        underlined.title = "Couldn't sync";
        underlined.subtitle = "Your changes are saved here.";
        underlined.bottomButtonTitle = "Try again";
        underlined.bottomButtonStyle = BottomButtonStyle::textUnderline();
        auto chevron = base("chevron");
        chevron.title = "Release notes";
        chevron.showsChevron = true;
        chevron.backgroundColor = Assets::Color::OneOff::loadingBackground();
        // For the banner bar: a null dismiss handler, since these banners have no state that could
        // hide them.
        auto banner = [](BannerStyle style) { return View(BannerView{std::move(style), nullptr}) | frame(FlexibleFrame{.maxWidth = 230}); };
        // Each call takes a state of its own, so closing one banner leaves the others showing. The
        // handler ignores the source it is given, which makes a swipe and the close button do the
        // same.
        auto dismissible = [&ctx](BannerStyle style) {
            auto shown = ctx.state(true);
            // The width limit of 230 keeps a banner within its column, which is limited to 240 for
            // the first one.
            return If(*shown, View(BannerView{std::move(style), [shown](BannerView::DismissSource) { shown.set(false); }}) |
                                  frame(FlexibleFrame{.maxWidth = 230}));
        };
        // The faint purple area stands in for a screen's content, with the bar attached to its
        // bottom edge. The frame comes last, so content and bar together take 230 by 110.
        auto bar = View(Assets::Color::OneOff::Theme::Accent::purple().opacity(0.25)) |
                   bannerBar(BannerBarStyle::sequential, VerticalEdge::bottom,
                             {{"one", banner(BannerStyle::info(chevron))}, {"two", banner(BannerStyle::info(info))}}) |
                   frame(230, 110);
        // The blurred bar lies over an orange and a blue half set side by side without spacing,
        // which gives the blur a colour edge to work on. Its text is stretched to the full width
        // before the background is added, so the blur spans both halves.
        return page({section("Error, info and buttons",
                             HStack({.alignment = VerticalAlignment::top, .spacing = 12},
                                    {VStack({.alignment = HorizontalAlignment::leading, .spacing = 10},
                                            {If(*errorShown, View(error)), dismissible(BannerStyle::error(underlined))}) |
                                         frame(FlexibleFrame{.maxWidth = 240}),
                                     VStack({.spacing = 10}, {dismissible(BannerStyle::info(info)), dismissible(BannerStyle::info(filled))})})),
                     section("A banner bar at the bottom, and a blurred bar background",
                             HStack({.alignment = VerticalAlignment::top, .spacing = 12},
                                    {std::move(bar),
                                     ZStack(Alignment::top,
                                            {HStack({.spacing = 0}, {View(Assets::Color::OneOff::Theme::Accent::orange()),
                                                                     View(Assets::Color::OneOff::Theme::Accent::blue())}),
                                             Text("Pinned") | padding(10) | frame(FlexibleFrame{.maxWidth = kInfinity}) |
                                                 background(View(BlurredBarBackground{}))}) |
                                         frame(200, 110)}))});
    }
};

}  // namespace banner_pages

View bannersPage() { return View(banner_pages::BannersPage{}); }

View cardsAndImagesPage() {
    auto card = CardComponent{{Image("exclamationmark.triangle.fill"), Assets::Color::OneOff::Theme::Accent::orange(), "Storage almost full"},
                              caption("Free up space to keep chats in sync."),
                              CardComponentButtonConfiguration{"Manage storage", [] {}}};
    // No address is set on this part, so it stays at its placeholder, held to 64 by 64.
    RemoteImagePart placeholder;
    placeholder.size = RemoteImagePart::SizeConstraint::fixed({64, 64}, ContentMode::fill);
    RemoteImageStack stack;
    // The parse results are dereferenced unchecked, so these literals have to stay valid URLs.
    // They name no real image, which keeps the stack in its loading look.
    stack.imageURLs = {*URL::parse("gallery:one"), *URL::parse("gallery:two"), *URL::parse("gallery:three")};
    stack.imageSize = 40;
    stack.imageOverlapSpacing = 12;
    stack.imageOverlapClip = 3;
    // The favicon gets no address either, so all three samples show what is drawn without a loaded
    // image.
    return page({section("Card", View(card) | frame(FlexibleFrame{.maxWidth = 320})),
                 section("Remote images while loading",
                         HStack({.spacing = 20}, {View(placeholder), View(stack), RemoteImagePart::favicon(std::nullopt, 40)}))});
}

}  // namespace nvk::gallery

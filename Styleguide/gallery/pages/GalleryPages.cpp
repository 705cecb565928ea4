/*
 * Builds the gallery's basic pages, joins them with the pages of the other sources, and shows the
 * result in a browser view. Each page is a function that returns a finished view; the small
 * helpers at the top give these pages a common look. The page list holds those functions with a
 * name and a title, and the browser calls only the one for the selected index. The index and the
 * dark switch are the browser's own state, and the colour scheme it sets reaches down into the
 * page. Samples that show loading or a sweep get fixed values, so they keep one look.
 */
#include "GalleryPages.h"

#include "BannerGalleryPages.h"

#include "nvk/AssetTokens.h"
#include "nvk/Elevation.h"
#include "nvk/LoadingOverlay.h"
#include "nvk/LoadingStateViews.h"
#include "nvk/ShineEffect.h"
#include "nvk/Shimmer.h"
#include "nvk/StyleguideShapes.h"
#include "nvk/SurfaceColors.h"
#include "nvk/ThemeColorPalette.h"
#include "nvk/View+Loading.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Font.h"
#include "nvk/ui/Image.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Picker.h"
#include "nvk/ui/ScrollView.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Toggle.h"
#include "nvk/ui/Text.h"

namespace nvk::gallery {

namespace gallery_pages {

using namespace nvk::ui;

// Sets the secondary text colour itself, because page() gives its content no text colour to
// inherit.
View caption(std::string text) {
    return Text(std::move(text)) | font(Font::system(11)) | foregroundStyle(Assets::Color::QuorREL::Text::secondary());
}

// The title and its content sit 6 points apart, while page() puts 16 between sections, so each
// title reads as part of what is below it.
View section(std::string title, View content) {
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 6},
                  {Text(std::move(title)) | font(Font::system(13, FontWeight::semibold)) |
                       foregroundStyle(Assets::Color::QuorREL::Text::primary()),
                   std::move(content)});
}

// The outline is what makes a swatch visible when its colour equals the page's, as with the
// background swatch. strokeBorder draws it inside the shape, so the swatch stays exactly 44 by 28.
View swatch(Color color, std::string name) {
    return VStack({.spacing = 3},
                  {RoundedRectangle(6).fill(color) | frame(44, 28) |
                       overlay(RoundedRectangle(6).strokeBorder(Assets::Color::OneOff::border(), 1)),
                   caption(std::move(name))});
}

// The padding lies inside the frame and the background outside it, so the page colour fills the
// full area and the sections keep 20 points from its edges. Unlike formPage, it sets no text
// colour: a text added to a page here has to bring its own.
View page(std::vector<View> sections) {
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 16}, std::move(sections)) | padding(20) |
           frame(FlexibleFrame{.maxWidth = kPageWidth, .maxHeight = kPageHeight, .alignment = Alignment::topLeading}) |
           background(View(systemBackgroundColor()));
}

// The rows do not wrap, so their length has to be watched when a swatch is added. Seven surfaces
// take at least 7 * 44 + 6 * 10 = 368 of the 480 points inside the padding, and a caption wider
// than 44 widens its column.
View colorsPage() {
    std::vector<View> surfaces{swatch(systemBackgroundColor(), "background"),
                               swatch(systemSecondaryBackgroundColor(), "secondary"),
                               swatch(systemTertiaryBackgroundColor(), "tertiary"),
                               swatch(systemFillColor(), "fill"),
                               swatch(systemGroupedBackgroundColor(), "grouped"),
                               swatch(gray0874Color(), "gray0874"),
                               swatch(red500TintColor(), "red tint")};
    std::vector<View> text{swatch(Assets::Color::QuorREL::Text::primary(), "primary"),
                           swatch(Assets::Color::QuorREL::Text::secondary(), "secondary"),
                           swatch(Assets::Color::QuorREL::Text::tertiary(), "tertiary"),
                           swatch(Assets::Color::QuorREL::Border::default_(), "border"),
                           swatch(Assets::Color::OneOff::loadingBackground(), "loading bg"),
                           swatch(Assets::Color::OneOff::loadingForeground(), "loading fg")};
    std::vector<View> themes;
    for (auto setting : kAllKnownThemeColorSettings) {
        // The palette is worked out for each setting, and the column shows four of its colours
        // together: the picker dot, then the text on its background with the accent beneath.
        ThemeColorPalette p(setting);
        // The accent line is an overlay, so it is offered the label's size and adds nothing to the
        // layout. The huge maxWidth lets it take the label's full width, the second frame pins it
        // to 2 points high, and the bottom alignment lays it along the lower edge.
        themes.push_back(VStack({.spacing = 3},
                                {Circle{}.fill(p.picker) | frame(22, 22),
                                 Text("Aa") | font(Font::system(12, FontWeight::semibold)) | foregroundStyle(p.text) |
                                     padding(EdgeInsets{3, 6, 3, 6}) | background(View(p.background)) |
                                     overlay(Rectangle{}.fill(p.accent) | frame(FlexibleFrame{.maxWidth = 1e9}) |
                                                 frame(FlexibleFrame{.minHeight = 2, .maxHeight = 2}),
                                             Alignment::bottom),
                                 caption(std::string(rawValue(setting)))}));
    }
    return page({section("Surfaces and fills", HStack({.spacing = 10}, std::move(surfaces))),
                 section("Text and borders", HStack({.spacing = 10}, std::move(text))),
                 section("Theme colours", HStack({.spacing = 12}, std::move(themes)))});
}

View shapesPage() {
    // The four cards share one shape, fill and size, so the elevation is the only thing that
    // differs between them.
    auto elevated = [](const Elevation& e, std::string name) {
        return VStack({.spacing = 8}, {standardRoundedRectangle().fill(Assets::Color::OneOff::backgroundCard()) |
                                           frame(80, 56) | elevation(e),
                                       caption(std::move(name))});
    };
    // The font size sets the size of the symbol, as symbols scale with the font. The mail icon is
    // given its multicolor mode before it is passed in, so that mode applies inside the tint set
    // here.
    auto icon = [](View image, std::string name) {
        return VStack({.spacing = 3}, {std::move(image) | font(Font::system(20)) |
                                           foregroundStyle(Assets::Color::QuorREL::Icon::primary()),
                                       caption(std::move(name))});
    };
    // The capsule sample shows insets at work: its frame is 72 by 40, and insets of 4 above and
    // below and 12 at each side leave a capsule of 48 by 32. The elevation row has 24 points of
    // padding below against 4 elsewhere, which keeps room between the raised cards and the Symbols
    // title.
    return page(
        {section("Shapes", HStack({.spacing = 16},
                                  {TriangleShape(4, 3).fill(Assets::Color::QuorREL::Icon::primary()) | frame(36, 24),
                                   standardRoundedRectangle().fill(Assets::Color::QuorREL::Bg::tertiary()) | frame(72, 40),
                                   filled(standardRoundedRectangle(), AdaptiveTertiaryStyle{}) | frame(72, 40),
                                   EdgeInsettableShape(Capsule{}, EdgeInsets{4, 12, 4, 12})
                                           .fill(Assets::Color::OneOff::Theme::Accent::blue()) |
                                       frame(72, 40)})),
         section("Elevation", HStack({.spacing = 28}, {elevated(Elevation::NorvIK::level1(), "level 1"),
                                                       elevated(Elevation::NorvIK::level2(), "level 2"),
                                                       elevated(Elevation::NorvIK::level3(), "level 3"),
                                                       elevated(Elevation::NorvIK::level4(), "level 4")}) |
                                   padding(EdgeInsets{4, 4, 24, 4})),
         section("Symbols", HStack({.spacing = 14},
                                   {icon(Assets::Image::NorvIK::Symbols::check(), "check"),
                                    icon(Assets::Image::NorvIK::Symbols::copy(), "copy"),
                                    icon(Assets::Image::NorvIK::Symbols::closeLg(), "close"),
                                    icon(Assets::Image::NorvIK::Symbols::search(), "search"),
                                    icon(Assets::Image::NorvIK::Symbols::messaging(), "messaging"),
                                    icon(Assets::Image::NorvIK::Symbols::arrowUpLg(), "up"),
                                    icon(Assets::Image::NorvIK::Symbols::arrowDownLg(), "down"),
                                    icon(Assets::Image::NorvIK::Icons::mail() | symbolRenderingMode(SymbolRenderingMode::multicolor), "mail")}))});
}

View shinePage() {
    // Only the progress changes from card to card, so the four pictures can be read as moments of
    // one sweep. The function handed to the modifier returns 1.0 for any input, so it adds no
    // variation.
    auto stage = [](double progress, std::string name) {
        auto card = standardRoundedRectangle().fill(Assets::Color::OneOff::Theme::Accent::purple()) | frame(100, 60) |
                    ShineModifier{Color::white, std::nullopt, 0.2, 10, [](double) { return 1.0; }, progress};
        return VStack({.spacing = 4}, {std::move(card), caption(std::move(name))});
    };
    // Here the modifier is applied to the text itself, not to a filled card, and its second value
    // is 0.0 where the cards pass nullopt. The progress of 0.45 holds the sweep part of the way
    // along.
    auto text = Text("Shining text") | font(Font::system(22, FontWeight::bold)) |
                foregroundStyle(Assets::Color::QuorREL::Text::primary()) |
                ShineModifier{Assets::Color::OneOff::Theme::Accent::orange(), 0.0, 0.2, 10, [](double) { return 1.0; }, 0.45};
    return page({section("A sweep, at rest and on its way",
                         HStack({.spacing = 14}, {stage(0, "0"), stage(0.3, "0.3"), stage(0.5, "0.5"), stage(0.7, "0.7")})),
                 section("Horizontal, over text only", std::move(text))});
}

// Nothing here waits for real work: every loading flag is a constant true, so the samples stay in
// their loading look for as long as the page is shown.
View loadingPage() {
    // Used for both the plain row and the loading one, so the two can be compared with the same
    // layout. The colour is set on the whole row for the title's sake; the caption inside
    // overrides it with its own.
    auto row = [](std::string title, std::string subtitle) {
        return HStack({.spacing = 10}, {Circle{}.fill(Assets::Color::OneOff::Theme::Accent::green()) | frame(32, 32),
                                        VStack({.alignment = HorizontalAlignment::leading, .spacing = 2},
                                               {Text(std::move(title)) | font(Font::system(13, FontWeight::semibold)),
                                                caption(std::move(subtitle))})}) |
               foregroundStyle(Assets::Color::QuorREL::Text::primary());
    };
    auto loadingRow = row("Ada Lovelace", "Analytical engine notes") |
                      loading(true, std::nullopt, Assets::Color::OneOff::loadingBackground(),
                              Assets::Color::OneOff::loadingForeground(), true, false);
    // The cap keeps the paragraph from spreading over the rest of the row: beside the 120-point
    // rectangle and the 20-point gap, 480 - 120 - 20 = 340 points would be free, and it takes 220
    // at most.
    auto paragraph = Shimmer::multilineText({1, 0.92, 0.6}, 6) | frame(FlexibleFrame{.maxWidth = 220});
    auto placeholderText =
        loadingText(OptionalStringLoadingState::loading(std::optional<std::string>("Fetching the latest…")), true, false,
                    [] { return Text("none"); }) |
        foregroundStyle(Assets::Color::QuorREL::Text::secondary());
    // The order matters twice. The capsule goes behind the padded label before the overlay is
    // added, so the overlay covers the button as a whole. The environment value comes last because
    // such values pass only to what they wrap; set any earlier, it would not reach the overlay.
    auto overlay = Text("Send") | padding(EdgeInsets{6, 14, 6, 14}) | foregroundStyle(Color::white) |
                   background(View(Capsule{}.fill(Assets::Color::QuorREL::Interactive::Bg::Primary::default_()))) |
                   loadingOverlay(true, Alignment::center,
                                  [] {
                                      // Brings its own font and colour, since the white set on the
                                      // label lies inside the overlay and does not extend to this
                                      // text.
                                      return Text("Sending…") | font(Font::system(11)) |
                                             foregroundStyle(Assets::Color::QuorREL::Text::tertiary());
                                  }) |
                   environment<IsLoadingKey>(true);
    // The capsule shape needs its own IsLoadingKey value, because the one set on the overlay
    // sample ends with that sample and does not pass to its neighbours.
    return page({section("Rows", VStack({.alignment = HorizontalAlignment::leading, .spacing = 10},
                                        {row("Grace Hopper", "Compilers"), std::move(loadingRow)})),
                 section("Shimmer", HStack({.alignment = VerticalAlignment::top, .spacing = 20},
                                           {Shimmer::rectangle() | frame(120, 64), std::move(paragraph)})),
                 section("Text, overlay and shapes",
                         HStack({.spacing = 18}, {std::move(placeholderText), std::move(overlay),
                                                  View(LoadingShape::capsule()) | frame(60, 20) |
                                                      environment<IsLoadingKey>(true)}))});
}

}  // namespace gallery_pages

// The order here is the order in the picker, and the browser remembers a page by its index, so the
// first entry is the one it opens with. Names must be unique over all the lists joined here, as
// the browser uses them as view identities.
std::vector<GalleryPage> galleryPages() {
    std::vector<GalleryPage> pages{{"colors", "Colours", gallery_pages::colorsPage},
                                   {"shapes", "Shapes and elevation", gallery_pages::shapesPage},
                                   {"shine", "Shine", gallery_pages::shinePage},
                                   {"loading", "Loading", gallery_pages::loadingPage},
                                   {"banners", "Banners and bars", bannersPage},
                                   {"cards-images", "Cards and remote images", cardsAndImagesPage}};
    // The returned list is a temporary that the loop keeps alive until it ends. Taking its entries
    // by non-const reference lets them be moved out, which is harmless because nothing reads that
    // list afterwards.
    for (auto& p : controlPages()) pages.push_back(std::move(p));
    for (auto& p : formGalleryPages()) pages.push_back(std::move(p));
    for (auto& p : effectGalleryPages()) pages.push_back(std::move(p));
    for (auto& p : navigationDialogPages()) pages.push_back(std::move(p));
    for (auto& p : typographyPages()) pages.push_back(std::move(p));
    return pages;
}

namespace gallery_pages {

using namespace nvk::ui;

// The page picker scrolls sideways when its pages outgrow the window; the
// page scrolls in both directions, so a small window cuts nothing off.
// The background is drawn inside the chosen appearance, so the dark
// appearance is dark behind the controls as well.
struct GalleryBrowser {
    // Data runs in a circle: the picker and the toggle write the two states through their
    // bindings, and body then runs again with the new values to choose the page and the colour
    // scheme.
    View body(ViewContext& ctx) const {
        auto selected = ctx.state<std::size_t>(0);
        auto dark = ctx.state(false);
        // Built again on each run of body, which costs little: the entries hold strings and
        // functions, and only the selected page's make is called.
        auto pages = galleryPages();
        std::vector<PickerOption<std::size_t>> options;
        // Each option pairs a title with its index, and that index is what the picker writes to
        // the selection. The title is copied because the list is still needed below.
        for (std::size_t i = 0; i < pages.size(); ++i) options.push_back({pages[i].title, i});
        // Guards the lookup against a remembered index beyond the end: with 10 pages, an index of
        // 12 gives 9. The subtraction relies on the list not being empty, as 0 - 1 would wrap to
        // the largest size; galleryPages always supplies its own entries, so it holds.
        std::size_t index = std::min(selected.get(), pages.size() - 1);
        View picker = Picker("Page", selected.binding(), std::move(options)) | pickerStyle(PickerStyle::segmented) |
                      padding(EdgeInsets{2, 4, 6, 4});
        // The picker's scroll view keeps a flexible width but its natural height, so it cannot
        // take height from the page below; the toggle keeps its full size, so a narrow window
        // shortens the picker instead. The page gets a fixed 520 by 400, since a scroll view sets
        // no such size for its content. The id ties the scroll view to the page's name, so another
        // page starts as a new view and does not inherit the scroll position or state of the last
        // one.
        return VStack({.spacing = 0},
                      {HStack({.spacing = 16},
                              {ScrollView(ScrollAxes::horizontalOnly(), std::move(picker)) | fixedSize(false, true),
                               Toggle("Dark", dark.binding()) | fixedSize()}) |
                           padding(10),
                       ScrollView(ScrollAxes::both(), pages[index].make() | frame(kPageWidth, kPageHeight)) |
                           id(pages[index].name)}) |
               background(Rectangle().fill(Color::windowBackground)) |
               colorScheme(dark.get() ? ColorScheme::dark : ColorScheme::light);
    }
};

}  // namespace gallery_pages

// Keeps the struct private to this source: callers get a plain view, and its state begins with the
// first page selected and the light appearance.
ui::View galleryBrowser() { return ui::View(gallery_pages::GalleryBrowser{}); }

}  // namespace nvk::gallery

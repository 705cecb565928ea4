// The gallery's typography page: the type scale, figures in the default and
// the monospaced-digit designs, titles that keep one size (shrinking
// together, tightening before they truncate) and the toolbar button whose
// title shows only as its tooltip.

#include <memory>

#include "GalleryPages.h"
#include "nvk/AssetTokens.h"
#include "nvk/EqualFontScale.h"
#include "nvk/FloatingButton.h"
#include "nvk/MacToolbarButtonStyle.h"
#include "nvk/NorvIKFont.h"
#include "nvk/NorvIKFontView.h"
#include "nvk/SurfaceColors.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Font.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"

namespace nvk::gallery {

namespace typography_pages {

using namespace nvk::ui;

View caption(std::string text) {
    return Text(std::move(text)) | ui::font(ui::Font::system(10)) | foregroundStyle(Assets::Color::QuorREL::Text::secondary());
}

View section(std::string title, View content) {
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 5},
                  {Text(std::move(title)) | ui::font(ui::Font::system(12, FontWeight::semibold)), std::move(content)});
}

View sample(std::string text, const NorvIKFont& f) { return Text(std::move(text)) | nvk::font(f); }

View typeScale() {
    return HStack({.alignment = VerticalAlignment::firstTextBaseline, .spacing = 14},
                  {sample("Title", NorvIKFont::title()), sample("Title 2", NorvIKFont::title2()),
                   sample("Title 3", NorvIKFont::title3()), sample("Headline", NorvIKFont::headline()),
                   sample("Body", NorvIKFont::body()), sample("Footnote", NorvIKFont::footnote()),
                   sample("Caption", NorvIKFont::caption())});
}

// The same figures in both designs: with monospaced digits every figure
// takes one advance, so the columns of a changing count stay put.
View figures() {
    auto column = [](std::string title, NorvIKFont::SizeDesign design) {
        const auto f = NorvIKFont::size(15, nvk::Font::Weight::regular(), design);
        return VStack({.alignment = HorizontalAlignment::trailing, .spacing = 2},
                      {caption(std::move(title)), sample("11:11", f), sample("20:08", f), sample("1,480.25", f)});
    };
    return HStack({.alignment = VerticalAlignment::top, .spacing = 28},
                  {column("default", NorvIKFont::SizeDesign::defaultDesign()),
                   column("monospaced digits", NorvIKFont::SizeDesign::monospacedDigit())});
}

View cell(std::string title, double ideal, double minimum, double width) {
    return equalFontScale(Text(std::move(title)), ideal, minimum, nvk::Font::TextStyle::body) | frame(FrameSize{.width = width}) |
           padding(EdgeInsets{4, 0, 4, 0}) |
           background(View(RoundedRectangle(6).fill(Assets::Color::QuorREL::Bg::tertiary())));
}

// Three tabs whose longest title sets the size of all three; below, titles
// at their 13-point minimum: a little too wide tightens, far too wide
// truncates.
View equalTitles() {
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 6},
                  {equalFontScaleContainer(HStack({.spacing = 6}, {cell("Inbox", 15, 9, 96), cell("Shared", 15, 9, 96),
                                                                   cell("Archived items", 15, 9, 96)})),
                   HStack({.spacing = 6}, {cell("Quarterly report", 13, 13, 104), cell("Scheduled messages", 13, 13, 104),
                                           caption("at the minimum: tightened, truncated")})});
}

View toolbarButton() {
    auto style = std::make_shared<MacToolbarButtonStyle>(true, true);
    return HStack({.spacing = 10},
                  {View(MacToolbarButton{[] {}, "Search the workspace", Assets::Image::NorvIK::Symbols::search()}) |
                       buttonStyle(style),
                   caption("rest the pointer on it: its title shows as the tooltip")});
}

View typographyPage() {
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 14},
                  {section("Type scale", typeScale()), section("Figures", figures()),
                   section("Equal font scale", equalTitles()), section("Toolbar button", toolbarButton())}) |
           padding(16) |
           frame(FlexibleFrame{.maxWidth = kPageWidth, .maxHeight = kPageHeight, .alignment = Alignment::topLeading}) |
           background(View(systemBackgroundColor())) | foregroundStyle(Assets::Color::QuorREL::Text::primary()) |
           ui::font(ui::Font::system(12));
}

}  // namespace typography_pages

std::vector<GalleryPage> typographyPages() { return {{"typography", "Typography", typography_pages::typographyPage}}; }

}  // namespace nvk::gallery

// A page of the toolkit's containers compared with its reviewed reference.

#include <gtest/gtest.h>

#include "nvk/EqualWidthHStack.h"
#include "nvk/FlowLayout.h"
#include "nvk/ProportionalLayout.h"
#include "nvk/StickyHeader.h"
#include "nvk/VariadicView+Extensions.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Label.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/List.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Path.h"
#include "nvk/ui/ProgressView.h"
#include "nvk/ui/ReferenceImage.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"

using namespace nvk;

namespace reference_image_tests {

using namespace nvk::ui;
// The view layer's Color, not the rich-text model's (nvk::Color).
using nvk::ui::Color;

// The height is the same 14 points for each chip, so chips on a page differ by width and colour
// alone and a shift in the picture points to the container.
View chip(double w, Color c) { return c | frame(w, 14); }

// Five containers are stacked from the leading edge, 8 points apart, so one image checks them
// together. A change in the height of one moves those below it, which makes the first strip that
// differs the place to look.
View containersPage() {
    std::vector<std::string> rows{"Divided", "list", "rows"};
    View divided = VStack({.alignment = HorizontalAlignment::leading, .spacing = 2},
                          {View(Divided{ForEach(rows, [](const std::string& s) { return s; },
                                                [](const std::string& s) { return Text(s) | font(Font::system(11)); }),
                                        Color::gray | frame({.height = 1})})});
    // The six chips measure 40 + 60 + 30 + 70 + 50 + 20 = 270 points, more than the 200-point
    // frame the flow gets below, so they cannot fit on one row and the picture has to show a wrap.
    View flow = layout(std::make_shared<FlowLayout>(4, 4),
                       {chip(40, Color::red), chip(60, Color::green), chip(30, Color::blue), chip(70, Color::red),
                        chip(50, Color::green), chip(20, Color::blue)});
    // The children ask for unequal widths on purpose: 30, 60, and a flexible one that stops at 20.
    // Were they equal, an ordinary stack could draw the same picture.
    View equal = layout(std::make_shared<EqualWidthHStack>(VerticalAlignment::center, 6.0),
                        {chip(30, Color::blue), chip(60, Color::blue), Color::green | frame(FlexibleFrame{.maxWidth = 20}) | frame({.height = 14})});
    // The gray background is applied to the finished layout, not to the red bar, so it shows the
    // area the layout claims around the part the bar gets for the 0.5.
    View proportional = ProportionalLayout::makeView(Color::red | frame({.height = 14}), 0.5,
                                                     Axis::horizontal, Alignment::center) |
                        background(Color::gray);
    // The enclosing stack has a spacing of 0, so a gap between the two chips can come from Spaced
    // alone.
    View spaced = VStack({.alignment = HorizontalAlignment::leading, .spacing = 0}, {View(Spaced{6, Group({chip(100, Color::green), chip(80, Color::green)})})});
    // Padding goes inside the fixed width: the 200-point flow plus 8 on both sides makes 216,
    // which still fits in 220. Swapping the two modifiers would widen the page and change the
    // reference.
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 8},
                  {divided, flow | frame({.width = 200, .alignment = Alignment::leading}), equal, proportional, spaced}) |
           padding(8) | frame({.width = 220, .alignment = Alignment::topLeading});
}

TEST(ReferenceImageTests, ContainersPageMatchesItsReference) {
    HeadlessHost::Options options;
    // The page fixes its width but not its height, so the image takes its size from the content.
    options.sizeToFit = true;
    HeadlessHost host(containersPage(), options);
    EXPECT_TRUE(NVK_MATCHES_REFERENCE_IMAGE(*host.render(), "containers-page"));
}

// A list with sections whose tall middle row has scrolled under the top,
// so the row's sticky header is drawn pinned by the host.
View stickyListPage() {
    auto row = [](const std::string& s) { return Text(s) | font(Font::system(12)); };
    // The minimum height of 200 keeps this row tall compared with the 260-point host, so it can
    // reach above the top while much of it is still in view. The frame comes before stickyHeader,
    // so the header belongs to the full 200 points and not just to the lines of text.
    View tall = VStack({.alignment = HorizontalAlignment::leading, .spacing = 6},
                       {row("Morning"), row("Noon"), row("Afternoon"), row("Evening"), row("Night")}) |
                frame(FlexibleFrame{.maxWidth = kInfinity, .minHeight = 200, .alignment = Alignment::topLeading}) |
                stickyHeader(false, std::nullopt, false, VerticalInsets{}, [] {
                    return Text("Schedule") | font(Font::system(12, FontWeight::semibold)) | padding(6) |
                           frame(FlexibleFrame{.maxWidth = kInfinity, .alignment = Alignment::leading}) |
                           background(Color::rgb(0.85, 0.9, 1.0));
                });
    // The host wraps the list from outside, while stickyHeaderSupport sits on the scrolling list
    // itself. The header is then drawn over the list and not inside its scrolled content.
    return StickyHeaderHost(List({ListSection{.header = Text("Fruit"), .rows = rows({row("Apple"), row("Pear")})},
                                  ListSection{.header = Text("Day"), .rows = rows({tall})},
                                  ListSection{.header = Text("Nuts"), .rows = rows({row("Hazel"), row("Walnut")})}}) |
                             stickyHeaderSupport(0));
}

TEST(ReferenceImageTests, ListWithSectionsAndAStickyHeaderMatchesItsReference) {
    HeadlessHost host(stickyListPage(), {.size = {240, 260}});
    // The scroll has to come before the render below; unscrolled, the tall row would not be past
    // the top.
    host.scroll({120, 110}, 0, 150);
    EXPECT_TRUE(NVK_MATCHES_REFERENCE_IMAGE(*host.render(), "sticky-list"));
}

// One page in both directions: right to left, the stacks, the equal-width
// row, the padding and the label run from the right and leading text is
// right-aligned, while the arrow (a path) and the folder (an image) keep
// their drawing.
View directionPage() {
    auto tag = [](std::string s, Color c) {
        return Text(std::move(s)) | font(Font::system(11)) | padding(EdgeInsets{2, 6, 2, 6}) | background(c.opacity(0.3));
    };
    // The triangle has its tip at the right edge, halfway down. It is lopsided so that a mirrored
    // drawing would be plainly different.
    auto arrow = PathShape{{}, [](Rect r) {
                               Path p;
                               p.moveTo({r.minX(), r.minY()});
                               p.lineTo({r.maxX(), r.midY()});
                               p.lineTo({r.minX(), r.maxY()});
                               p.close();
                               return p;
                           }};
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 8},
                  {Label("Folder", "folder") | font(Font::system(13)),
                   HStack({.spacing = 6}, {chip(30, Color::red), chip(50, Color::green), chip(20, Color::blue)}),
                   layout(std::make_shared<EqualWidthHStack>(VerticalAlignment::center, 6.0),
                          {tag("One", Color::blue), tag("Three", Color::green), tag("Seventeen", Color::red)}),
                   Text("A paragraph long enough to wrap onto a second line") | font(Font::system(11)) |
                       frame({.width = 150, .alignment = Alignment::leading}),
                   Text("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD") | font(Font::system(12)),
                   arrow.fill(Color::gray) | frame(24, 16) | padding(EdgeInsets{0, 20, 0, 0}),
                   ProgressView(0.3) | frame({.width = 200})}) |
           padding(8) | frame({.width = 260, .alignment = Alignment::topLeading});
}

TEST(ReferenceImageTests, APageMatchesItsReferenceInBothDirections) {
    // Each pair deduces its name as a const char pointer, which gives both the same type as the
    // braced list requires.
    for (auto [direction, name] : {std::pair{LayoutDirection::leftToRight, "direction-page-ltr"},
                                   std::pair{LayoutDirection::rightToLeft, "direction-page-rtl"}}) {
        HeadlessHost::Options options;
        options.sizeToFit = true;
        options.layoutDirection = direction;
        // A fresh host is built for each direction, so no layout carries over, and each direction
        // is compared with a reference of its own.
        HeadlessHost host(directionPage(), options);
        EXPECT_TRUE(NVK_MATCHES_REFERENCE_IMAGE(*host.render(), name));
    }
}

}  // namespace reference_image_tests

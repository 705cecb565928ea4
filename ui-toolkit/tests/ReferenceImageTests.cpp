// A page of the toolkit's containers compared with its reviewed reference.

#include <gtest/gtest.h>

#include "nvk/EqualWidthHStack.h"
#include "nvk/FlowLayout.h"
#include "nvk/ProportionalLayout.h"
#include "nvk/StickyHeader.h"
#include "nvk/VariadicView+Extensions.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/List.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/ReferenceImage.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"

using namespace nvk;
using namespace nvk::ui;

namespace reference_image_tests {

View chip(double w, Color c) { return c | frame(w, 14); }

View containersPage() {
    std::vector<std::string> rows{"Divided", "list", "rows"};
    View divided = VStack({.alignment = HorizontalAlignment::leading, .spacing = 2},
                          {View(Divided{ForEach(rows, [](const std::string& s) { return s; },
                                                [](const std::string& s) { return Text(s) | font(Font::system(11)); }),
                                        Color::gray | frame({.height = 1})})});
    View flow = layout(std::make_shared<FlowLayout>(4, 4),
                       {chip(40, Color::red), chip(60, Color::green), chip(30, Color::blue), chip(70, Color::red),
                        chip(50, Color::green), chip(20, Color::blue)});
    View equal = layout(std::make_shared<EqualWidthHStack>(VerticalAlignment::center, 6.0),
                        {chip(30, Color::blue), chip(60, Color::blue), Color::green | frame(FlexibleFrame{.maxWidth = 20}) | frame({.height = 14})});
    View proportional = ProportionalLayout::makeView(Color::red | frame({.height = 14}), 0.5,
                                                     Axis::horizontal, Alignment::center) |
                        background(Color::gray);
    View spaced = VStack({.alignment = HorizontalAlignment::leading, .spacing = 0}, {View(Spaced{6, Group({chip(100, Color::green), chip(80, Color::green)})})});
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 8},
                  {divided, flow | frame({.width = 200, .alignment = Alignment::leading}), equal, proportional, spaced}) |
           padding(8) | frame({.width = 220, .alignment = Alignment::topLeading});
}

TEST(ReferenceImageTests, ContainersPageMatchesItsReference) {
    HeadlessHost::Options options;
    options.sizeToFit = true;
    HeadlessHost host(containersPage(), options);
    EXPECT_TRUE(NVK_MATCHES_REFERENCE_IMAGE(*host.render(), "containers-page"));
}

// A list with sections whose tall middle row has scrolled under the top,
// so the row's sticky header is drawn pinned by the host.
View stickyListPage() {
    auto row = [](const std::string& s) { return Text(s) | font(Font::system(12)); };
    View tall = VStack({.alignment = HorizontalAlignment::leading, .spacing = 6},
                       {row("Morning"), row("Noon"), row("Afternoon"), row("Evening"), row("Night")}) |
                frame(FlexibleFrame{.maxWidth = kInfinity, .minHeight = 200, .alignment = Alignment::topLeading}) |
                stickyHeader(false, std::nullopt, false, VerticalInsets{}, [] {
                    return Text("Schedule") | font(Font::system(12, FontWeight::semibold)) | padding(6) |
                           frame(FlexibleFrame{.maxWidth = kInfinity, .alignment = Alignment::leading}) |
                           background(Color::rgb(0.85, 0.9, 1.0));
                });
    return StickyHeaderHost(List({ListSection{.header = Text("Fruit"), .rows = rows({row("Apple"), row("Pear")})},
                                  ListSection{.header = Text("Day"), .rows = rows({tall})},
                                  ListSection{.header = Text("Nuts"), .rows = rows({row("Hazel"), row("Walnut")})}}) |
                             stickyHeaderSupport(0));
}

TEST(ReferenceImageTests, ListWithSectionsAndAStickyHeaderMatchesItsReference) {
    HeadlessHost host(stickyListPage(), {.size = {240, 260}});
    host.scroll({120, 110}, 0, 150);
    EXPECT_TRUE(NVK_MATCHES_REFERENCE_IMAGE(*host.render(), "sticky-list"));
}

}  // namespace reference_image_tests

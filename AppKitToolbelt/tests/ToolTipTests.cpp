#include "nvk/ToolTip.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "nvk/ui/Button.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/State.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/ToolTipQuery.h"

using namespace nvk;

namespace tool_tip_tests {

struct Page {
    std::shared_ptr<int> taps;
    std::shared_ptr<std::optional<std::string>> tip;
    ui::View body(ui::ViewContext&) const {
        auto t = taps;
        return ui::VStack(
            {.spacing = 0},
            {ui::Button(ui::Text("Copy"), [t] { ++*t; }) | ui::frame(120, 40) | toolTip(*tip),
             ui::Rectangle().fill(ui::Color::red) | ui::frame(120, 40) | toolTip(std::nullopt),
             ui::Rectangle().fill(ui::Color::blue) | ui::frame(120, 40) | toolTip("Blue") |
                 ui::overlay(ui::Rectangle().fill(ui::Color::green) | ui::frame(40, 40), ui::Alignment::trailing)});
    }
};

// The tip answers over the whole view and nowhere else, follows its text,
// and the covering view leaves presses to the button beneath; an absent
// text gives no tip; content drawn over a tip hides it there.
TEST(ToolTipTests, ATipCoversItsViewFollowsItsTextAndTakesNoPresses) {
    auto taps = std::make_shared<int>(0);
    auto tip = std::make_shared<std::optional<std::string>>("Copy the link");
    ui::HeadlessHost host(ui::View(Page{taps, tip}), {.size = {120, 120}, .scale = 1});
    host.update();
    host.render();
    const auto& graph = host.graph();
    struct Case {
        ui::Point at;
        std::optional<std::string> tip;
    };
    const Case cases[] = {
        {{60, 20}, "Copy the link"}, {{2, 2}, "Copy the link"}, {{118, 38}, "Copy the link"},
        {{60, 60}, std::nullopt},  // absent text
        {{20, 100}, "Blue"},       {{100, 100}, std::nullopt},  // under the green square
    };
    for (const auto& c : cases) EXPECT_EQ(ui::toolTipAt(graph, c.at), c.tip) << c.at.x << "," << c.at.y;

    host.click(ui::Point{60, 20});
    EXPECT_EQ(*taps, 1) << "the press reaches the button under the tip";

    *tip = "Copied";
    host.graph().setRoot(ui::View(Page{taps, tip}));
    host.update();
    EXPECT_EQ(ui::toolTipAt(graph, {60, 20}), "Copied");
    *tip = std::nullopt;
    host.graph().setRoot(ui::View(Page{taps, tip}));
    host.update();
    EXPECT_EQ(ui::toolTipAt(graph, {60, 20}), std::nullopt);
}

}  // namespace tool_tip_tests

// Title-and-image controls, manual-change toggles, label styles and rows.

#include <gtest/gtest.h>

#include "nvk/LabelConveniences.h"
#include "nvk/LabelStyles.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"

namespace nvk::label_conveniences_tests {

using ui::Point;
using ui::Rect;

// Hosts title-and-image controls, label styles and rows in a headless window and checks frames,
// labels and callbacks. Each test finds its views by accessibility identifier, so the 12 by 12
// square takes the id it must be found under. Layout is read from the frames the host reports, and
// behaviour from clicks that change a counter, a log or a list owned by the test. A test that
// changes state from outside has to call update on the host before it reads the elements again.
ui::View square(const char* id) { return ui::Color::red | ui::frame(12, 12) | ui::accessibilityIdentifier(id); }

TEST(LabelConveniencesTests, CustomizableStylesPutTitleAndIconInOrder) {
    struct Case {
        std::shared_ptr<const ui::LabelStyle> style;
        bool titleFirst;
    };
    // The edge passed to the first style is the one the title takes: leading gives title then
    // icon, trailing gives icon then title. The second style has no edge argument and puts the
    // icon first.
    const Case cases[] = {
        {std::make_shared<CustomizableTitleAndIconLabelStyle>(6, ui::VerticalAlignment::center, HorizontalEdge::leading), true},
        {std::make_shared<CustomizableTitleAndIconLabelStyle>(6, ui::VerticalAlignment::center, HorizontalEdge::trailing), false},
        {std::make_shared<CustomizableIconAndTitleLabelStyle>(6, ui::VerticalAlignment::center), false},
    };
    for (const auto& c : cases) {
        ui::HeadlessHost::Options o;
        o.sizeToFit = true;
        ui::HeadlessHost host(ui::Label(ui::Text("Title") | ui::accessibilityIdentifier("title"), square("icon")) |
                                  ui::labelStyle(c.style),
                              o);
        Rect title = host.frame("title"), icon = host.frame("icon");
        if (c.titleFirst) {
            // The gap is measured from the end of the first part to the start of the second, so a
            // swapped order gives a negative number and fails too.
            EXPECT_DOUBLE_EQ(icon.minX() - title.maxX(), 6);
        } else {
            EXPECT_DOUBLE_EQ(title.minX() - icon.maxX(), 6);
        }
    }
}

TEST(LabelConveniencesTests, TrailingIconSitsAtTheEndAndNeverCloserThanItsSpacing) {
    auto row = [](double width) {
        ui::HeadlessHost::Options o;
        o.size = {width, 30};
        return std::make_unique<ui::HeadlessHost>(
            ui::Label(ui::Text("Settings") | ui::accessibilityIdentifier("title"), square("icon")) |
                ui::labelStyle(TrailingIconLabelStyle(ui::VerticalAlignment::center, 10)),
            o);
    };
    auto wide = row(300);
    EXPECT_DOUBLE_EQ(wide->frame("title").minX(), 0);
    EXPECT_DOUBLE_EQ(wide->frame("icon").maxX(), 300);
    // In 40 points the 12-point icon and the 10-point spacing leave 18 for the title. The
    // tolerance allows for rounding in the subtraction.
    auto narrow = row(40);
    EXPECT_GE(narrow->frame("icon").minX() - narrow->frame("title").maxX(), 10 - 1e-9);
}

TEST(LabelConveniencesTests, ADisclosureRowTakesClicksInTheGapBetweenContentAndChevron) {
    int clicks = 0;
    ui::HeadlessHost::Options o;
    o.size = {300, 30};
    ui::HeadlessHost host(ui::Button(ui::View(DisclosureListRow::initWithTitle("Account")), [&] { ++clicks; }) |
                              ui::buttonStyle(ui::PlainButtonStyle{}),
                          o);
    // The point lies halfway along the 300-point row, away from the title at one end and the
    // chevron at the other, so the click counts only if the empty middle belongs to the button.
    host.click(Point{150, 15});
    EXPECT_EQ(clicks, 1);
    // The row is hosted again without the button to read the chevron's own frame. It has no
    // identifier here, so it is looked up by image role and label.
    ui::HeadlessHost bare(DisclosureListRow::initWithTitle("Account"), o);
    std::optional<Rect> chevron;
    for (const auto& e : bare.graph().accessibilityElements())
        if (e.role == ui::AccessibilityRole::image && e.label == "chevron.forward") chevron = e.frame;
    ASSERT_TRUE(chevron.has_value());
    EXPECT_DOUBLE_EQ(chevron->maxX(), 300);
}

// A manual-change toggle on a state; the callback sees the old value.
struct ManualToggle {
    // Both pointers are shared with the test, which keeps its copies after the view has moved into
    // the host.
    std::shared_ptr<std::vector<std::string>> log;
    std::shared_ptr<ui::Binding<bool>> outside;
    ui::View body(ui::ViewContext& ctx) const {
        auto on = ctx.state(false);
        *outside = on.binding();
        auto binding = on.binding();
        auto out = log;
        return toggleWithManualChange("Sync", binding,
                                      [out, binding](bool value) {
                                          // The binding is read while the callback runs, so the
                                          // text records the new value next to the one still
                                          // stored: "on while off" means the callback came before
                                          // the write.
                                          out->push_back(std::string(value ? "on" : "off") + " while " +
                                                         (binding.get() ? "on" : "off"));
                                      }) |
               ui::accessibilityIdentifier("toggle");
    }
};

TEST(LabelConveniencesTests, AManualChangeToggleReportsOnlyTheUsersFlips) {
    auto log = std::make_shared<std::vector<std::string>>();
    // The constant is a placeholder; the first run of body replaces it with a binding to the real
    // state.
    auto outside = std::make_shared<ui::Binding<bool>>(ui::Binding<bool>::constant(false));
    ui::HeadlessHost::Options o;
    o.sizeToFit = true;
    ui::HeadlessHost host(ManualToggle{log, outside}, o);
    host.click("toggle");
    EXPECT_EQ(*log, std::vector<std::string>{"on while off"});
    EXPECT_EQ(host.element("toggle")->value, "on");
    // Writing through the state's binding bypasses the control. After the update the toggle shows
    // "off", yet the log still has its one entry from the click.
    outside->set(false);
    host.update();
    EXPECT_EQ(host.element("toggle")->value, "off");
    EXPECT_EQ(log->size(), 1u);
}

TEST(LabelConveniencesTests, TitleAndImageControlsShowTheTitleVerbatim) {
    // The "%@" in the title would be altered if the title were treated as a format string, so
    // finding it unchanged in the label proves it is used verbatim.
    std::vector<std::string> actions;
    ui::HeadlessHost::Options o;
    o.sizeToFit = true;
    ui::HeadlessHost host(
        ui::VStack({buttonWithTitleAndImage("%@ Delete", square("b"), ui::ButtonRole::destructive, [&] { actions.push_back("delete"); }) |
                        ui::accessibilityIdentifier("button"),
                    labeledContentWithTitleImageAndValue("Version", square("l"), "1.2"),
                    menuWithTitleAndImage("More", square("m"), {ui::MenuButton("Copy", [&] { actions.push_back("copy"); })}) |
                        ui::accessibilityIdentifier("menu")}),
        o);
    EXPECT_EQ(host.element("button")->label, "%@ Delete");
    host.click("button");
    // The click opens the menu, which must happen before an item can be chosen from it.
    host.click("menu");
    EXPECT_TRUE(host.menus().choose("Copy"));
    EXPECT_EQ(actions, (std::vector<std::string>{"delete", "copy"}));
}

TEST(LabelConveniencesTests, ATitleAndImageLinkPresentsItsValueAndWithoutOneIsDisabled) {
    ui::HeadlessHost host(
        ui::NavigationStack(
            ui::VStack({navigationLinkWithTitleAndImage("%@ Details", square("i"), ui::NavigationValue(std::string("details"))) |
                            ui::accessibilityIdentifier("link"),
                        navigationLinkWithTitleAndImage("Nowhere", square("j"), std::nullopt) |
                            ui::accessibilityIdentifier("inert")}) |
            ui::navigationDestination<std::string>(
                [](const std::string& v) { return ui::Text("Showing " + v) | ui::accessibilityIdentifier("shown"); })),
        {.size = {300, 200}});
    EXPECT_EQ(host.element("link")->label, "%@ Details");
    // The link without a value is clicked first, while no destination is on screen, so anything
    // shown at this point could only have come from it.
    host.click("inert");
    EXPECT_FALSE(host.element("shown"));
    host.click("link");
    ASSERT_TRUE(host.element("shown"));
    EXPECT_EQ(host.element("shown")->label, "Showing details");
}

}  // namespace nvk::label_conveniences_tests

// The adaptive navigation stack: its bar's back button pops exactly one
// screen, the default leading button at the root, the toolbar mode's items
// and the title preference.

#include <gtest/gtest.h>

#include "StyleguideViewTest.h"
#include "nvk/AdaptiveNavigationStack.h"
#include "nvk/AssetTokens.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/Toolbar.h"

namespace nvk::adaptive_navigation_tests {

// Hosts the stack on a path of three screens above a root. The path's state is handed out through
// a shared pointer, so a test can read it after its clicks, and leadingTaps counts presses of the
// default button.
struct Screen {
    std::shared_ptr<std::optional<ui::State<ui::NavigationPath>>> out;
    AdaptiveNavigationMode mode;
    std::shared_ptr<int> leadingTaps;
    ui::View body(ui::ViewContext& ctx) const {
        auto path = ctx.state(ui::NavigationPath{"a", "b", "c"});
        *out = path;
        // The action captures this shared pointer and not the Screen, so the counter stays valid
        // when the view value is gone.
        auto taps = leadingTaps;
        auto leading = NavigationBarLeadingButtonConfiguration::info([taps] { ++*taps; });
        return AdaptiveNavigationStack{path.binding(), mode, leading, std::nullopt,
                                       ui::Text("Root") | adaptiveNavigationTitle("Home")};
    }
};

class AdaptiveNavigation : public test_support::StyleguideViewTest {
protected:
    std::shared_ptr<std::optional<ui::State<ui::NavigationPath>>> path =
        std::make_shared<std::optional<ui::State<ui::NavigationPath>>>();
    std::shared_ptr<int> taps = std::make_shared<int>(0);
};

TEST_F(AdaptiveNavigation, TheBarsBackButtonPopsOneScreenAndTheRootShowsTheDefaultButton) {
    ui::HeadlessHost host(Screen{path, AdaptiveNavigationMode::customNavigationBar, taps}, {.size = {400, 300}, .scale = 1});
    host.render();
    // Near the bar's top leading corner. The same point meets the back button while screens are
    // pushed and the default button at the root.
    const ui::Point leadingButton{22, 22};
    host.click(leadingButton);
    // The popped path has to reach the bar before the next click, or that click would meet the old
    // bar.
    host.update();
    EXPECT_EQ((*path)->get().size(), 2u) << "one screen popped";
    host.click(leadingButton);
    host.update();
    host.click(leadingButton);
    host.update();
    EXPECT_TRUE((*path)->get().empty());
    // The three clicks so far went to the back button, one for each of "a", "b" and "c", so the
    // default button has not been pressed.
    EXPECT_EQ(*taps, 0);
    host.click(leadingButton);
    host.update();
    EXPECT_EQ(*taps, 1) << "at the root: the default leading button";
}

TEST_F(AdaptiveNavigation, ToolbarModeGivesANavigationItemAndThePlatformTitle) {
    // Declared before both hosts, whose callbacks write to it by reference, so it outlives them.
    std::vector<ui::ToolbarItem> items;
    ui::HeadlessHost observed(
        Screen{path, AdaptiveNavigationMode::toolbar, taps} |
            ui::onPreferenceChange<ui::ToolbarItemsKey>([&items](const std::vector<ui::ToolbarItem>& v) { items = v; }),
        {.size = {400, 300}, .scale = 1});
    observed.render();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].placement, ui::ToolbarItemPlacement::navigation);

    // The list still holds the toolbar host's item at this point, so finding it empty below shows
    // that this host reported an empty list of its own.
    ui::HeadlessHost custom(
        Screen{path, AdaptiveNavigationMode::customNavigationBar, taps} |
            ui::onPreferenceChange<ui::ToolbarItemsKey>([&items](const std::vector<ui::ToolbarItem>& v) { items = v; }),
        {.size = {400, 300}, .scale = 1});
    custom.render();
    EXPECT_TRUE(items.empty()) << "the custom bar mode adds no toolbar items";
}

TEST(AdaptiveNavigationKeys, TitleAndBackButtonPreferencesFold) {
    std::optional<std::string> title = std::nullopt;
    // The next value is passed as a function, which lets a key decide whether to ask for it at
    // all.
    AdaptiveNavigationTitleKey::reduce(title, [] { return std::optional<std::string>("A"); });
    AdaptiveNavigationTitleKey::reduce(title, [] { return std::optional<std::string>(); });
    EXPECT_EQ(title, "A") << "nil keeps the title";
    AdaptiveNavigationTitleKey::reduce(title, [] { return std::optional<std::string>("B"); });
    EXPECT_EQ(title, "B") << "the last non-nil wins";

    bool shown = false;
    int asked = 0;
    // The comma expression counts the call before it gives the value, so a second evaluation would
    // raise asked to 2. The true from the first call must also survive the false offered by the
    // second.
    AdaptiveCustomBackButtonVisibilityKey::reduce(shown, [&] { return ++asked, true; });
    AdaptiveCustomBackButtonVisibilityKey::reduce(shown, [&] { return ++asked, false; });
    EXPECT_TRUE(shown);
    EXPECT_EQ(asked, 1) << "once true, the next value is not asked for";
    EXPECT_EQ(AdaptiveNavigationModeKey::defaultValue(), AdaptiveNavigationMode::customNavigationBar);
}

}  // namespace nvk::adaptive_navigation_tests

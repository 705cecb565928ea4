// The search bar: the clear button's place and action, Cancel, the box's
// height.

#include <gtest/gtest.h>

#include "nvk/AssetTokens.h"
#include "nvk/MainExecutor.h"
#include "nvk/SearchBar.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"

namespace nvk::search_bar_tests {

using ui::View;

struct Search {
    std::shared_ptr<std::optional<ui::State<std::string>>> query;
    std::shared_ptr<int> cancels;
    std::string initial;
    bool withCancel = false;
    View body(ui::ViewContext& ctx) const {
        auto q = ctx.state(initial);
        *query = q;
        auto c = cancels;
        SearchBar bar{.query = q.binding(), .placeholder = "Search chats"};
        if (withCancel) bar.cancel = [c] { ++*c; };
        return View(bar) | ui::accessibilityIdentifier("bar") | ui::frame(ui::FlexibleFrame{.maxWidth = 300});
    }
};

class SearchBarTests : public ::testing::Test {
protected:
    MainExecutor& main = MainExecutor::shared();
    Assets::ScopedTokenTable tokens{Assets::TokenTable::test};
    std::shared_ptr<std::optional<ui::State<std::string>>> query = std::make_shared<std::optional<ui::State<std::string>>>();
    std::shared_ptr<int> cancels = std::make_shared<int>(0);
    void SetUp() override { main.useVirtualClock(); }
    void TearDown() override {
        main.runUntilIdle();
        main.useRealClock();
    }
    std::unique_ptr<ui::HeadlessHost> show(std::string initial, bool withCancel) {
        auto host = std::make_unique<ui::HeadlessHost>(View(Search{query, cancels, std::move(initial), withCancel}),
                                                       ui::HeadlessHost::Options{.size = {300, 60}, .scale = 1});
        host->update();
        return host;
    }
};

TEST_F(SearchBarTests, TheClearButtonKeepsItsPlaceAndEmptiesTheQuery) {
    auto empty = show("", false);
    const ui::Rect emptyFrame = empty->frame("bar");
    auto typed = show("cats", false);
    const ui::Rect typedFrame = typed->frame("bar");
    EXPECT_EQ(emptyFrame, typedFrame) << "the row does not move when typing starts";

    // The clear button sits at the trailing end, inside the 8-point padding.
    typed->click(ui::Point{typedFrame.maxX() - 8 - 5, typedFrame.midY()});
    typed->update();
    EXPECT_EQ((*query)->get(), "");
}

TEST_F(SearchBarTests, TheBoxIsOneLineOfItsFontWithItsPaddings) {
    auto host = show("", false);
    const double line = host->frame("bar").height() - 2 * 6 - 2 * 2;
    // One line of the 13-point search font (the icon and the clear symbol
    // are no taller).
    EXPECT_GT(line, 13);
    EXPECT_LT(line, 20);
}

TEST_F(SearchBarTests, CancelShowsOnlyWithItsActionAndRunsIt) {
    auto without = show("", false);
    auto with = show("", true);
    const ui::Rect a = without->frame("bar"), b = with->frame("bar");
    EXPECT_EQ(a.height(), b.height());
    // The Cancel button follows the box: press near the trailing edge.
    with->click(ui::Point{b.maxX() - 10, b.midY()});
    with->update();
    EXPECT_EQ(*cancels, 1);
}

}  // namespace nvk::search_bar_tests

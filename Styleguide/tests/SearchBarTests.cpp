// The search bar: the clear button's place and action, Cancel, the box's
// height, and the box read as one search field.

#include <gtest/gtest.h>

#include "nvk/AssetTokens.h"
#include "nvk/MainExecutor.h"
#include "nvk/NorvIKFontView.h"
#include "nvk/SearchBar.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Node.h"
#include "nvk/ui/Text.h"

#include "StyleguideViewTest.h"

namespace nvk::search_bar_tests {

using ui::View;

// Returns a copy of the first element whose label matches exactly, or nothing.
std::optional<ui::AccessibilityElement> labelled(ui::HeadlessHost& host, const std::string& label) {
    for (const auto& e : host.graph().accessibilityElements())
        if (e.label == label) return e;
    return std::nullopt;
}

// The clear button's own element: the box folds it into its one element.
std::optional<ui::AccessibilityElement> clearButtonPart(const ui::Node& node) {
    // Each node is asked directly, itself before its children, which finds the button even though
    // the box's folded element hides it.
    if (auto e = node.desc->accessibilityElement(node); e && e->role == ui::AccessibilityRole::button) return e;
    for (const auto& c : node.children)
        if (auto e = clearButtonPart(*c)) return e;
    return std::nullopt;
}

// Whether a text so labelled is drawn inside the box (folded into its element).
bool drawsText(const ui::Node& node, const std::string& text) {
    if (auto e = node.desc->accessibilityElement(node); e && e->role == ui::AccessibilityRole::staticText && e->label == text)
        return true;
    for (const auto& c : node.children)
        if (drawsText(*c, text)) return true;
    return false;
}

// Hosts a SearchBar over real view state and hands that state out to the test. The members are
// shared pointers because the view is copied into the host, and both sides must still reach the
// same slot and counter.
struct Search {
    // Empty until body() has run; read it only after the host has been updated.
    std::shared_ptr<std::optional<ui::State<std::string>>> query;
    std::shared_ptr<int> cancels;
    std::string initial;
    bool withCancel = false;
    View body(ui::ViewContext& ctx) const {
        auto q = ctx.state(initial);
        *query = q;
        // A local copy of the pointer is captured, so the callback keeps the counter alive without
        // relying on this view value.
        auto c = cancels;
        SearchBar bar{.query = q.binding(), .placeholder = "Search chats"};
        // Left unset otherwise, which is what makes the bar leave out Cancel.
        if (withCancel) bar.cancel = [c] { ++*c; };
        return View(bar) | ui::accessibilityIdentifier("bar") | ui::frame(ui::FlexibleFrame{.maxWidth = 300});
    }
};

class SearchBarTests : public test_support::StyleguideViewTest {
protected:
    // One slot serves every host of a test: each run of body() overwrites it, so it refers to the
    // state of the host built last.
    std::shared_ptr<std::optional<ui::State<std::string>>> query = std::make_shared<std::optional<ui::State<std::string>>>();
    std::shared_ptr<int> cancels = std::make_shared<int>(0);
    std::unique_ptr<ui::HeadlessHost> show(std::string initial, bool withCancel) {
        auto host = std::make_unique<ui::HeadlessHost>(View(Search{query, cancels, std::move(initial), withCancel}),
                                                       ui::HeadlessHost::Options{.size = {300, 60}, .scale = 1});
        // Updating here means body() has filled the query slot before the caller gets the host.
        host->update();
        return host;
    }
};

TEST_F(SearchBarTests, TheClearButtonKeepsItsPlaceAndEmptiesTheQuery) {
    auto empty = show("", false);
    auto typed = show("cats", false);
    auto clear = [](ui::HeadlessHost& host) {
        // A missing button becomes a default element instead of an empty optional being read.
        return clearButtonPart(*host.graph().root()).value_or(ui::AccessibilityElement{});
    };
    const ui::Rect emptyFrame = clear(*empty).frame, typedFrame = clear(*typed).frame;
    // Without this check, two missing buttons would give equal default frames and the next
    // comparison would pass.
    EXPECT_GT(typedFrame.width(), 0);
    EXPECT_EQ(emptyFrame, typedFrame) << "the row does not move when typing starts";
    for (const auto& e : typed->graph().accessibilityElements(false))
        EXPECT_NE(e.role, ui::AccessibilityRole::button) << "the clear button is hidden from accessibility";

    // The placeholder shows only while the query is empty.
    EXPECT_TRUE(drawsText(*empty->graph().root(), "Search chats"));
    EXPECT_FALSE(drawsText(*typed->graph().root(), "Search chats"));

    // Clicking where the hidden button is does nothing; where it shows, it clears.
    empty->click(emptyFrame.center());
    typed->click(typedFrame.center());
    typed->update();
    EXPECT_EQ((*query)->get(), "");
}

TEST_F(SearchBarTests, TheBoxIsOneLineOfItsFontWithItsPaddings) {
    // With sizeToFit the host takes its content's size, so its height can be compared with that of
    // a bare line of text.
    ui::HeadlessHost::Options fit{.size = {300, 60}, .sizeToFit = true, .scale = 1};
    ui::HeadlessHost host(View(SearchBar{.query = ui::Binding<std::string>::constant(""), .placeholder = "Find"}), fit);
    host.update();
    ui::HeadlessHost oneLine(ui::Text("Find") | nvk::font(SearchBar::searchFont()), fit);
    oneLine.update();
    // The field reserves one line of the 13-point font and 2 points above and
    // below; the box adds 6 above and below.
    EXPECT_NEAR(host.size().height, oneLine.size().height + 2 * 2 + 2 * 6, 0.5);
}

TEST_F(SearchBarTests, CancelShowsOnlyWithItsActionAndRunsIt) {
    auto without = show("", false);
    EXPECT_FALSE(labelled(*without, "Cancel"));
    auto with = show("", true);
    auto cancel = labelled(*with, "Cancel");
    // Stops here if the button is missing, as the click below reads its frame.
    ASSERT_TRUE(cancel);
    with->click(cancel->frame.center());
    EXPECT_EQ(*cancels, 1);
}

TEST_F(SearchBarTests, TheBoxIsOneSearchFieldOfferingClearOnlyWithAQuery) {
    struct Case {
        std::string query;
        bool withCancel;
        std::string label, value;
    };
    // Named by the placeholder whether or not it shows, as a field is.
    for (const auto& c : std::vector<Case>{{"", false, "Search chats", ""},
                                           {"cats", false, "Search chats", "cats"},
                                           {"cats", true, "Search chats", "cats"}}) {
        auto host = show(c.query, c.withCancel);
        auto shown = host->graph().accessibilityElements(false);
        // The count is asserted, not just expected, because shown[0] and shown[1] are indexed
        // below.
        ASSERT_EQ(shown.size(), c.withCancel ? 2u : 1u) << c.query << ": the box, then Cancel";
        const auto box = shown[0];
        EXPECT_TRUE(box.isSearchField) << c.query;
        EXPECT_EQ(box.role, ui::AccessibilityRole::textField) << c.query;
        EXPECT_EQ(box.label, c.label) << c.query;
        EXPECT_EQ(box.value, c.value) << c.query;
        EXPECT_EQ(box.identifier, "bar") << c.query;
        if (c.withCancel) {
            EXPECT_FALSE(shown[1].isSearchField);
        }
        if (c.query.empty()) {
            EXPECT_TRUE(box.actions.empty()) << "nothing to clear";
            // An empty query has no action to perform, so the clearing steps are skipped for that
            // case.
            continue;
        }
        ASSERT_EQ(box.actions.size(), 1u) << c.query;
        EXPECT_EQ(box.actions[0].name, "Clear");
        // Runs the action as an assistive client would, without a click, since the clear button is
        // not an element of its own.
        box.actions[0].perform();
        host->update();
        EXPECT_EQ((*query)->get(), "");
        // The elements are fetched again after the update; the earlier list still describes the
        // bar with its query.
        auto after = host->graph().accessibilityElements(false);
        ASSERT_FALSE(after.empty());
        EXPECT_TRUE(after[0].actions.empty()) << "cleared: no action left";
        EXPECT_EQ(after[0].label, "Search chats");
        EXPECT_TRUE(after[0].isSearchField);
    }
}

}  // namespace nvk::search_bar_tests

// Typing text on the main executor's virtual clock, and the edge-faded
// scroll view's fade.

#include <gtest/gtest.h>

#include "StyleguideViewTest.h"
#include "nvk/GeneratedTextViews.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/LayoutDirection.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"

namespace nvk::generated_text_tests {

// Checks how text is split into characters, how it is typed out on the virtual clock, and how a
// scroll view fades its content at the ends. The Typing view keeps the text in its own state and
// hands that state to the test, while the animate flag is a plain shared bool. Reading the typed
// text goes through shown, which lets a changed text start its run, performs the work that is due
// and redraws, so a test moves the clock with wait and then calls shown.
const std::string cursor(kTypingCursor);

TEST(GraphemeClusters, EmojiAndCombiningMarksAreOneCharacter) {
    struct Case {
        std::string text;
        std::vector<std::string> clusters;
    };
    // Empty text gives no clusters. A letter with its combining accent, three emoji held together
    // by zero-width joiners, and a pair of regional indicators each count as one.
    const Case cases[] = {
        {"", {}},
        {"abc", {"a", "b", "c"}},
        {"e\u0301x", {"e\u0301", "x"}},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467!", {"\U0001F468\u200D\U0001F469\u200D\U0001F467", "!"}},
        {"\U0001F1EB\U0001F1F7", {"\U0001F1EB\U0001F1F7"}},
    };
    for (const auto& c : cases) EXPECT_EQ(graphemeClusters(c.text), c.clusters) << c.text;
}

struct Typing {
    std::shared_ptr<std::optional<ui::State<std::string>>> text;
    std::shared_ptr<bool> animate;
    ui::View body(ui::ViewContext& ctx) const {
        auto t = ctx.state(std::string("abc"));
        *text = t;
        auto flag = animate;
        // The binding reads and writes the test's own bool, so the test sees when the view resets
        // it. Writing to it notifies nobody; a run starts when the text state changes.
        return GeneratedTextView{t.get(), ui::Binding<bool>([flag] { return *flag; }, [flag](bool v) { *flag = v; })} |
               ui::accessibilityIdentifier("typed");
    }
};

class GeneratedText : public test_support::StyleguideViewTest {
protected:
    std::shared_ptr<std::optional<ui::State<std::string>>> text = std::make_shared<std::optional<ui::State<std::string>>>();
    std::shared_ptr<bool> animate = std::make_shared<bool>(true);
    // Initialized from text and animate, so it must stay declared after them.
    ui::HeadlessHost host{Typing{text, animate}, {.size = {300, 60}, .scale = 1}};
    std::string shown() {
        host.update();  // a new text restarts the task
        main.runUntilIdle();
        host.update();
        auto e = host.element("typed");
        return e ? e->label : "";
    }
    void wait(int ms) { main.advance(Duration::milliseconds(ms)); }
};

// The first letter appears at 0 ms, the others at 30 and 60. The cursor goes only at 90 ms, one
// interval after the last letter, and the flag is cleared at the same step.
TEST_F(GeneratedText, TypesOneCharacterPerIntervalThenShowsThePlainText) {
    EXPECT_EQ(shown(), "a" + cursor);
    wait(30);
    EXPECT_EQ(shown(), "ab" + cursor);
    wait(30);
    EXPECT_EQ(shown(), "abc" + cursor);
    EXPECT_TRUE(*animate);
    wait(30);
    EXPECT_EQ(shown(), "abc");
    EXPECT_FALSE(*animate) << "a completed run resets the binding";
}

TEST_F(GeneratedText, ANewTextRestartsFromTheCursorAndTheCancelledRunWritesNothing) {
    EXPECT_EQ(shown(), "a" + cursor);
    wait(30);
    (*text)->set("\U0001F44D\U0001F3FDok");
    EXPECT_EQ(shown(), "\U0001F44D\U0001F3FD" + cursor) << "the new run, one cluster in one step";
    wait(30);
    EXPECT_EQ(shown(), "\U0001F44D\U0001F3FDo" + cursor);
    // Two intervals at once: one types the "k", the next removes the cursor.
    wait(60);
    EXPECT_EQ(shown(), "\U0001F44D\U0001F3FDok");
    EXPECT_FALSE(*animate);

    *animate = true;
    (*text)->set("");
    EXPECT_EQ(shown(), "");
    EXPECT_FALSE(*animate) << "the empty text completes at once";
}

TEST(EdgeFadedScroll, ContentIsPaddedAndFadedAtBothEndsInEitherDirection) {
    for (auto direction : {ui::LayoutDirection::leftToRight, ui::LayoutDirection::rightToLeft}) {
        ui::HeadlessHost host(EdgeFadedScrollView{ui::Axis::horizontal, 20,
                                                  ui::Rectangle{}.fill(ui::Color::rgb(1, 0, 0)) | ui::frame(300, 40)} |
                                  ui::frame(200, 40),
                              {.size = {200, 40}, .scale = 1, .layoutDirection = direction, .background = ui::Color::white});
        auto bitmap = host.render();
        // The content is pure red on white, so green tells how much of the page shows through: 0
        // is full content and 1 is none.
        const auto red = [&](double x) { return bitmap->pixelAt({x, 20}); };
        const bool ltr = direction == ui::LayoutDirection::leftToRight;
        // Ten points from an edge is the middle of the 20-point band. The two probes swap sides
        // when the layout runs right to left, since the content then starts at the right.
        const double start = ltr ? 10 : 190, middle = 100, end = ltr ? 190 : 10;
        EXPECT_NEAR(red(start).green, 1, 0.02) << "the leading padding: nothing there";
        EXPECT_NEAR(red(middle).green, 0, 0.02) << "between the bands: fully shown";
        EXPECT_GT(red(end).green, 0.2) << "the overflowing end fades";
        EXPECT_LT(red(end).green, 0.8);
    }
}

}  // namespace nvk::generated_text_tests

/*
 * Checks a text view that reports the height of its text as its intrinsic height and leaves the
 * width without a metric. The height is the laid out text plus the inset at top and bottom plus an
 * adjustment, rounded up to the pixel grid. Edits and setters invalidate that size, and a hook on
 * the view counts how often.
 */
#include "nvk/NSApplication.h"
#include "nvk/NSWindow.h"
#include "nvk/NotificationCenter.h"
#include "nvk/SelfSizingNSTextView.h"

#include <gtest/gtest.h>

#include <cmath>

namespace self_sizing_ns_text_view_tests {

using namespace nvk;

// The hook captures this, so an instance has to stay where it was made. It is set after the view
// exists, so creation is not counted.
struct Counted {
    std::shared_ptr<SelfSizingNSTextView> view = SelfSizingNSTextView::make({0, 0, 240, 40});
    int invalidations = 0;
    Counted() {
        view->didInvalidateIntrinsicContentSize = [this] { ++invalidations; };
    }
};

TEST(SelfSizingNSTextViewTests, ALineBreakRaisesTheHeightByALineRoundedUpToThePixelGrid) {
    NSScreen::Properties p;
    p.frame = p.visibleFrame = {0, 0, 1000, 800};
    // Two pixels to a point, so a rounded height may end on a half point.
    p.backingScaleFactor = 2;
    NSScreen::setSource(std::make_shared<FixedScreenSource>(std::vector{NSScreen::make(p)}));
    NotificationCenter center;
    auto app = NSApplication::make(center);
    auto window = NSWindow::make(app);
    window->setFrame({10, 10, 300, 300}, false);

    Counted c;
    window->setContentView(c.view);
    // Twice 2.3 plus 0.1 adds 4.7 points, which is off the half-point grid.
    c.view->setTextContainerInset({0, 2.3});
    c.view->setTextBoundingSizeAdjustment({0, 0.1});
    c.view->insertText("one");
    const Size one = c.view->intrinsicContentSize();
    EXPECT_EQ(one.width, NSView::noIntrinsicMetric);
    const double exact = c.view->textBoundingSize()->height;
    // Doubling, rounding up and halving gives the next half point: 20.7 becomes 41.4, then 42,
    // then 21. Rounding down would cut off part of the text.
    EXPECT_EQ(one.height, std::ceil(exact * 2) / 2);
    EXPECT_GE(one.height, exact);

    c.invalidations = 0;
    c.view->insertText("\n");
    EXPECT_EQ(c.invalidations, 1);
    // The usage bounds cover both lines by now, so half of their height is one line.
    const double line = c.view->textLayoutManager()->usageBoundsForTextContainer().height() / 2;
    const Size two = c.view->intrinsicContentSize();
    // Each height was rounded up by less than half a point, so their difference can miss the exact
    // line height by that much.
    EXPECT_NEAR(two.height - one.height, line, 0.5);
    EXPECT_EQ(two.height * 2, std::round(two.height * 2));
    NSScreen::setSource(nullptr);
}

TEST(SelfSizingNSTextViewTests, InvalidatesOnlyOnRealChanges) {
    Counted c;
    struct Step {
        const char* what;
        std::function<void(SelfSizingNSTextView&)> run;
        int invalidations;
    };
    // The steps share one view and build on each other: the width step needs the height of 40 from
    // creation, and the refused typing comes last because it turns editing off.
    const Step steps[] = {
        {"same adjustment", [](auto& v) { v.setTextBoundingSizeAdjustment({0, 0}); }, 0},
        {"width of the adjustment", [](auto& v) { v.setTextBoundingSizeAdjustment({3, 0}); }, 1},
        {"same size", [](auto& v) { v.resizeSubviewsWithOldSize(v.bounds().size); }, 0},
        {"width only", [](auto& v) { v.setFrameSize({300, 40}); }, 1},
        {"end of a live resize", [](auto& v) { v.viewDidEndLiveResize(); }, 1},
        {"inset", [](auto& v) { v.setTextContainerInset({1, 1}); }, 1},
        {"string", [](auto& v) { v.setString("x"); }, 1},
        {"attributed text", [](auto& v) { v.setAttributedText(NSAttributedString("y")); }, 1},
        // setText goes through setString, which invalidates too.
        {"text", [](auto& v) { v.setText("z"); }, 2},
        {"typing", [](auto& v) { v.insertText("!"); }, 1},
        {"refused typing", [](auto& v) { v.setEditable(false); v.insertText("?"); }, 0},
    };
    for (const auto& step : steps) {
        c.invalidations = 0;
        step.run(*c.view);
        EXPECT_EQ(c.invalidations, step.invalidations) << step.what;
    }
}

TEST(SelfSizingNSTextViewTests, EmptyTextAndMissingLayoutManager) {
    Counted c;
    c.view->setTextContainerInset({2, 5});
    c.view->setTextBoundingSizeAdjustment({0, 3});
    const double empty = c.view->textLayoutManager()->usageBoundsForTextContainer().height();
    EXPECT_GT(empty, 0);
    // The inset of 5 counts at the top and at the bottom, which makes 10, and the adjustment adds
    // 3. Empty text still has a height of its own.
    EXPECT_EQ(c.view->textBoundingSize()->height, empty + 10 + 3);

    c.view->configureForVerticalSelfSizing();
    EXPECT_EQ(c.view->autoresizingMask(), 18u);
    EXPECT_FALSE(c.view->isHorizontallyResizable());
    EXPECT_TRUE(c.view->isVerticallyResizable());
    EXPECT_EQ(c.view->contentHuggingPriority(NSLayoutConstraintOrientation::vertical), NSLayoutPriorityRequired);

    // With no layout manager there is nothing to measure, so the height has no metric either,
    // instead of collapsing to zero.
    c.view->textContainer()->setTextLayoutManager(nullptr);
    EXPECT_FALSE(c.view->textBoundingSize());
    EXPECT_EQ(c.view->intrinsicContentSize(), (Size{NSView::noIntrinsicMetric, NSView::noIntrinsicMetric}));
}

}  // namespace self_sizing_ns_text_view_tests

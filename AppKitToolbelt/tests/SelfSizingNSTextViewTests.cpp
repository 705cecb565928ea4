#include "nvk/NSApplication.h"
#include "nvk/NSWindow.h"
#include "nvk/NotificationCenter.h"
#include "nvk/SelfSizingNSTextView.h"
#include "nvk/TextValueAccessors.h"

#include <gtest/gtest.h>

#include <cmath>

namespace self_sizing_text_view_tests {

using namespace nvk;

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
    p.backingScaleFactor = 2;
    NSScreen::setSource(std::make_shared<FixedScreenSource>(std::vector{NSScreen::make(p)}));
    NotificationCenter center;
    auto app = NSApplication::make(center);
    auto window = NSWindow::make(app);
    window->setFrame({10, 10, 300, 300}, false);

    Counted c;
    window->setContentView(c.view);
    c.view->setTextContainerInset({0, 2.3});
    c.view->setTextBoundingSizeAdjustment({0, 0.1});
    c.view->insertText("one");
    const Size one = c.view->intrinsicContentSize();
    EXPECT_EQ(one.width, NSView::noIntrinsicMetric);
    const double exact = c.view->textBoundingSize()->height;
    EXPECT_EQ(one.height, std::ceil(exact * 2) / 2);
    EXPECT_GE(one.height, exact);

    c.invalidations = 0;
    c.view->insertText("\n");
    EXPECT_EQ(c.invalidations, 1);
    const double line = c.view->textLayoutManager()->usageBoundsForTextContainer().height() / 2;
    const Size two = c.view->intrinsicContentSize();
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
    EXPECT_EQ(c.view->textBoundingSize()->height, empty + 10 + 3);

    c.view->configureForVerticalSelfSizing();
    EXPECT_EQ(c.view->autoresizingMask(), 18u);
    EXPECT_FALSE(c.view->isHorizontallyResizable());
    EXPECT_TRUE(c.view->isVerticallyResizable());
    EXPECT_EQ(c.view->contentHuggingPriority(NSLayoutConstraintOrientation::vertical), NSLayoutPriorityRequired);

    c.view->textContainer()->setTextLayoutManager(nullptr);
    EXPECT_FALSE(c.view->textBoundingSize());
    EXPECT_EQ(c.view->intrinsicContentSize(), (Size{NSView::noIntrinsicMetric, NSView::noIntrinsicMetric}));
}

TEST(SelfSizingNSTextViewTests, SetIfChangedAccessorsLeaveEqualTextAlone) {
    auto view = NSTextView::make({0, 0, 200, 40});
    view->insertText("Hello");
    ASSERT_TRUE(view->undoManager()->canUndo());
    EXPECT_FALSE(setTextIfChanged(*view, "Hello"));
    EXPECT_TRUE(view->undoManager()->canUndo());
    EXPECT_TRUE(setTextIfChanged(*view, "Bye"));
    EXPECT_EQ(view->text(), "Bye");
    EXPECT_FALSE(view->undoManager()->canUndo());

    // Characters decide: the same word in bold is no change.
    Font bold = richTextFont(NSFont::systemFont(13));
    bold.symbolicTraits |= Font::kBoldTrait;
    EXPECT_FALSE(setAttributedTextIfChanged(*view, NSAttributedString("Bye", {{std::string(kFontAttributeName), bold}})));
    const auto* font = std::get_if<Font>(view->textStorage()->attribute(kFontAttributeName, 0));
    EXPECT_FALSE(font->has(Font::kBoldTrait));
    EXPECT_TRUE(setAttributedTextIfChanged(*view, NSAttributedString("Bold", {{std::string(kFontAttributeName), bold}})));
    EXPECT_TRUE(std::get_if<Font>(view->textStorage()->attribute(kFontAttributeName, 0))->has(Font::kBoldTrait));

    // Only the font entry decides for typing attributes.
    const Attributes before = view->typingAttributes();
    Attributes coloured = before;
    coloured.insert_or_assign(std::string(kForegroundColorAttributeName), Color{1, 0, 0, 1});
    EXPECT_FALSE(setTypingAttributesIfChanged(*view, coloured));
    EXPECT_EQ(view->typingAttributes(), before);
    Attributes larger = coloured;
    larger.insert_or_assign(std::string(kFontAttributeName), richTextFont(NSFont::systemFont(20)));
    EXPECT_TRUE(setTypingAttributesIfChanged(*view, larger));
    EXPECT_EQ(view->typingAttributes(), larger);
    EXPECT_EQ(view->font()->pointSize(), 20);
    EXPECT_TRUE(setTypingAttributesIfChanged(*view, {}));
    EXPECT_FALSE(view->font());

    // Without a text storage: an empty text, and writes do nothing.
    view->textContainer()->setTextLayoutManager(nullptr);
    EXPECT_EQ(view->attributedText().length(), 0u);
    view->setAttributedText(NSAttributedString("lost"));
    EXPECT_EQ(view->text(), "");

    auto field = NSTextField::make();
    setText(*field, std::nullopt);
    EXPECT_EQ(text(*field), "");
    setAttributedText(*field, NSAttributedString("rich"));
    EXPECT_EQ(text(*field), "rich");
    setAttributedText(*field, std::nullopt);
    EXPECT_EQ(attributedText(*field).length(), 0u);
}

}  // namespace self_sizing_text_view_tests

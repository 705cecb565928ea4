// The sheet layout's insets and leading content, and its primary action
// button (Return, the spinner while loading at the same size).

#include <gtest/gtest.h>

#include "nvk/AssetTokens.h"
#include "nvk/MainExecutor.h"
#include "nvk/NVKSheet.h"
#include "nvk/View+ShineWhileLoading.h"
#include "nvk/ui/Bitmap.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Keyboard.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"

namespace nvk::sheet_layout_tests {

using ui::View;

// Builds sheets and their primary button in headless hosts and checks the measured frames, key
// handling and pixels. This helper finds a laid-out view by its accessibility label and returns
// the first match, or nothing, so a host must be updated before it is asked. The layout test reads
// frames through it, and the button test uses it to see that the label survives loading. The
// button test also puts the shared MainExecutor on a virtual clock and has to hand back the real
// one at its end.
std::optional<ui::AccessibilityElement> labelled(ui::HeadlessHost& host, const std::string& label) {
    for (const auto& e : host.graph().accessibilityElements())
        if (e.label == label) return e;
    return std::nullopt;
}

TEST(SheetLayoutTests, TheTitledFormsInsetsAndLeadingContent) {
    struct Case {
        std::optional<std::string> title;
        double top;
    };
    // A missing title and an empty one both leave the header padding at 0, while a single space
    // already counts as a title and gives 26.
    for (const auto& c : std::vector<Case>{{std::nullopt, 0}, {"", 0}, {" ", 26}, {"Share", 26}}) {
        auto sheet = NVKSheet::titled(c.title, 8, 0, ui::Color::white, ui::Text("Body"));
        EXPECT_EQ(sheet.headerTopPadding, c.top);
        EXPECT_EQ(sheet.footerBottomPadding, 12);
        EXPECT_EQ(sheet.horizontalPadding, 24);
    }
    Assets::ScopedTokenTable tokens{Assets::TokenTable::test};
    ui::HeadlessHost host(View(NVKSheet::titled("Share", 8, 0, ui::Color::white, ui::Text("Body"))) |
                              ui::frame(ui::FrameSize{.width = 300}),
                          {.size = {300, 200}, .sizeToFit = true, .scale = 1});
    host.update();
    auto title = labelled(host, "Share");
    auto body = labelled(host, "Body");
    // The frames below are read through these optionals, so the test stops here if either label
    // was not found.
    ASSERT_TRUE(title && body);
    EXPECT_NEAR(body->frame.minX(), 24, 0.5) << "narrow content hugs the leading edge";
    EXPECT_NEAR(title->frame.minY(), 26, 0.5);
    EXPECT_NEAR(body->frame.minY(), title->frame.maxY(), 0.5) << "a content top padding of 0 adds nothing";
}

TEST(SheetLayoutTests, ThePrimaryButtonAnswersReturnAndSpinsWhileLoading) {
    MainExecutor::shared().useVirtualClock();
    Assets::ScopedTokenTable tokens{Assets::TokenTable::test};
    // The count is shared because the button's action holds its own pointer to it; both shots add
    // to the same number.
    auto presses = std::make_shared<int>(0);
    struct Shot {
        // The host dies at the end of each shot, so the size and the bitmap are carried out of it
        // here.
        ui::Size size;
        std::shared_ptr<ui::Bitmap> bitmap;
    };
    auto shoot = [&](bool loading) {
        ui::HeadlessHost host(View(PrimarySheetActionButton{[presses] { ++*presses; }, ui::Text("Continue")}) |
                                  ui::environment<IsLoadingKey>(loading),
                              {.size = {200, 80}, .sizeToFit = true, .scale = 1});
        host.update();
        // Return is sent in both states, so the final count of 2 means one press idle and one
        // while loading.
        host.keyDown(ui::KeyPressEvent{ui::KeyEquivalent::returnKey()});
        EXPECT_TRUE(labelled(host, "Continue")) << "still named by its label";
        return Shot{host.size(), host.render()};
    };
    const Shot idle = shoot(false), loading = shoot(true);
    EXPECT_EQ(idle.size, loading.size) << "the hidden label keeps the size";
    bool differs = false;
    // One differing pixel is enough, and the flag ends both loops.
    for (double x = 0; x < idle.size.width && !differs; x += 1)
        for (double y = 0; y < idle.size.height && !differs; y += 1)
            differs = !(idle.bitmap->pixelAt({x, y}) == loading.bitmap->pixelAt({x, y}));
    EXPECT_TRUE(differs) << "the spinner takes the label's place";
    EXPECT_EQ(*presses, 2) << "Return is the default action";
    // Queued work is run out while the clock is still virtual; only then does the real clock come
    // back.
    MainExecutor::shared().runUntilIdle();
    MainExecutor::shared().useRealClock();
}

}  // namespace nvk::sheet_layout_tests

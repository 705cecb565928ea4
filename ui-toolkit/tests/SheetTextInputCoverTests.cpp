// A drawn overlay sheet covers the text views beneath it: drawn into a
// window host's text-input surface, the host hears of the text view and
// then of the area the sheet and scrim cover, so it hides the view's
// editing widget; a hidden sheet covers nothing, and a text view inside
// the sheet is drawn after the cover. A bottom sheet covers its own area.

#include <gtest/gtest.h>

#include <cairo.h>

#include <string>
#include <vector>

#include "nvk/DraggableBottomSheet.h"
#include "nvk/MainExecutor.h"
#include "nvk/NSTextInputPeer.h"
#include "nvk/NSTextView.h"
#include "nvk/OverlaySheet.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/NSViewRepresentable.h"
#include "nvk/ui/Renderer.h"
#include "nvk/ui/Shapes.h"

namespace nvk::sheet_text_input_cover_tests {

// Keeps text views and covers in one list in the order they are reported, since that order decides
// what lies on top. A text view is recorded by its string, so the two boxes need different texts.
struct Recorder final : NSTextInputSurface {
    std::vector<std::string> events;
    std::vector<ui::Rect> covers;
    bool textViewDrawn(const std::shared_ptr<NSTextView>& view, ui::Rect) override {
        events.push_back(view->string());
        return true;
    }
    void areaCovered(ui::Rect rect) override {
        events.push_back("cover");
        covers.push_back(rect);
    }
};

struct TextBox {
    std::string text;
    std::shared_ptr<NSTextView> makeNSView(ui::NSViewRepresentableContext<TextBox>&) const { return NSTextView::make(); }
    void updateNSView(NSTextView& view, ui::NSViewRepresentableContext<TextBox>&) const {
        // Writes only when the text differs, so an update that changes nothing leaves the text
        // view untouched.
        if (view.string() != text) view.setString(text);
    }
    std::optional<ui::Size> sizeThatFits(ui::ProposedViewSize, NSTextView&, ui::NSViewRepresentableContext<TextBox>&) const {
        // A fixed size whatever is proposed, so the layout does not depend on font metrics.
        return ui::Size{120, 30};
    }
};

// The body hands its state out through the shared pointer so that the test can open and close the
// sheet from outside. The optional is empty until the body has run, so a host must be built before
// it is dereferenced.
struct Screen {
    std::shared_ptr<std::optional<ui::State<bool>>> presented;
    ui::View body(ui::ViewContext& ctx) const {
        auto shown = ctx.state(false);
        *presented = shown;
        return ui::ZStack({ui::Rectangle().fill(ui::Color::white), ui::representable(TextBox{"beneath"})}) |
               overlaySheet(shown.binding(), {}, ui::representable(TextBox{"inside"}));
    }
};

class SheetTextInputCover : public ::testing::Test {
protected:
    MainExecutor& main = MainExecutor::shared();
    void SetUp() override { main.useVirtualClock(); }
    void TearDown() override {
        main.runUntilIdle();
        main.useRealClock();
    }
};

// Renders once without a recorder, then replays the display list with the recorder installed, so
// the events come from a single pass. The surface has the same 200 by 300 size as the hosts below.
Recorder replay(ui::HeadlessHost& host) {
    host.render();
    Recorder recorder;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 300);
    cairo_t* cr = cairo_create(surface);
    {
        // The scope refers to both the recorder and the cairo context, so the inner block ends it
        // before the context is destroyed.
        NSTextInputSurface::Scope scope(recorder, cr);
        ui::renderDisplayList(host.graph().render(), cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return recorder;
}

TEST_F(SheetTextInputCover, AShownSheetCoversTheTextViewsDrawnBeforeIt) {
    auto presented = std::make_shared<std::optional<ui::State<bool>>>();
    ui::HeadlessHost host(Screen{presented}, {.size = {200, 300}, .scale = 1});
    EXPECT_EQ(replay(host).events, std::vector<std::string>{"beneath"}) << "nothing covers while the sheet is hidden";

    (*presented)->set(true);
    // Gives the presentation time to finish before the cover is measured.
    main.advance(Duration::milliseconds(400));
    const auto shown = replay(host);
    EXPECT_EQ(shown.events, (std::vector<std::string>{"beneath", "cover", "inside"}));
    // Sheet and scrim together must report one area, not one each.
    ASSERT_EQ(shown.covers.size(), 1U);
    EXPECT_EQ(shown.covers[0], ui::Rect(0, 0, 200, 300)) << "the scrim's whole area";

    (*presented)->set(false);
    // Closing is animated, so the sheet stays for a while after the state changes. The executor
    // and the host keep separate time and are stepped together, 60 times 16 ms or 960 ms in all.
    for (int i = 0; i < 60; ++i) {
        main.advance(Duration::milliseconds(16));
        host.advanceTime(0.016);
    }
    EXPECT_EQ(replay(host).events, std::vector<std::string>{"beneath"});
}

// The sheet is at rest: its height state equals the ideal 100, with no drag offset and no drag
// under way, so its area follows from the height alone.
struct BottomSheetScreen {
    ui::View body(ui::ViewContext& ctx) const {
        auto height = ctx.state(100.0);
        auto offset = ctx.state(0.0);
        auto dragging = ctx.state(false);
        return ui::ZStack({ui::representable(TextBox{"beneath"}),
                           DraggableBottomSheet{.minHeight = std::nullopt,
                                                .idealHeight = 100,
                                                .maxHeight = std::nullopt,
                                                .backgroundColor = ui::Color::white,
                                                .dragIndicatorColor = ui::Color::gray,
                                                .currentHeight = height.binding(),
                                                .currentDragOffset = offset.binding(),
                                                .dismiss = [] {},
                                                .isDragging = dragging.binding(),
                                                .content = ui::representable(TextBox{"inside"})}});
    }
};

TEST_F(SheetTextInputCover, ABottomSheetCoversItsOwnArea) {
    ui::HeadlessHost host(BottomSheetScreen{}, {.size = {200, 300}, .scale = 1});
    const auto drawn = replay(host);
    EXPECT_EQ(drawn.events, (std::vector<std::string>{"beneath", "cover", "inside"}));
    ASSERT_EQ(drawn.covers.size(), 1U);
    // A 100-point sheet at the bottom of a 300-point host starts at 300 - 100 = 200 and spans the
    // full width. The area above it stays uncovered, unlike with the overlay sheet and its scrim.
    EXPECT_EQ(drawn.covers[0], ui::Rect(0, 200, 200, 100));
}

}  // namespace nvk::sheet_text_input_cover_tests

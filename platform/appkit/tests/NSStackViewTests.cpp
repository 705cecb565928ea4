/*
 * Checks a stack view by the frames it assigns and a visual effect view by the pixels it draws.
 * The stack tests add views that have nothing but an intrinsic size, run a layout pass, and
 * compare the result with positions worked out by hand, including which views are dropped when
 * room runs out. The effect test draws a striped parent with the effect view over its right half,
 * then changes window, state and material and reads single pixels from each new drawing.
 */
#include "nvk/NSStackView.h"
#include "nvk/NSVisualEffectView.h"
#include "nvk/NSWindow.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace nvk;

namespace ns_stack_view_tests {

// Reports a fixed intrinsic size and sets no frame, so the frame read later is the stack's doing.
class Sized : public NSView {
public:
    explicit Sized(Size size) : size_(size) {}
    Size intrinsicContentSize() const override { return size_; }

private:
    Size size_;
};

std::shared_ptr<NSView> sized(double w, double h) { return std::make_shared<Sized>(Size{w, h}); }

// Follows the arranged order, so index i matches the i-th view added.
std::vector<Rect> framesOf(const NSStackView& stack) {
    std::vector<Rect> out;
    for (auto& v : stack.arrangedSubviews()) out.push_back(v->frame());
    return out;
}

// The views take 120 and the two gaps 20, which leaves 60 of the 200 points for each distribution
// to share out in its own way.
TEST(NSStackViewTests, DistributionsShareTheLengthAlongTheAxis) {
    struct Case {
        const char* name;
        NSStackViewDistribution distribution;
        // Fill gives all 60 spare points to the last view, 60 + 60 = 120. Fill equally makes each
        // (200 - 20) / 3 = 60 wide. Fill proportionally splits the same 180 by intrinsic width, so
        // the first gets 180 * 20 / 120 = 30.
        std::vector<double> xs, widths;
    };
    // A horizontal stack 200 wide, spacing 10, views 20, 40 and 60 wide
    // (hugging 250, 250, 200): 140 of 200 used.
    const Case cases[] = {
        {"gravity areas pack from the leading edge", NSStackViewDistribution::gravityAreas, {0, 30, 80}, {20, 40, 60}},
        {"fill stretches the loosest view", NSStackViewDistribution::fill, {0, 30, 80}, {20, 40, 120}},
        {"fill equally", NSStackViewDistribution::fillEqually, {0, 70, 140}, {60, 60, 60}},
        {"fill proportionally", NSStackViewDistribution::fillProportionally, {0, 40, 110}, {30, 60, 90}},
        {"equal spacing widens the gaps", NSStackViewDistribution::equalSpacing, {0, 60, 140}, {20, 40, 60}},
        {"equal centering", NSStackViewDistribution::equalCentering, {0, 70, 140}, {20, 40, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto stack = NSStackView::make({0, 0, 200, 50});
        stack->setSpacing(10);
        stack->setDistribution(c.distribution);
        for (double w : {20.0, 40.0, 60.0}) stack->addArrangedSubview(sized(w, 10));
        // Lowers the last view's priority below the others' 250, which makes it the one that fill
        // stretches.
        stack->arrangedSubviews()[2]->setContentHuggingPriority(200, NSLayoutConstraintOrientation::horizontal);
        stack->layoutSubtreeIfNeeded();
        auto frames = framesOf(*stack);
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            // Equal spacing makes each gap (200 - 120) / 2 = 40. Equal centering puts the centres
            // at 10, 90 and 170, always 80 apart, so its gaps differ: 50 and then 30.
            EXPECT_DOUBLE_EQ(frames[i].minX(), c.xs[i]);
            EXPECT_DOUBLE_EQ(frames[i].width(), c.widths[i]);
        }
    }
}

TEST(NSStackViewTests, AlignmentInsetsAndOrientationPlaceViewsAcrossTheAxis) {
    auto stack = NSStackView::make({0, 0, 100, 200});
    // The default centres views across the axis, so it has to change from centerY to centerX along
    // with the orientation.
    EXPECT_EQ(stack->alignment(), NSLayoutAttribute::centerY);
    stack->setOrientation(NSUserInterfaceLayoutOrientation::vertical);
    EXPECT_EQ(stack->alignment(), NSLayoutAttribute::centerX);
    // The order is top, left, bottom, right, which leaves 100 - 5 - 15 = 80 points across for the
    // views.
    stack->setEdgeInsets({10, 5, 0, 15});
    stack->setSpacing(4);
    auto a = sized(20, 30), b = sized(40, 50);
    stack->addArrangedSubview(a);
    stack->addArrangedSubview(b);
    stack->layoutSubtreeIfNeeded();
    // Top down in an unflipped stack: a's top at 190, b below it.
    EXPECT_EQ(a->frame(), (Rect{5 + 30, 160, 20, 30}));
    // a is centred at 5 + (80 - 20) / 2 = 35 and starts at 200 - 10 - 30 = 160; b ends 4 points
    // below that, so its origin is 160 - 4 - 50 = 106.
    EXPECT_EQ(b->frame(), (Rect{5 + 20, 106, 40, 50}));
    // Across the axis the widest view counts, plus the side insets; along it the heights, the one
    // gap and the top inset add up.
    EXPECT_EQ(stack->intrinsicContentSize(), (Size{40 + 20, 30 + 4 + 50 + 10}));

    stack->setAlignment(NSLayoutAttribute::trailing);
    stack->layoutSubtreeIfNeeded();
    // Trailing is the right side here: 100 - 15 - 20 = 65. Once the direction is reversed it is
    // the left side, where the view starts at the inset of 5.
    EXPECT_EQ(a->frame().minX(), 65);
    stack->setUserInterfaceLayoutDirection(NSUserInterfaceLayoutDirection::rightToLeft);
    stack->setNeedsLayout(true);
    stack->layoutSubtreeIfNeeded();
    EXPECT_EQ(a->frame().minX(), 5);
    stack->setAlignment(NSLayoutAttribute::width);
    stack->layoutSubtreeIfNeeded();
    // Aligning by width stretches b from its own 40 to the full 80 between the insets.
    EXPECT_EQ(b->frame().width(), 80);
}

TEST(NSStackViewTests, HiddenAndLowPriorityViewsAreDetached) {
    auto stack = NSStackView::make({0, 0, 100, 20});
    // Without gaps the sums are plain: three views need 120 points, two need 80.
    stack->setSpacing(0);
    auto a = sized(40, 10), b = sized(40, 10), c = sized(40, 10);
    for (auto& v : {a, b, c}) stack->addArrangedSubview(v);
    stack->setVisibilityPriority(NSStackViewVisibilityPriorityDetachOnlyIfNecessary, b);
    stack->layoutSubtreeIfNeeded();
    // 120 points do not fit in 100: b, the least important, goes.
    EXPECT_EQ(stack->views(), (std::vector<std::shared_ptr<NSView>>{a, c}));
    // A view dropped for lack of room leaves the view tree altogether, and c closes up to x = 40.
    EXPECT_EQ(b->superview(), nullptr);
    EXPECT_EQ(c->frame().minX(), 40);

    // A hidden view takes no room, so a and b need only 80 of 100 and b is put back into the tree.
    c->setHidden(true);
    stack->setNeedsLayout(true);
    stack->layoutSubtreeIfNeeded();
    EXPECT_EQ(stack->views(), (std::vector<std::shared_ptr<NSView>>{a, b}));
    EXPECT_EQ(b->superview(), stack);
    EXPECT_EQ(c->superview(), stack);  // hidden views stay, hidden
    // Listed as detached although it still has its superview, unlike b before it: the list alone
    // does not tell whether a view is in the tree.
    EXPECT_EQ(stack->detachedViews(), (std::vector<std::shared_ptr<NSView>>{c}));

    // This priority drops a even though there is room; b then moves to the start, and c stays out
    // because it is still hidden.
    stack->setVisibilityPriority(NSStackViewVisibilityPriorityNotVisible, a);
    stack->layoutSubtreeIfNeeded();
    EXPECT_EQ(stack->views(), (std::vector<std::shared_ptr<NSView>>{b}));
    EXPECT_EQ(b->frame().minX(), 0);
}

// Flushes first so that pending drawing reaches memory, then steps by the stride in bytes and
// indexes whole 32-bit pixels within the row.
std::uint32_t pixel(cairo_surface_t* s, int x, int y) {
    cairo_surface_flush(s);
    return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s))[x];
}

class Stripes : public NSView {
public:
    using NSView::NSView;
    // Alternating black and white columns, 4 points wide.
    void drawRect(Rect) override {
        cairo_t* cr = NSGraphicsContext::currentContext();
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        // Black covers x 0 to 3, 8 to 11 and so on, white the four columns between, so x modulo 8
        // tells a pixel's colour.
        for (int x = 0; x < 80; x += 8) cairo_rectangle(cr, x, 0, 4, 40);
        cairo_fill(cr);
    }
};

TEST(NSVisualEffectViewTests, WithinWindowBlursWhatLiesBeneathAndInactiveIsOpaque) {
    auto root = std::make_shared<Stripes>(Rect{0, 0, 80, 40});
    auto effect = NSVisualEffectView::make({40, 0, 40, 40});
    root->addSubview(effect);
    // The defaults are checked before the setters below replace the material and the blending
    // mode.
    EXPECT_EQ(effect->material(), NSVisualEffectView::Material::appearanceBased);
    EXPECT_EQ(effect->blendingMode(), NSVisualEffectView::BlendingMode::behindWindow);
    EXPECT_EQ(effect->state(), NSVisualEffectView::State::followsWindowActiveState);
    effect->setMaterial(NSVisualEffectView::Material::sidebar);
    // Makes the material blur what the root has already drawn beneath it in the same window, here
    // the stripes.
    effect->setBlendingMode(NSVisualEffectView::BlendingMode::withinWindow);

    // Draws the whole tree on a fresh surface, so nothing of an earlier state remains. The caller
    // owns the surface and has to destroy it.
    auto draw = [&] {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 80, 40);
        cairo_t* cr = cairo_create(s);
        root->display(cr);
        cairo_destroy(cr);
        return s;
    };
    cairo_surface_t* s = draw();
    EXPECT_EQ(pixel(s, 1, 20), 0xff000000u);  // stripes left of the material
    EXPECT_EQ(pixel(s, 5, 20), 0xffffffffu);
    // Under the material black and white stripes blur into a light grey.
    std::uint32_t a = pixel(s, 61, 20), b = pixel(s, 65, 20);
    EXPECT_GT(a & 0xff, 0x90u);
    EXPECT_LT(a & 0xff, 0xf8u);
    EXPECT_NEAR(static_cast<int>(a & 0xff), static_cast<int>(b & 0xff), 24);
    cairo_surface_destroy(s);

    // In a window that is not key, the material follows it to inactive:
    // the plain window background.
    auto window = NSWindow::make();
    window->setFrame({0, 0, 80, 40}, false);
    // Gives the effect view a window to follow; until now it had none and drew its active look.
    window->setContentView(root);
    EXPECT_FALSE(effect->isActive());
    s = draw();
    // Equal pixels over a white and a black stripe show that nothing from beneath comes through
    // any more.
    EXPECT_EQ(pixel(s, 61, 20), pixel(s, 65, 20));
    EXPECT_EQ(pixel(s, 61, 20), 0xffececec);
    cairo_surface_destroy(s);
    // An explicit state takes precedence over the window, which is still not key.
    effect->setState(NSVisualEffectView::State::active);
    EXPECT_TRUE(effect->isActive());

    effect->setMaterial(NSVisualEffectView::Material::selection);
    effect->setEmphasized(true);
    s = draw();
    // The exact colour over a striped background shows that the emphasized selection is drawn
    // opaque.
    EXPECT_EQ(pixel(s, 61, 20), 0xff007affu);  // the accent colour
    cairo_surface_destroy(s);
}

}  // namespace ns_stack_view_tests

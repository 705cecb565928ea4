/*
 * Exercises the view tree: coordinate conversion, hit testing, the responder chain, controllers,
 * layout, drawing, cursors and animation groups. Small view subclasses with fixed answers or a log
 * make the framework's calls visible, and expected frames are worked out from the parent's size.
 * Unflipped views have their origin at the bottom left and flipped ones at the top left, which
 * decides many of the numbers. Constraints take effect in layoutSubtreeIfNeeded, so the tests call
 * it before they read a frame.
 */
#include "nvk/MainExecutor.h"
#include "nvk/NSAnimationContext.h"
#include "nvk/NSApplication.h"
#include "nvk/NSView.h"
#include "nvk/NSViewController.h"
#include "nvk/NSWindow.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <cstring>
#include <string>
#include <vector>

using namespace nvk;

namespace ns_view_tests {

class FlippedView : public NSView {
public:
    using NSView::NSView;
    bool isFlipped() const override { return true; }
};

// Root (unflipped, 200 x 100) > flipped (at 20, 10, 100 x 60) > unflipped
// leaf (at 10, 5, 40 x 20 in the flipped view's top-down space).
struct Tree {
    std::shared_ptr<NSView> root = NSView::make({0, 0, 200, 100});
    std::shared_ptr<FlippedView> flipped = std::make_shared<FlippedView>(Rect{20, 10, 100, 60});
    std::shared_ptr<NSView> leaf = NSView::make({10, 5, 40, 20});
    Tree() {
        root->addSubview(flipped);
        flipped->addSubview(leaf);
    }
};

TEST(NSViewTests, PointsConvertAcrossFlippedAndUnflippedLevels) {
    Tree t;
    struct Case {
        const char* name;
        const NSView* from;
        Point point;
        Point inWindow;
    };
    // The flipped view spans window y 10...70 with its top at 70; the leaf
    // spans flipped y 5...25, so window y 45...65, with its origin at 45.
    const Case cases[] = {
        {"root origin", t.root.get(), {0, 0}, {0, 0}},
        {"flipped origin is its top-left", t.flipped.get(), {0, 0}, {20, 70}},
        {"flipped bottom-left", t.flipped.get(), {0, 60}, {20, 10}},
        {"leaf origin is its bottom-left", t.leaf.get(), {0, 0}, {30, 45}},
        {"leaf top-right", t.leaf.get(), {40, 20}, {70, 65}},
    };
    // A null view stands for window coordinates, and each point is converted there and back. For
    // the leaf's origin, x is 20 + 10 = 30; its bottom edge is 5 + 20 = 25 below the flipped
    // view's top at 70, so y is 45.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.from->convertPointToView(c.point, nullptr), c.inWindow);
        EXPECT_EQ(c.from->convertPointFromView(c.inWindow, nullptr), c.point);
    }
    EXPECT_EQ(t.leaf->convertPointToView({0, 0}, t.flipped.get()), (Point{10, 25}));
    EXPECT_EQ(t.flipped->convertPointToView({10, 25}, t.leaf.get()), (Point{0, 0}));
    // Scrolled bounds shift everything inside.
    t.flipped->setBoundsOrigin({0, 5});
    // With the flipped bounds starting at 5, the leaf's bottom edge at 25 is 20 below the top, so
    // y is 70 - 20 = 50 instead of 45.
    EXPECT_EQ(t.leaf->convertPointToView({0, 0}, nullptr), (Point{30, 50}));
    EXPECT_EQ(t.leaf->convertRectToView({0, 0, 40, 20}, nullptr), (Rect{30, 50, 40, 20}));
}

TEST(NSViewTests, HitTestFindsDeepestVisibleViewTopmostFirst) {
    Tree t;
    auto overlay = NSView::make({0, 0, 50, 50});
    t.root->addSubview(overlay);
    // The overlay is on top but covers y from 0 up to, not including, 50. The point therefore
    // misses it and reaches the leaf, which spans x 30...70 and y 45...65.
    EXPECT_EQ(t.root->hitTest({35, 50}), t.leaf);
    EXPECT_EQ(t.root->hitTest({25, 20}), overlay);  // added last, on top
    EXPECT_EQ(t.root->hitTest({100, 20}), t.flipped);
    EXPECT_EQ(t.root->hitTest({150, 90}), t.root);
    EXPECT_EQ(t.root->hitTest({250, 20}), nullptr);
    t.leaf->setHidden(true);
    EXPECT_EQ(t.root->hitTest({35, 50}), t.flipped);
    EXPECT_TRUE(t.leaf->isHiddenOrHasHiddenAncestor());
    t.leaf->setHidden(false);
    t.flipped->setHidden(true);
    // The leaf's own flag is off again; it counts as hidden because its superview is.
    EXPECT_TRUE(t.leaf->isHiddenOrHasHiddenAncestor());
    EXPECT_EQ(t.root->hitTest({35, 50}), t.root);
}

class RecordingView : public NSView {
public:
    // The log is kept by reference and must outlive the view. With `handles` false an event goes
    // on to the base class, which passes it to the next responder; with true it stops here.
    RecordingView(std::vector<std::string>& log, std::string name, bool handles, bool accepts = false)
        : NSView({0, 0, 100, 100}), log_(log), name_(std::move(name)), handles_(handles), accepts_(accepts) {}
    void mouseDown(const NSEvent& e) override {
        log_.push_back(name_ + " mouseDown");
        if (!handles_) NSView::mouseDown(e);
    }
    void keyDown(const NSEvent& e) override {
        log_.push_back(name_ + " keyDown " + e.characters());
        if (!handles_) NSView::keyDown(e);
    }
    bool acceptsFirstResponder() const override { return accepts_; }
    bool resignFirstResponder() override { return allowResign; }
    bool allowResign = true;

private:
    std::vector<std::string>& log_;
    std::string name_;
    bool handles_;
    bool accepts_;
};

// Logs what a view's controller is told. It takes mouse presses without passing them on but has no
// keyDown, so keys travel through it to the next responder and leave no entry.
class RecordingController : public NSViewController {
public:
    explicit RecordingController(std::vector<std::string>& log) : log_(log) {}
    void mouseDown(const NSEvent&) override { log_.push_back("controller mouseDown"); }
    void viewWillAppear() override { log_.push_back("willAppear"); }
    void viewDidAppear() override { log_.push_back("didAppear"); }
    void viewWillDisappear() override { log_.push_back("willDisappear"); }
    void viewDidDisappear() override { log_.push_back("didDisappear"); }
    void viewWillLayout() override { log_.push_back("willLayout"); }
    void viewDidLayout() override { log_.push_back("didLayout"); }

private:
    std::vector<std::string>& log_;
};

TEST(NSViewTests, ResponderChainRunsThroughControllersAndFirstResponder) {
    NotificationCenter center;
    auto app = NSApplication::make(center);
    auto window = NSWindow::make(app);
    window->setFrame({0, 0, 100, 100}, false);
    std::vector<std::string> log;
    auto root = std::make_shared<RecordingView>(log, "root", true);
    auto controller = std::make_shared<RecordingController>(log);
    auto middle = std::make_shared<RecordingView>(log, "middle", false);
    controller->setView(middle);
    auto leaf = std::make_shared<RecordingView>(log, "leaf", false, true);
    root->addSubview(middle);
    middle->addSubview(leaf);
    window->setContentView(root);
    EXPECT_EQ(leaf->nextResponder(), middle);
    EXPECT_EQ(middle->nextResponder(), controller);
    EXPECT_EQ(controller->nextResponder(), root);

    // The point hits the leaf, which logs the press and passes it on, as the middle view does. The
    // controller comes next and ends it, so the root is missing from the log. The two appear
    // entries stem from setContentView above.
    window->sendEvent(NSEvent::mouseEvent(NSEventType::leftMouseDown, {50, 50}, {}, 1, window));
    EXPECT_EQ(log, (std::vector<std::string>{"willAppear", "didAppear", "leaf mouseDown", "middle mouseDown",
                                             "controller mouseDown"}));
    EXPECT_EQ(window->firstResponder(), leaf);  // taken on click, it accepts
    log.clear();
    // Keys start at the first responder, which the click made the leaf. The controller does not
    // stop them, so the root gets this event and ends it.
    window->sendEvent(NSEvent::keyEvent(NSEventType::keyDown, KeyCode::a, "a", {}, window));
    EXPECT_EQ(log, (std::vector<std::string>{"leaf keyDown a", "middle keyDown a", "root keyDown a"}));

    // A responder that refuses to resign keeps the keyboard.
    leaf->allowResign = false;
    EXPECT_FALSE(window->makeFirstResponder(nullptr));
    EXPECT_EQ(window->firstResponder(), leaf);
    leaf->allowResign = true;
    EXPECT_FALSE(window->makeFirstResponder(root));  // does not accept
    // The leaf has given up the keyboard although the root did not take it, so a failed
    // makeFirstResponder can leave the window without a first responder.
    EXPECT_EQ(window->firstResponder(), nullptr);
    log.clear();
    // `log` is declared after the window and so is destroyed before it. Emptying the window here
    // lets the disappear calls run while the log still exists.
    window->setContentView(nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"willDisappear", "didDisappear"}));
}

TEST(NSViewTests, ControllerLoadsViewOnceAndHearsLayout) {
    std::vector<std::string> log;
    auto parent = std::make_shared<NSViewController>();
    auto child = std::make_shared<RecordingController>(log);
    EXPECT_FALSE(child->isViewLoaded());
    auto view = child->view();
    EXPECT_EQ(child->view(), view);
    EXPECT_EQ(view->viewController(), child);
    parent->addChild(child);
    EXPECT_EQ(child->parent(), parent);
    child->removeFromParent();
    EXPECT_TRUE(parent->children().empty());
    view->setNeedsLayout(true);
    view->layoutSubtreeIfNeeded();
    // The first pass has met the need for layout, so this one finds nothing to do and both hooks
    // are logged once.
    view->layoutSubtreeIfNeeded();
    EXPECT_EQ(log, (std::vector<std::string>{"willLayout", "didLayout"}));
}

// Ties `view` to the four edges of `target` with positive insets pointing inward; trailing and
// bottom are negated because a positive constant moves an edge towards the trailing side or the
// bottom. The view must already be in the target's tree. The result is ordered leading, trailing,
// top, bottom, and a test relies on those indexes to weaken single edges.
std::vector<std::shared_ptr<NSLayoutConstraint>> pin(const std::shared_ptr<NSView>& view,
                                                     const std::shared_ptr<NSView>& target, double top,
                                                     double leading, double bottom, double trailing) {
    // Otherwise the view's frame and resizing mask would count as constraints too and compete with
    // the four edges.
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    std::vector<std::shared_ptr<NSLayoutConstraint>> cs{
        NSLayoutConstraint::make(view, NSLayoutAttribute::leading, target, NSLayoutAttribute::leading, leading),
        NSLayoutConstraint::make(view, NSLayoutAttribute::trailing, target, NSLayoutAttribute::trailing, -trailing),
        NSLayoutConstraint::make(view, NSLayoutAttribute::top, target, NSLayoutAttribute::top, top),
        NSLayoutConstraint::make(view, NSLayoutAttribute::bottom, target, NSLayoutAttribute::bottom, -bottom),
    };
    NSLayoutConstraint::activateConstraints(cs);
    return cs;
}

class SizedView : public NSView {
public:
    explicit SizedView(Size size) : size_(size) {}
    Size intrinsicContentSize() const override { return size_; }

private:
    Size size_;
};

TEST(NSViewTests, EdgeConstraintsLayOutInBothDirectionsAndFlips) {
    struct Case {
        const char* name;
        bool flipped;
        NSUserInterfaceLayoutDirection direction;
        Rect expected;
    };
    const Case cases[] = {
        // Insets top 8, leading 16, bottom 8, trailing 24 in a 200 x 100 view.
        {"unflipped LTR", false, NSUserInterfaceLayoutDirection::leftToRight, {16, 8, 160, 84}},
        {"unflipped RTL", false, NSUserInterfaceLayoutDirection::rightToLeft, {24, 8, 160, 84}},
        {"flipped LTR", true, NSUserInterfaceLayoutDirection::leftToRight, {16, 8, 160, 84}},
    };
    // The width is 200 - 16 - 24 = 160 and the height 100 - 8 - 8 = 84. Right to left, the leading
    // 16 is on the right and the trailing 24 becomes x. Top and bottom insets are equal, so y is 8
    // whichever way the parent's y axis runs.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<NSView> parent =
            c.flipped ? std::make_shared<FlippedView>(Rect{0, 0, 200, 100}) : NSView::make({0, 0, 200, 100});
        parent->setUserInterfaceLayoutDirection(c.direction);
        auto child = NSView::make();
        parent->addSubview(child);
        pin(child, parent, 8, 16, 8, 24);
        parent->layoutSubtreeIfNeeded();
        EXPECT_EQ(child->frame(), c.expected);
        // A size change lays out again.
        parent->setFrameSize({300, 100});
        parent->layoutSubtreeIfNeeded();
        EXPECT_EQ(child->frame().width(), 260);
    }
}

// A tree that sets no direction takes the user-interface language's: its
// leading inset lands on the right under Arabic and Hebrew.
TEST(NSViewTests, ATreeWithoutADirectionFollowsTheUserInterfaceLanguage) {
    // ICU's default locale belongs to the whole process, so it is saved here and put back at the
    // end. The checks between are EXPECTs, which do not leave the test early, so the restoring
    // call is reached.
    const icu::Locale before = icu::Locale::getDefault();
    struct Case {
        const char* locale;
        NSUserInterfaceLayoutDirection direction;
        Rect expected;
    };
    const auto ltr = NSUserInterfaceLayoutDirection::leftToRight, rtl = NSUserInterfaceLayoutDirection::rightToLeft;
    for (const Case& c : {Case{"ar_EG", rtl, {24, 8, 160, 84}}, Case{"he", rtl, {24, 8, 160, 84}},
                          Case{"en_GB", ltr, {16, 8, 160, 84}}}) {
        SCOPED_TRACE(c.locale);
        // ICU functions do nothing when handed a status that already holds an error, so each round
        // starts with a fresh one.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(c.locale), status);
        auto parent = NSView::make({0, 0, 200, 100});
        auto child = NSView::make();
        parent->addSubview(child);
        EXPECT_EQ(child->userInterfaceLayoutDirection(), c.direction);
        pin(child, parent, 8, 16, 8, 24);
        parent->layoutSubtreeIfNeeded();
        EXPECT_EQ(child->frame(), c.expected);
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(before, status);
}

TEST(NSViewTests, IntrinsicSizeHuggingPriorityAndFittingSize) {
    auto parent = NSView::make({0, 0, 200, 100});
    auto label = std::make_shared<SizedView>(Size{50, 20});
    parent->addSubview(label);
    auto cs = pin(label, parent, 10, 10, 10, 10);
    // Required edges win over the intrinsic size.
    parent->layoutSubtreeIfNeeded();
    EXPECT_EQ(label->frame(), (Rect{10, 10, 180, 80}));
    // A trailing edge weaker than the hugging priority gives way.
    cs[1]->setPriority(NSLayoutPriorityDefaultLow - 1);
    // cs[3] is the bottom edge and cs[1] the trailing one, in the order pin() returns them.
    cs[3]->setPriority(NSLayoutPriorityDefaultLow - 1);
    parent->setNeedsLayout(true);
    parent->layoutSubtreeIfNeeded();
    // The parent is unflipped, so the top inset gives y = 100 - 10 - 20 = 70. The weakened edges
    // still count towards the fitting size: 10 + 50 + 10 wide and 10 + 20 + 10 high.
    EXPECT_EQ(label->frame(), (Rect{10, 70, 50, 20}));  // top-left, hugging
    EXPECT_EQ(parent->fittingSize(), (Size{70, 40}));
    // A width constant overrides the intrinsic width.
    auto width = NSLayoutConstraint::make(label, NSLayoutAttribute::width, nullptr, NSLayoutAttribute::notAnAttribute, 30);
    width->setActive(true);
    parent->layoutSubtreeIfNeeded();
    EXPECT_EQ(label->frame().width(), 30);
    width->setActive(false);
    EXPECT_EQ(label->constraints().size(), 4u);
}

TEST(NSViewTests, InequalitiesWithPrioritiesBoundEdgesAndSizes) {
    using A = NSLayoutAttribute;
    using R = NSLayoutRelation;
    struct Term {
        A attribute;
        R relation;
        A parentAttribute;  // notAnAttribute: a constant
        double constant;
        NSLayoutPriority priority = NSLayoutPriorityRequired;
    };
    // A child with an intrinsic width and a list of horizontal terms, and the x and width that
    // must come out. Where terms conflict the higher priority wins. Centred at 100 with a minimum
    // of 60, the intrinsic 40 grows to 60 and x is 100 - 30 = 70. A trailing edge at most at 200 -
    // 150 = 50 leaves 40 points after a leading 10 when required, but at priority 500 it yields to
    // the child's 80.
    struct Case {
        const char* name;
        double intrinsicWidth;
        NSUserInterfaceLayoutDirection direction;
        std::vector<Term> terms;
        double minX, width;
    };
    const auto ltr = NSUserInterfaceLayoutDirection::leftToRight, rtl = NSUserInterfaceLayoutDirection::rightToLeft;
    const auto none = NSView::noIntrinsicMetric;
    // Horizontal terms in a 200-point-wide view.
    const Case cases[] = {
        {"a maximum width beats a weaker width", none, ltr,
         {{A::leading, R::equal, A::leading, 10}, {A::width, R::lessThanOrEqual, A::notAnAttribute, 50},
          {A::width, R::equal, A::notAnAttribute, 120, 500}},
         10, 50},
        {"required edges beat a weaker maximum width", none, ltr,
         {{A::leading, R::equal, A::leading, 10}, {A::trailing, R::equal, A::trailing, -10},
          {A::width, R::lessThanOrEqual, A::notAnAttribute, 100, 750}},
         10, 180},
        {"a weak trailing edge gives way to a maximum width", none, ltr,
         {{A::leading, R::equal, A::leading, 10}, {A::trailing, R::equal, A::trailing, -10, 250},
          {A::width, R::lessThanOrEqual, A::notAnAttribute, 100}},
         10, 100},
        {"a minimum width grows about the centre", 40, ltr,
         {{A::centerX, R::equal, A::centerX, 0}, {A::width, R::greaterThanOrEqual, A::notAnAttribute, 60}},
         70, 60},
        {"a required trailing maximum squeezes below the intrinsic width", 80, ltr,
         {{A::leading, R::equal, A::leading, 10}, {A::trailing, R::lessThanOrEqual, A::trailing, -150}},
         10, 40},
        {"compression resistance beats a weaker trailing maximum", 80, ltr,
         {{A::leading, R::equal, A::leading, 10}, {A::trailing, R::lessThanOrEqual, A::trailing, -150, 500}},
         10, 80},
        {"a leading minimum moves the view and keeps its width", none, ltr,
         {{A::leading, R::equal, A::leading, 0, 500}, {A::width, R::equal, A::notAnAttribute, 50},
          {A::leading, R::greaterThanOrEqual, A::leading, 30}},
         30, 50},
        {"left at least counts in screen x on a right-to-left axis", none, rtl,
         {{A::trailing, R::equal, A::trailing, 0, 500}, {A::width, R::equal, A::notAnAttribute, 50},
          {A::left, R::greaterThanOrEqual, A::left, 20}},
         20, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parent = NSView::make({0, 0, 200, 100});
        // Right to left, trailing is the left edge. In the last case it would put x at 0 with
        // priority 500, and the required bound on `left` moves it to 20.
        parent->setUserInterfaceLayoutDirection(c.direction);
        auto child = std::make_shared<SizedView>(Size{c.intrinsicWidth, none});
        child->setTranslatesAutoresizingMaskIntoConstraints(false);
        parent->addSubview(child);
        for (const auto& term : c.terms) {
            // A width term has nothing to relate to in the parent, so it gets a null second item
            // and `constant` is the width itself. For edges the constant is an offset.
            bool toParent = term.parentAttribute != A::notAnAttribute;
            auto constraint = NSLayoutConstraint::make(child, term.attribute, term.relation, toParent ? parent : nullptr,
                                                       term.parentAttribute, term.constant);
            constraint->setPriority(term.priority);
            constraint->setActive(true);
        }
        parent->layoutSubtreeIfNeeded();
        EXPECT_DOUBLE_EQ(child->frame().minX(), c.minX);
        EXPECT_DOUBLE_EQ(child->frame().width(), c.width);
    }
}

// The parent grows by 40 in width and 20 in height, and each mask says which part takes that up.
// `stretch` widens from 80 to 120 and its flexible bottom margin lifts y from 10 to 30.
// `pinnedRight` moves from x 70 to 110. `split` has equal margins of 10 that share the 40, so x
// becomes 30. A direction without a flag keeps its origin and size.
TEST(NSViewTests, AutoresizingMaskFollowsSuperviewSize) {
    auto parent = NSView::make({0, 0, 100, 100});
    auto stretch = NSView::make({10, 10, 80, 20});
    stretch->setAutoresizingMask(NSAutoresizingMaskOptions::widthSizable | NSAutoresizingMaskOptions::minYMargin);
    auto pinnedRight = NSView::make({70, 70, 20, 20});
    pinnedRight->setAutoresizingMask(NSAutoresizingMaskOptions::minXMargin);
    auto split = NSView::make({10, 10, 80, 80});
    split->setAutoresizingMask(NSAutoresizingMaskOptions::minXMargin | NSAutoresizingMaskOptions::maxXMargin);
    parent->addSubview(stretch);
    parent->addSubview(pinnedRight);
    parent->addSubview(split);
    parent->setFrameSize({140, 120});
    EXPECT_EQ(stretch->frame(), (Rect{10, 30, 120, 20}));
    EXPECT_EQ(pinnedRight->frame(), (Rect{110, 70, 20, 20}));
    EXPECT_EQ(split->frame(), (Rect{30, 10, 80, 80}));
}

class SquareView : public NSView {
public:
    using NSView::NSView;
    // A 10 x 10 square at the bounds origin.
    void drawRect(Rect) override {
        cairo_t* cr = NSGraphicsContext::currentContext();
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_rectangle(cr, 0, 0, 10, 10);
        cairo_fill(cr);
    }
};

// Owns a 40 x 40 image that the destructor frees, so there must be one owner per surface. at()
// flushes because cairo wants that before its memory is read directly, and memcpy reads the 4
// bytes of a pixel as 0xAARRGGBB without demands on alignment or type.
struct Pixels {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40);
    ~Pixels() { cairo_surface_destroy(surface); }
    std::uint32_t at(int x, int y) {
        cairo_surface_flush(surface);
        auto* data = cairo_image_surface_get_data(surface);
        std::uint32_t px;
        std::memcpy(&px, data + y * cairo_image_surface_get_stride(surface) + x * 4, 4);
        return px;
    }
};

TEST(NSViewTests, DrawsLayerBackgroundAlphaAndUnflippedDrawRect) {
    auto root = NSView::make({0, 0, 40, 40});
    root->setWantsLayer(true);
    root->layer()->backgroundColor = NSColor::sRGB(0, 0, 1);
    auto square = std::make_shared<SquareView>(Rect{0, 0, 20, 20});
    auto flippedSquare = std::make_shared<FlippedView>(Rect{20, 20, 20, 20});
    auto inner = std::make_shared<SquareView>(Rect{0, 0, 20, 20});
    flippedSquare->addSubview(inner);
    flippedSquare->setAlphaValue(0.5);
    root->addSubview(square);
    root->addSubview(flippedSquare);
    int requests = 0;
    root->setDisplayRequestHandler([&] { ++requests; });
    Pixels p;
    cairo_t* cr = cairo_create(p.surface);
    root->display(cr);
    cairo_destroy(cr);
    EXPECT_FALSE(root->needsDisplay());
    // The unflipped square's origin is its bottom-left: device rows 30...39.
    EXPECT_EQ(p.at(2, 38), 0xffff0000u);
    // Row 22 is inside the square's frame, device rows 20...39, but above the 10 rows it paints,
    // so the root's layer background shows.
    EXPECT_EQ(p.at(2, 22), 0xff0000ffu);
    // The inner unflipped view of the half-transparent top-right view draws
    // at its own bottom-left: device x 20...29, rows 10...19, red over blue.
    std::uint32_t mixed = p.at(22, 18);
    // At half opacity red and blue each keep about 255 / 2, while the opaque background keeps
    // alpha at full. The opacity is set on the parent, so it must also apply to what a subview
    // draws.
    EXPECT_EQ(mixed >> 24, 0xffu);
    EXPECT_NEAR(static_cast<int>((mixed >> 16) & 0xff), 128, 2);
    EXPECT_NEAR(static_cast<int>(mixed & 0xff), 127, 2);
    EXPECT_EQ(p.at(22, 2), 0xff0000ffu);
    // display() has cleared the pending redraw, so the first of these two marks asks for a frame
    // and the second finds one already asked for.
    inner->setNeedsDisplay(true);
    square->setNeedsDisplay(true);
    EXPECT_EQ(requests, 1);  // one frame for the burst
}

class CursorView : public NSView {
public:
    using NSView::NSView;
    void resetCursorRects() override { addCursorRect({0, 0, 10, 10}, NSCursor::pointingHand()); }
};

TEST(NSViewTests, CursorRectsAndToolTipsAnswerForTheDeepestView) {
    auto root = NSView::make({0, 0, 100, 100});
    root->setToolTip("root");
    auto button = std::make_shared<CursorView>(Rect{50, 50, 20, 20});
    button->setToolTip("button");
    root->addSubview(button);
    EXPECT_EQ(root->cursorAtPoint({55, 55}), NSCursor::pointingHand());
    // The point is (15, 15) inside the button: outside its 10 x 10 cursor rect but within its 20 x
    // 20 bounds, so there is no cursor while the button's tool tip still answers.
    EXPECT_EQ(root->cursorAtPoint({65, 65}), std::nullopt);
    EXPECT_EQ(root->toolTipAtPoint({65, 65}), "button");
    EXPECT_EQ(root->toolTipAtPoint({5, 5}), "root");
    button->setToolTip(std::nullopt);
    // A view without a tool tip of its own leaves the answer to its superview.
    EXPECT_EQ(root->toolTipAtPoint({65, 65}), "root");
}

TEST(NSViewTests, AnimationGroupAppliesAtOnceAndCompletesOnALaterTurn) {
    auto view = NSView::make({0, 0, 10, 10});
    bool completed = false;
    NSAnimationContext::runAnimationGroup(
        [&](NSAnimationContext& context) {
            context.setDuration(0.3);
            context.setTimingFunction(NSAnimationTimingFunction::easeIn);
            EXPECT_EQ(&NSAnimationContext::currentContext(), &context);
            // A nested group gets a context with a duration of 0.25 and does not inherit the 0.3
            // set outside. When it ends, the outer context is current again.
            NSAnimationContext::runAnimationGroup([](NSAnimationContext& inner) { EXPECT_EQ(inner.duration(), 0.25); });
            EXPECT_EQ(NSAnimationContext::currentContext().duration(), 0.3);
            view->setAlphaValue(0.2);
        },
        [&] { completed = true; });
    EXPECT_EQ(view->alphaValue(), 0.2);
    EXPECT_FALSE(completed);
    EXPECT_EQ(NSAnimationContext::depth(), 0);
    // The completion waits in the main executor's queue until this drains it. It refers to the
    // local `completed`, so it has to run before the test returns.
    MainExecutor::shared().runUntilIdle();
    EXPECT_TRUE(completed);
}

}  // namespace ns_view_tests

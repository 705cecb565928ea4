// The controls on the headless host with the pinned font: the navigation
// bar's measures and its dismiss button, the checkbox's tap area and
// accessibility, the scroll-to-edge button, the toolbar button's tooltip,
// hover and press re-evaluating
// only the button touched, and pixel probes of the styles' fills with the
// tests' tokens.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "nvk/ActionReferences.h"
#include "nvk/AssetTokenTable.h"
#include "nvk/AssetTokens.h"
#include "nvk/CapsuleButtonStyle.h"
#include "nvk/CheckboxPart.h"
#include "nvk/FloatingButton.h"
#include "nvk/HighlightButtonStyles.h"
#include "nvk/MacToolbarButtonStyle.h"
#include "nvk/MessageRowModifiers.h"
#include "nvk/NavigationBar.h"
#include "nvk/NavigationBarTitle.h"
#include "nvk/NavigationButton.h"
#include "nvk/RoundedRectangleButtonStyle.h"
#include "nvk/ScrollToEdgeButton.h"
#include "nvk/SheetButtonStyle.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/ControlEnvironment.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Label.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Menu.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/ToolTipQuery.h"

namespace nvk::control_geometry_tests {

using namespace nvk::ui;

// At a scale of 1 one point is one pixel, so the tests can probe pixels with the coordinates of a
// frame. The white background is the backdrop over() assumes by default; a test that needs another
// one changes it on the returned value.
HeadlessHost::Options options(Size size) {
    HeadlessHost::Options o;
    o.size = size;
    o.scale = 1;
    o.background = Color::white;
    return o;
}

// Names the view's own frame (an identifier on the view itself would name
// the first element inside it).
auto marked(std::string id) { return background(View(Color::clear) | accessibilityIdentifier(std::move(id))); }

// The bar at its ideal height at the top of a 400-point window.
View topOf(View v) { return VStack({.spacing = 0}, {std::move(v) | marked("bar"), Spacer()}); }

// Measures the whole bar as a 44-point row plus the style's paddings, then checks the padding rule
// on its own, and last the title's place between the two sides.
TEST(NavigationBar, HeightsPaddingsAndTheTitleBetweenEqualSpaces) {
    struct Case {
        std::optional<NavigationBarLeadingButtonConfiguration> leading;
        bool defaultsToDismiss;
        std::optional<NavigationBarStyle> style;
        double height;
    };
    auto info = NavigationBarLeadingButtonConfiguration::info([] {});
    // Both paddings are cleared on a copy of the standard style, so its case shows the bare
    // 44-point row.
    auto zero = NavigationBarStyle::standard();
    zero.topPadding = 0;
    zero.bottomPadding = 0;
    // The standard style adds 2 above, and 4 below only when the default dismiss button shows: a
    // leading button of the caller's, or no button at all, gives 44 + 2 = 46. The compact style
    // adds 6 on both sides whatever the button, 44 + 6 + 6 = 56.
    const Case cases[] = {
        {std::nullopt, true, std::nullopt, 50},  // 44 + 2 + 4: the default dismiss button
        {std::nullopt, false, std::nullopt, 46},
        {info, true, std::nullopt, 46},
        {info, false, std::nullopt, 46},
        {std::nullopt, true, zero, 44},
        {std::nullopt, false, NavigationBarStyle::compact(), 56},
    };
    for (const auto& c : cases) {
        View bar(NavigationBar(c.leading, c.defaultsToDismiss, Text("Title") | marked("title"), View()));
        // Cases without a style leave the bar bare, so they also pin down which style applies by
        // default.
        if (c.style) bar = std::move(bar) | navigationBarStyle(*c.style);
        HeadlessHost host(topOf(std::move(bar)), options({400, 200}));
        host.render();
        EXPECT_EQ(host.frame("bar").height(), c.height) << c.defaultsToDismiss;
    }
    // The same rule without any layout: the first flag says a leading button was given, the second
    // that the bar falls back to dismiss. {2, 4} is the 50-point case above and {2, 0} the
    // 46-point one with the info button.
    EXPECT_EQ(navigationBarPaddings(NavigationBarStyle::standard(), false, true), (NavigationBarPaddings{2, 4}));
    EXPECT_EQ(navigationBarPaddings(NavigationBarStyle::standard(), true, true), (NavigationBarPaddings{2, 0}));
    EXPECT_EQ(navigationBarPaddings(NavigationBarStyle::compact(), false, true), (NavigationBarPaddings{6, 6}));

    // With a leading button and an empty-button part at the trailing end
    // the two sides balance: the title sits in the middle of the bar.
    auto balanced = [&](View trailing) {
        HeadlessHost host(topOf(View(NavigationBar(info, false, Text("Title") | marked("title"),
                                                   std::move(trailing) | marked("trailing")))),
                          options({400, 200}));
        host.render();
        // The frames are returned by value, since the host they come from ends with the lambda.
        return std::pair{host.frame("title"), host.frame("trailing")};
    };
    auto [title, trailing] = balanced(View(NavigationBarEmptyButtonPart{}));
    // Half of the 400-point window; the tolerance of half a point leaves room for rounding the
    // text's position.
    EXPECT_NEAR(title.midX(), 200, 0.5);
    // The empty part draws nothing but must still take the 32 points of a real button, or the
    // title would drift towards the trailing end. Its far edge then stops at the bar's 8-point
    // side padding, at 392.
    EXPECT_EQ(trailing.width(), 32);
    EXPECT_NEAR(trailing.maxX(), 400 - 8, 0.5);
}

TEST(NavigationBar, TheDefaultDismissButtonRunsTheInstalledActionAndTheStyleIsReadWhereShown) {
    // Captured by reference in the action, so it is declared before the host and outlives it.
    int dismissed = 0;
    auto bar = topOf(View(NavigationBar("Settings", std::nullopt, true, View()))) |
               customDismissAction([&dismissed] { ++dismissed; });
    HeadlessHost host(std::move(bar), options({400, 200}));
    host.render();
    // The close icon's 32-point area starts at the 8-point padding; the row
    // is centred in the 44 points under the 2-point top padding.
    host.click(Point{8 + 16, 2 + 22});
    EXPECT_EQ(dismissed, 1);
    // The same height as the button but in the middle of the bar, where the title is; the count
    // must stay at 1.
    host.click(Point{200, 24});
    EXPECT_EQ(dismissed, 1) << "the title is not the button";

    // A style set around a bar built earlier restyles it.
    View built(NavigationBar("Title", std::nullopt, false, View()));
    // The bar is complete before the style is put around it, so a height of 44 + 6 + 6 shows that
    // the paddings are worked out from the environment when shown and not fixed in the
    // constructor.
    HeadlessHost restyled(topOf(built | navigationBarStyle(NavigationBarStyle::compact())), options({400, 200}));
    restyled.render();
    EXPECT_EQ(restyled.frame("bar").height(), 56);
}

TEST(NavigationBarButtons, MinimumAreaFollowsTheEnvironment) {
    // Each case builds a fresh part, so the environment values set around one do not carry over to
    // the next.
    auto part = [] {
        // The part sets no button style of its own.
        return View(NavigationBarButtonPart::from(NavigationBarLeadingButtonConfiguration::menu([] {}))) |
               buttonStyle(PlainButtonStyle{}) | accessibilityIdentifier("button");
    };
    struct Case {
        bool shapes, ignored;
        double minSide;
    };
    // The minimum is 32 points by default and 24 when button shapes are shown; ignoring the
    // minimum is written as 0, which asks for no size at all.
    for (auto c : {Case{false, false, 32}, Case{true, false, 24}, Case{false, true, 0}}) {
        // With fixedSize the button keeps its own size instead of being offered the 100-point
        // window, so the frame shows the minimum at work.
        HeadlessHost host(part() | accessibilityShowButtonShapes(c.shapes) | navigationBarButtonMinSizeIgnored(c.ignored) |
                              fixedSize(),
                          options({100, 100}));
        host.render();
        auto f = host.frame("button");
        EXPECT_GE(f.width(), c.minSide);
        EXPECT_GE(f.height(), c.minSide);
        // An exact match is asked only where a minimum applies: there the area, not the icon,
        // decides the size. With the minimum ignored the icon decides, and its size is not pinned
        // here.
        if (c.minSide > 20) {
            EXPECT_EQ(f.width(), c.minSide) << "the icon is smaller than the area";
        }
        EXPECT_EQ(host.element("button")->label, "Menu");
    }
}

// Owns the checked state and hands the checkbox a binding to it. The state lives in the view
// graph, out of a test's reach, so each evaluation of the body copies its value to the shared
// flag.
struct CheckboxHost {
    EdgeSet trimmed;
    CheckboxPart::Style style;
    // Shared, so that the test and the copy of this view inside the host look at the same bool. It
    // changes only when the body runs again: a test has to render after a click before reading it.
    std::shared_ptr<bool> seen;
    View body(ViewContext& ctx) const {
        auto checked = ctx.state(false);
        *seen = checked.get();
        // The checkbox takes the button style around it; callers give it the
        // scale style.
        return View(CheckboxPart{checked.binding(), trimmed, style}) | buttonStyle(ScaleButtonStyle()) |
               accessibilityIdentifier("checkbox");
    }
};

TEST(CheckboxPart, TapAreaTrimmingTogglingAndAccessibility) {
    struct Case {
        EdgeSet trimmed;
        Size size;
    };
    // The 24-point box has 10 points of tap area on each side, 24 + 10 + 10 = 44. Trimming an edge
    // removes its 10 points: the leading edge alone gives 34 by 44, all edges give the bare 24 by
    // 24.
    for (auto c : {Case{EdgeSet(), {44, 44}}, Case{EdgeSet::all(), {24, 24}}, Case{EdgeSet(Edge::leading), {34, 44}}}) {
        auto seen = std::make_shared<bool>(false);
        HeadlessHost host(View(CheckboxHost{c.trimmed, CheckboxPart::Style::square, seen}) | fixedSize(),
                          options({100, 100}));
        host.render();
        EXPECT_EQ(host.frame("checkbox").size, c.size);
    }

    auto seen = std::make_shared<bool>(false);
    HeadlessHost host(View(CheckboxHost{EdgeSet(), CheckboxPart::Style::circle, seen}), options({100, 100}));
    host.render();
    // A copy, taken before the click, so the values checked below belong to the unchecked state
    // whatever the next render does.
    auto unchecked = *host.element("checkbox");
    EXPECT_EQ(unchecked.label, "Checkbox");
    EXPECT_EQ(unchecked.value, "Not checked");
    EXPECT_EQ(unchecked.hint, "Tap to toggle");
    EXPECT_FALSE(unchecked.isSelected);
    // Asserted, not expected: if the click hits nothing, the checks of the toggled state would
    // mean nothing.
    ASSERT_TRUE(host.click("checkbox"));
    host.render();
    EXPECT_TRUE(*seen);
    auto checked = *host.element("checkbox");
    EXPECT_EQ(checked.value, "Checked");
    EXPECT_TRUE(checked.isSelected);
    EXPECT_EQ(host.graph().accessibilityElements().size(), 1u) << "one element, children ignored";
    // A second click must go back to unchecked, which tells toggling apart from merely setting the
    // value to true.
    ASSERT_TRUE(host.click("checkbox"));
    host.render();
    EXPECT_FALSE(*seen);

    // The given name replaces the text's own "x", and the required state is added to the name
    // after a comma.
    HeadlessHost required(checkboxAccessibility(Text("x"), "Terms", true, false) | accessibilityIdentifier("c"),
                          options({100, 40}));
    EXPECT_EQ(required.element("c")->label, "Terms, Required");
}

TEST(ScrollToEdgeButton, ThirtyThreePointsAcrossAndLabelledByItsEdge) {
    for (auto edge : {ScrollEdge::top, ScrollEdge::bottom}) {
        // fixedSize keeps the button from taking up the window, so 33 by 33 is its own size.
        HeadlessHost host(View(ScrollToEdgeButton{edge, true, [] {}}) | accessibilityIdentifier("edge") | fixedSize(),
                          options({100, 100}));
        host.render();
        EXPECT_EQ(host.frame("edge").size, (Size{33, 33}));
        EXPECT_EQ(host.element("edge")->label, edge == ScrollEdge::top ? "Scroll to top" : "Scroll to bottom");
    }
}

// The toolbar button draws only its icon; its title is the tooltip over
// the whole button (and nowhere in its padding), its accessible name and
// hint, and the tip leaves the press to the button beneath it.
TEST(MacToolbarButton, TheTitleIsTheTooltipAndTheNameWhileOnlyTheIconDraws) {
    // The table has to be in place before anything resolves a token and stay until the host is
    // gone; being declared first, it is destroyed last.
    Assets::ScopedTokenTable tokens{Assets::TokenTable::test};
    auto presses = std::make_shared<int>(0);
    const MacToolbarButton part{[presses] { ++*presses; }, "Search the workspace", Assets::Image::NorvIK::Symbols::search()};
    // The mark goes outside the button style, so "button" frames the style's padding too, while
    // the accessibility element found below frames the button proper. The tooltip checks rely on
    // that difference.
    View button = View(part) | buttonStyle(std::make_shared<MacToolbarButtonStyle>(true, true)) | marked("button") | fixedSize();
    HeadlessHost host(std::move(button), options({120, 60}));
    host.render();
    const Rect outer = host.frame("button");
    std::optional<AccessibilityElement> element;
    // Found by role, since the part carries no identifier of its own; the element is copied out of
    // the loop.
    for (const auto& e : host.graph().accessibilityElements())
        if (e.role == AccessibilityRole::button) element = e;
    ASSERT_TRUE(element);
    EXPECT_EQ(element->label, "Search the workspace");
    EXPECT_EQ(element->hint, "Search the workspace");
    EXPECT_EQ(toolTipAt(host.graph(), element->frame.center()), "Search the workspace");
    // One point inside the outer frame is still padding, before the element's own frame begins, so
    // the tip must not reach it.
    EXPECT_EQ(toolTipAt(host.graph(), {outer.minX() + 1, outer.midY()}), std::nullopt) << "the leading padding has none";
    EXPECT_EQ(toolTipAt(host.graph(), {outer.midX(), outer.maxY() + 5}), std::nullopt);
    for (const auto& e : host.graph().accessibilityElements())
        EXPECT_NE(e.role, AccessibilityRole::staticText) << "the title is not drawn: " << e.label;
    // The tip was just found at this very point, so a press counted here has gone through it to
    // the button.
    host.click(element->frame.center());
    EXPECT_EQ(*presses, 1) << "the tip takes no press";
}

TEST(MessageRowModifiers, CardsStopAt380PointsAndCompactBubblesHugTheirContent) {
    // Stacked in a 600-point window, a row may be as wide as the window; the result shows what the
    // modifier makes of that offer.
    auto widthOf = [](View row) {
        HeadlessHost host(VStack({.alignment = HorizontalAlignment::leading}, {std::move(row) | marked("row")}),
                          options({600, 200}));
        host.render();
        return host.frame("row").width();
    };
    // Takes whatever width it is offered, so any limit on the result comes from the modifier.
    const View wide = Color::gray | frame(FlexibleFrame{.maxWidth = kInfinity, .minHeight = 20});
    EXPECT_EQ(widthOf(wide | messageRowCard(false, true, true, EdgeInsets::all(8))), 380);
    // Without the compact flag the bubble fills all 600 points. With it, the next line gives the
    // content plus insets, 100 + 8 + 8 = 116.
    EXPECT_EQ(widthOf(wide | messageRowBubble(false, false, true, false, EdgeInsets::all(8))), 600);
    EXPECT_EQ(widthOf(Color::gray | frame(100, 20) | messageRowBubble(false, true, true, false, EdgeInsets::all(8))), 116);
    EXPECT_EQ(widthOf(Color::gray | frame(100, 20) | messageRowBubble(false, true, false, false, EdgeInsets::all(8))), 100)
        << "a bubble that is not opaque has no padding";
}

TEST(NavigationLinkStyledDisclosureRow, BlankSpaceInTheRowTakesTheClick) {
    int taps = 0;
    HeadlessHost host(View(NavigationLinkStyledDisclosureRow{[&taps] { ++taps; }, Text("Row")}) | frame(300, 30),
                      options({300, 30}));
    host.render();
    host.click(Point{150, 15});
    EXPECT_EQ(taps, 1);
}

// A row of buttons in one style; hovering or pressing the second must cost
// the same whatever the row's length.
std::uint64_t evaluationsForTouching(int count, std::shared_ptr<const ButtonStyle> style, bool press) {
    std::vector<View> buttons;
    for (int i = 0; i < count; ++i)
        buttons.push_back(Button(Text("B" + std::to_string(i)), [] {}) | frame(40, 30) |
                          accessibilityIdentifier("b" + std::to_string(i)));
    // Twelve buttons take 12 * 40 + 11 * 4 = 524 points, so the long row fits the 800-point window
    // just as the short one does.
    HeadlessHost host(HStack({.spacing = 4}, std::move(buttons)) | buttonStyle(std::move(style)) | fixedSize(),
                      options({800, 60}));
    // The first render evaluates every button, so the count is read only after it; otherwise the
    // difference would grow with the row.
    host.render();
    // The second button has neighbours on both sides, which would show up in the count if they
    // were evaluated too. The row therefore needs at least two buttons.
    auto center = host.frame("b1").center();
    auto before = host.graph().bodyEvaluationCount();
    if (press) {
        host.pointerDown(center);
    } else {
        host.pointerMoved(center);
    }
    // Pointer events alone do not settle the cost: this render carries out any pending evaluation
    // before the count is read again.
    host.render();
    return host.graph().bodyEvaluationCount() - before;
}

TEST(ButtonStyles, HoverAndPressReEvaluateOnlyTheButtonTouched) {
    Assets::ScopedTokenTable scope(Assets::TokenTable::test);
    const std::shared_ptr<const ButtonStyle> styles[] = {
        std::make_shared<SheetButtonStyle>(SheetButtonRole::tertiary, false, SheetButtonSize::compact(), std::nullopt, false),
        std::make_shared<CapsuleButtonStyle>(CapsuleButtonStyle::filled()),
        std::make_shared<MacToolbarButtonStyle>(true, true),
        std::make_shared<HighlightButtonStyle>(HighlightButtonStyle::standard(false)),
    };
    for (const auto& style : styles) {
        for (bool press : {false, true}) {
            auto few = evaluationsForTouching(3, style, press), many = evaluationsForTouching(12, style, press);
            // Guards the comparison below, which two zeros would also pass if the style never
            // reacted to the pointer.
            EXPECT_GT(few, 0u) << press;
            EXPECT_EQ(few, many) << "press " << press;
            // Equal counts alone would allow a costly button; this also bounds the cost of a
            // single touch.
            EXPECT_LE(few, 4u) << "press " << press;
        }
    }
}

// The pixel a few points in from the leading edge of the button, half-way
// down, after an optional hover or press.
RGBA fillOf(View button, bool hover = false, bool press = false) {
    HeadlessHost host(std::move(button) | accessibilityIdentifier("b") | fixedSize(), options({240, 100}));
    // The first render provides the frame to aim at; the one that returns the image must come
    // after the pointer events to show their effect.
    host.render();
    auto f = host.frame("b");
    if (hover) host.pointerMoved(f.center());
    if (press) host.pointerDown(f.center());
    // Three points in is past the edge itself but still before the label, so the pixel is the
    // fill's and not a letter's.
    return host.render()->pixelAt({f.minX() + 3, f.midY()});
}

void expectNear(RGBA a, RGBA b, const char* what) {
    // One step of an 8-bit channel is about 0.004, so 0.02 absorbs rounding and blending in steps
    // of colour. Alpha is not compared.
    EXPECT_NEAR(a.red, b.red, 0.02) << what;
    EXPECT_NEAR(a.green, b.green, 0.02) << what;
    EXPECT_NEAR(a.blue, b.blue, 0.02) << what;
}

// A colour over white (or another backdrop) at an opacity.
RGBA over(RGBA c, double a, RGBA under = {1, 1, 1, 1}) {
    // For example, black at 0.8 over white gives 1 * 0.2 + 0 * 0.8 = 0.2 in each channel. The
    // opacity is the argument alone; the colour's own alpha is not read, and the result is opaque.
    return {under.red * (1 - a) + c.red * a, under.green * (1 - a) + c.green * a, under.blue * (1 - a) + c.blue * a, 1};
}

TEST(ButtonStyles, FillsDrawTheTokensOfEachStyleAndState) {
    Assets::ScopedTokenTable scope(Assets::TokenTable::test);
    // Resolved under the test's token table, so the expected colours and the drawn ones come from
    // the same source.
    const RGBA fg = Assets::Color::OneOff::appForeground().resolve(ColorScheme::light);
    const RGBA secondary = Assets::Color::OneOff::systemSecondaryBackgroundMac().resolve(ColorScheme::light);
    const RGBA accent = Assets::Color::OneOff::accent().resolve(ColorScheme::light);
    auto button = [](auto style) { return Button(Text("Button"), [] {}) | buttonStyle(style); };
    auto sheet = [&](SheetButtonRole r) {
        return button(SheetButtonStyle(r, false, SheetButtonSize::regular(), std::nullopt, false));
    };

    expectNear(fillOf(button(CapsuleButtonStyle::filled())), fg, "capsule");
    // Hover and press both let the backdrop through at 0.8 opacity, whereas the primary sheet
    // button below fades to 0.7.
    expectNear(fillOf(button(CapsuleButtonStyle::filled()), true), over(fg, 0.8), "capsule hovered");
    expectNear(fillOf(button(CapsuleButtonStyle::filled()), false, true), over(fg, 0.8), "capsule pressed");
    expectNear(fillOf(button(CapsuleButtonStyle::filled()) | disabled(true)), fg, "capsule: no disabled look");
    expectNear(fillOf(sheet(SheetButtonRole::primary)), fg, "sheet primary");
    expectNear(fillOf(sheet(SheetButtonRole::primary), true), over(fg, 0.7), "sheet primary hovered");
    expectNear(fillOf(sheet(SheetButtonRole::secondary)), secondary, "sheet secondary");
    // At rest the tertiary role has no fill, so the window's white shows; a press lays the
    // foreground over it at 0.1.
    expectNear(fillOf(sheet(SheetButtonRole::tertiary)), {1, 1, 1, 1}, "sheet tertiary at rest");
    expectNear(fillOf(sheet(SheetButtonRole::tertiary), false, true), over(fg, 0.1), "sheet tertiary pressed");
    expectNear(fillOf(button(RoundedRectangleButtonStyle())), accent, "rounded rectangle");
    // Pressing darkens this style by scaling each channel to 0.9, it does not fade towards the
    // backdrop; disabling does fade it, to half.
    expectNear(fillOf(button(RoundedRectangleButtonStyle()), false, true),
               {accent.red * 0.9, accent.green * 0.9, accent.blue * 0.9, 1}, "rounded rectangle pressed");
    expectNear(fillOf(button(RoundedRectangleButtonStyle()) | disabled(true)), over(accent, 0.5),
               "rounded rectangle disabled");
    // The label brings 10 points of padding of its own, so the probe 3 points in lands on the
    // highlight and not on the text.
    auto highlight = Button(Text("Button") | padding(10), [] {}) |
                     buttonStyle(HighlightButtonStyle(Color(fg), Color::clear, std::nullopt, AnyShape(Rectangle{}), {}, true, false));
    expectNear(fillOf(highlight), {1, 1, 1, 1}, "highlight at rest");
    expectNear(fillOf(highlight, true), fg, "highlight hovered");
}

TEST(NavigationBarCenterMenu, TheLabelTakesTheHighlightOnHoverAndTheBorderWithButtonShapes) {
    Assets::ScopedTokenTable scope(Assets::TokenTable::test);
    const RGBA fg = Assets::Color::OneOff::appForeground().resolve(ColorScheme::light);
    const NavigationBarCenterMenu menu = NavigationBarCenterMenu::titled("Workspace", {MenuButton("Rename", [] {})});
    // On grey, so that the bezel's white fill shows.
    auto host = [&](View v) {
        HeadlessHost::Options o = options({240, 60});
        o.background = Color::gray;
        // Handed out by pointer so that a caller can go on moving the pointer and rendering the
        // same menu.
        auto h = std::make_unique<HeadlessHost>(std::move(v) | marked("menu") | fixedSize(), o);
        h->render();
        return h;
    };
    auto plain = host(View(menu));
    const Rect f = plain->frame("menu");
    // The label in its style and padding, and nothing of the menu's own:
    // no bezel, no second chevron.
    auto label = host(menu.label | labelStyle(NavigationBarCenterLabelStyle()) | navigationBarCenterLabelPadding());
    EXPECT_EQ(f.size, label->frame("menu").size);
    const RGBA gray = Color::gray.resolve(ColorScheme::light);
    // In the label's 10-point leading padding.
    auto padding = [](HeadlessHost& h, const Rect& r) { return h.render()->pixelAt({r.minX() + 4, r.midY()}); };
    const RGBA rest = padding(*plain, f);
    expectNear(rest, gray, "at rest");
    plain->pointerMoved(f.center());
    const RGBA hovered = padding(*plain, f);
    expectNear(hovered, over(fg, 0.05, gray), "hovered: the highlight");
    // A 5% tint can be smaller than expectNear's tolerance: black over a mid grey of 0.5 changes a
    // channel by only 0.025. The two pixels are therefore also compared with each other.
    EXPECT_GT(std::abs(hovered.red - rest.red) + std::abs(hovered.green - rest.green) + std::abs(hovered.blue - rest.blue), 0.01)
        << "the highlight shows";
    // Twenty points past the trailing edge, so the pointer no longer hovers.
    plain->pointerMoved({f.maxX() + 20, f.midY()});
    expectNear(padding(*plain, f), gray, "left again");
    plain->click(f.center());
    ASSERT_TRUE(plain->menus().isOpen());
    // Moving the pointer away rules out hover, so the highlight that remains is due to the open
    // menu.
    plain->pointerMoved({f.maxX() + 20, f.midY()});
    expectNear(padding(*plain, f), over(fg, 0.05, gray), "highlighted while its menu shows");
    plain->menus().dismiss();
    // Lets the host take in the dismissal; the pointer is still outside, so nothing else keeps the
    // highlight.
    plain->update();
    expectNear(padding(*plain, f), gray, "closed");

    // With button shapes: the bezel around the highlighted label.
    auto shaped = host(View(menu) | accessibilityShowButtonShapes(true));
    const Rect b = shaped->frame("menu");
    // The bezel adds 10 points at each side and 3 above and below, hence 20 and 6 in all.
    EXPECT_EQ(b.size, (Size{f.width() + 20, f.height() + 6}));
    expectNear(padding(*shaped, b), {1, 1, 1, 1}, "the bezel's fill");
    // Undoes the bezel's padding to get the label's frame. Probing 4 points into it is 14 points
    // into the bezel, inside the label's own padding.
    const Rect inner = b.insetBy(10, 3);
    expectNear(padding(*shaped, inner), {1, 1, 1, 1}, "the label at rest inside it");
    shaped->pointerMoved(b.center());
    // The backdrop is now the bezel's white and not the window's grey, so over() is used with its
    // default.
    expectNear(padding(*shaped, inner), over(fg, 0.05), "the highlight inside the bezel");
}

TEST(ButtonStyles, TheRoundedRectangleClipsTheWholeButtonAndTheLinkUnderlinesItsText) {
    Assets::ScopedTokenTable scope(Assets::TokenTable::test);
    // A label that fills the button: its corners are cut with the background's.
    HeadlessHost rounded(Button(View(Color::red) | frame(100, 40), [] {}) |
                             buttonStyle(RoundedRectangleButtonStyle(std::nullopt, std::optional<Color>(Color::blue), std::nullopt, 12,
                                                                     std::nullopt, std::nullopt, std::nullopt, false, {})) |
                             accessibilityIdentifier("b") | fixedSize(),
                         options({240, 100}));
    rounded.render();
    auto f = rounded.frame("b");
    // The red label covers the whole 100 by 40 button, so white here means that the label was cut
    // along with the blue behind it.
    expectNear(rounded.render()->pixelAt({f.minX() + 1, f.minY() + 1}), {1, 1, 1, 1}, "corner cut");
    expectNear(rounded.render()->pixelAt(f.center()), Color::red.resolve(ColorScheme::light), "label inside");

    // The underline runs under the text, not under the label's wider frame.
    HeadlessHost link(Button(Text("mmmm") | frame(200, 30, Alignment::leading), [] {}) | buttonStyle(NorvIKLinkButtonStyle{}) |
                          accessibilityIdentifier("b") | fixedSize(),
                      options({240, 100}));
    link.render();
    const auto frame = link.frame("b");
    const auto image = link.render();
    // Columns are scanned from the leading edge, so the last one with a pixel that is not nearly
    // white sets the width: the offset of the rightmost ink plus one.
    double textWidth = 0;
    for (double x = frame.minX(); x < frame.maxX(); ++x)
        for (double y = frame.minY(); y < frame.maxY(); ++y)
            if (image->pixelAt({x, y}).red < 0.9) textWidth = x - frame.minX() + 1;
    // With no ink the width would be 0, the inner loop below would not run, and every row would
    // count as ruled.
    ASSERT_GT(textWidth, 10);
    // The label is framed 200 points wide, so an underline drawn along the frame would exceed this
    // limit.
    ASSERT_LT(textWidth, 120) << "nothing drawn far beyond the text";
    int ruled = 0;
    for (double y = frame.minY(); y < frame.maxY(); ++y) {
        bool across = true;
        // A row counts only if it is dark without a break from end to end, as an underline is;
        // gaps between letters interrupt it. One point is left out at each end, where smoothing
        // may leave the line pale.
        for (double x = frame.minX() + 1; x < frame.minX() + textWidth - 1; ++x) across = across && image->pixelAt({x, y}).red < 0.9;
        if (across) ++ruled;
    }
    EXPECT_GE(ruled, 1) << "a rule under the whole text";
}

}  // namespace nvk::control_geometry_tests

// The controls' pages: button styles in their states, the navigation bar
// and its buttons, toolbar buttons, the checkbox and the action row.
// Pressed states are the styles' own bodies with the press set; hover and
// focus are shown as a resting pointer and a keyboard focus would show them
// (a hover preview, the focus ring).

#include <memory>

#include "GalleryPages.h"
#include "nvk/ActionIconButton.h"
#include "nvk/AssetTokens.h"
#include "nvk/BackButton.h"
#include "nvk/CapsuleButtonStyle.h"
#include "nvk/CheckboxPart.h"
#include "nvk/DismissButton.h"
#include "nvk/FloatingButton.h"
#include "nvk/FloatingButtonStyle.h"
#include "nvk/HighlightButtonStyles.h"
#include "nvk/MacToolbarButtonStyle.h"
#include "nvk/NavigationBar.h"
#include "nvk/NavigationBarTitle.h"
#include "nvk/NavigationButton.h"
#include "nvk/RoundedRectangleButtonStyle.h"
#include "nvk/ScrollToEdgeButton.h"
#include "nvk/SheetButtonStyle.h"
#include "nvk/SideMenuToolbarItem.h"
#include "nvk/SurfaceColors.h"
#include "nvk/WindowAppearsActive.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/ControlEnvironment.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Font.h"
#include "nvk/ui/HoverPreview.h"
#include "nvk/ui/Keyboard.h"
#include "nvk/ui/Label.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/State.h"
#include "nvk/ui/Text.h"

namespace nvk::gallery {

namespace control_pages {

using namespace nvk::ui;

View caption(std::string text) {
    // The font is written ui::Font because nvk has a Font of its own, used for the navigation
    // title below; with the using directive the bare name would be ambiguous.
    return Text(std::move(text)) | font(ui::Font::system(10)) | foregroundStyle(Assets::Color::QuorREL::Text::secondary());
}

// Title over content like the other pages' sections, but smaller and tighter, as these pages hold
// more rows.
View section(std::string title, View content) {
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 5},
                  {Text(std::move(title)) | font(ui::Font::system(12, FontWeight::semibold)) |
                       foregroundStyle(Assets::Color::QuorREL::Text::primary()),
                   std::move(content)});
}

View page(std::vector<View> sections) {
    // The 12-point font is applied outermost, so it reaches the button labels, which set none
    // themselves. Section titles and captions set theirs closer to the text and keep it. The
    // background follows the frame in order to fill the page.
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 12}, std::move(sections)) | padding(16) |
           frame(FlexibleFrame{.maxWidth = kPageWidth, .maxHeight = kPageHeight, .alignment = Alignment::topLeading}) |
           background(View(systemBackgroundColor())) | font(ui::Font::system(12));
}

// A style's body for a label with the press given.
struct StyledPreview {
    // Shared with the real buttons beside the preview, so all of them draw from one style object.
    std::shared_ptr<const ButtonStyle> style;
    View label;
    bool pressed;
    // Calls the style directly instead of going through a Button. That is how a pressed look can
    // be drawn without a pointer, and also why the preview has no action and does not respond to
    // one.
    View body(ViewContext& ctx) const { return style->makeBody(ctx, {label, std::nullopt, pressed}); }
};

// The style at rest, pressed and disabled; `inset` pads labels of styles
// that add no padding of their own.
template <class S>
View states(const S& style, const std::string& title, double inset = 0) {
    // Copies the style once and shares the copy among the three samples. S has to derive from
    // ButtonStyle, since the preview holds it as one.
    auto shared = std::make_shared<S>(style);
    // The vertical padding is half the horizontal: an inset of 8 gives 4 above and below and 8 at
    // the sides. The default of 0 leaves the label as it is.
    auto label = [inset](std::string t) { return Text(std::move(t)) | padding(EdgeInsets{inset / 2, inset, inset / 2, inset}); };
    // Only the first button carries the title; the others are named after their state. fixedSize
    // keeps each at its own size, so a crowded row does not squeeze the labels.
    return HStack({.spacing = 6}, {Button(label(title), [] {}) | buttonStyle(shared) | fixedSize(),
                                    View(StyledPreview{shared, label("Press"), true}) | fixedSize(),
                                    Button(label("Off"), [] {}) | buttonStyle(shared) | disabled(true) | fixedSize()});
}

View buttonStylesPage() {
    // Labels the resting button with the role's raw value, so the page shows the name the code
    // uses. The opaque variant is available through the second parameter, but the calls below all
    // leave it off.
    auto sheet = [](SheetButtonRole role, bool opaque = false) {
        return states(SheetButtonStyle(role, false, SheetButtonSize::compact(), FontWeight::medium, opaque),
                      std::string(rawValue(role)));
    };
    // Styles shown here rely on their own padding: none of the calls passes an inset. Pairs of
    // samples stand 16 apart, against 6 between the states of one style, so the states read as a
    // group.
    return page({section("Capsule: filled, outlined",
                         HStack({.spacing = 16}, {states(CapsuleButtonStyle::filled(), "Filled"),
                                                  states(CapsuleButtonStyle::outlined(), "Lined")})),
                 section("Sheet buttons (compact): primary, secondary, tertiary, outline",
                         VStack({.alignment = HorizontalAlignment::leading, .spacing = 6},
                                {HStack({.spacing = 16}, {sheet(SheetButtonRole::primary), sheet(SheetButtonRole::secondary)}),
                                 HStack({.spacing = 16}, {sheet(SheetButtonRole::tertiary), sheet(SheetButtonRole::outline)})})),
                 section("Rounded rectangle: primary, secondary",
                         HStack({.spacing = 16}, {states(RoundedRectangleButtonStyle::primary(), "Primary"),
                                                  states(RoundedRectangleButtonStyle::secondary(), "Secondary")})),
                 section("Link (white while pressed), scale, card capsule",
                         HStack({.spacing = 16}, {states(NorvIKLinkButtonStyle{}, "Link"), states(ScaleButtonStyle(), "Scale"),
                                                  states(ScaleAndHighlightButtonStyle::compactCardCapsule(), "Card")}))});
}

View highlightAndToolbarPage() {
    // The text is part of the label but is not drawn, as the style shows the icon only.
    auto glyph = [](View icon) { return Label(Text("Tool"), std::move(icon)) | labelStyle(IconOnlyLabelStyle{}); };
    // Builds one row for a size: at rest, pressed, forced disabled and in an inactive window,
    // followed by the size's name. The page calls it once for each of the two sizes.
    auto toolbarStates = [&](MacToolbarButtonSize size) {
        auto style = std::make_shared<MacToolbarButtonStyle>(true, true);
        // Differs from the style above in the first argument only, and this gives the forced
        // disabled look. The button itself is not disabled through the environment, unlike the
        // "Off" samples of the other styles.
        auto forced = std::make_shared<MacToolbarButtonStyle>(false, true);
        auto icon = Assets::Image::NorvIK::Symbols::search();
        // The size is set on the whole row, so it reaches the buttons and the pressed preview
        // alike. The inactive window is set on a single button and leaves its neighbours as in an
        // active one.
        return HStack({.spacing = 18},
                      {Button(glyph(icon), [] {}) | buttonStyle(style),
                       View(StyledPreview{style, glyph(icon), true}),
                       Button(glyph(icon), [] {}) | buttonStyle(forced),
                       Button(glyph(icon), [] {}) | buttonStyle(style) | windowAppearsActive(false),
                       caption(size == MacToolbarButtonSize::normal ? "normal" : "compact")}) |
               macToolbarButtonSize(size) | padding(EdgeInsets{4, 8, 4, 8});
    };
    // Adds the inset of 8 that these styles need around a bare label. The parameter type makes
    // states copy the style as a HighlightButtonStyle, so a derived style passed through here
    // would lose its own part; the "Fading" sample calls states directly.
    auto highlight = [](const HighlightButtonStyle& s, std::string t) { return states(s, std::move(t), 8); };
    // The "Prominent" button gets its dark capsule from the page, not from the button: the
    // increased prominence tells the label what it stands on, and the capsule supplies that
    // ground. Without the capsule the label would stand on the page's plain background.
    return page(
        {section("Highlight: standard, forced, gray rectangle",
                 VStack({.alignment = HorizontalAlignment::leading, .spacing = 4},
                        {HStack({.spacing = 12}, {highlight(HighlightButtonStyle::standard(false), "Standard"),
                                                  highlight(HighlightButtonStyle::standard(true), "Forced")}),
                         HStack({.spacing = 12}, {highlight(HighlightButtonStyle::grayRectangle(), "Gray"),
                                                  states(NonAnimatedHighlightButtonStyle{}, "Fading", 8)})})),
         section("Toolbar buttons: rest, pressed, forced disabled, inactive window",
                 VStack({.alignment = HorizontalAlignment::leading, .spacing = 6},
                        {toolbarStates(MacToolbarButtonSize::normal), toolbarStates(MacToolbarButtonSize::compact)})),
         section("Floating (no glass below 26: the label alone), scroll to edge",
                 HStack({.spacing = 16},
                        {View(FloatingButton{false, "Start", FloatingButton::Icon{Assets::Image::NorvIK::Symbols::messaging(), 18},
                                             1, [] {}}),
                         View(FloatingButton{false, "Prominent", std::nullopt, 1, [] {}}) |
                             backgroundProminence(BackgroundProminence::increased) |
                             background(Capsule{}.fill(Assets::Color::QuorREL::Text::primary())),
                         View(ScrollToEdgeButton{ScrollEdge::top, true, [] {}}),
                         View(ScrollToEdgeButton{ScrollEdge::bottom, true, [] {}})}))});
}

NavigationBarCenterMenu centreMenu() {
    // "Personal" carries the check mark as the current choice. The choices do nothing, so the mark
    // stays where it is whatever is picked.
    return NavigationBarCenterMenu::titled("Workspace", {MenuButton("Personal", [] {}).checked(), MenuButton("Team", [] {}),
                                                         MenuDivider(), MenuButton("New workspace…", [] {})});
}

View navigationPage() {
    // Stretches the bar before adding the divider and the background, so both run across the full
    // width and not just under the bar's content.
    auto bar = [](View v) {
        return std::move(v) | frame(FlexibleFrame{.maxWidth = kInfinity}) |
               overlay(View(NavigationBarDivider{}), Alignment::bottom) |
               background(View(Assets::Color::QuorREL::Bg::tertiary()));
    };
    // The weight is an nvk::Font::Weight, as the title font belongs to nvk and not to the ui layer
    // whose FontWeight the section titles use.
    auto back = NavigationBarLeadingButtonConfiguration::back(Assets::Color::OneOff::appForeground(),
                                                              NorvIKFont::title3().weight(nvk::Font::Weight::semibold()), [] {});
    // With no configuration given, the flag decides about the leading button: true yields the
    // default dismiss button ("Settings"), false yields none ("Compact"). "Details" passes its own
    // back button and an empty part opposite to balance it. The compact style is applied around
    // the third bar only. Side menu items are not views themselves, so their content is taken.
    return page(
        {section("Bars: default dismiss; back and balanced; compact, no leading button",
                 VStack({.spacing = 6},
                        {bar(View(NavigationBar("Settings", std::nullopt, true, View()))),
                         bar(View(NavigationBar("Details", back, true, View(NavigationBarEmptyButtonPart{})))),
                         bar(View(NavigationBar("Compact", std::nullopt, false,
                                                View(NavigationBarButtonPart::from(NavigationBarLeadingButtonConfiguration::info([] {})))))) |
                             navigationBarStyle(NavigationBarStyle::compact())})),
         section("Navigation buttons: text, icon, floating, toolbar; back, dismiss",
                 HStack({.spacing = 14},
                        {View(BackButton{NavigationButton::Appearance::text("Back"), [] {}}),
                         View(BackButton{NavigationButton::Appearance::icon(), [] {}}) | font(ui::Font::system(18)),
                         View(DismissButton{NavigationButton::Appearance::floatingIcon(), [] {}}) | font(ui::Font::system(18)),
                         View(DismissButton{NavigationButton::Appearance::toolbarIcon(), [] {}}) |
                             buttonStyle(MacToolbarButtonStyle(true, true))})),
         section("Badges, side menu",
                 HStack({.spacing = 16},
                        {View(BadgeLabel{"beta"}), View(BadgeLabel::new_()),
                         SideMenuToolbarItem{SideMenuToolbarItem::Badge::number(3), [] {}}.content(),
                         SideMenuToolbarItem{SideMenuToolbarItem::Badge::number(12), [] {}}.content(),
                         SideMenuToolbarItem{SideMenuToolbarItem::Badge::dot(), [] {}}.content()})),
         section("Centre menu: at rest, hovered, with button shapes",
                 HStack({.spacing = 16},
                        {View(centreMenu()), View(centreMenu()) | previewHover(),
                         View(centreMenu()) | accessibilityShowButtonShapes(true)}))});
}

// A working checkbox: a click toggles it, and each instance keeps its own value. It is a view of
// its own because the state needs a view context, which the page functions do not have.
struct CheckboxDemo {
    // Only the starting value; once the state exists, the binding carries the changes.
    bool initial;
    CheckboxPart::Style style;
    View body(ViewContext& ctx) const {
        auto checked = ctx.state(initial);
        // The empty edge set asks for no extra on any edge. The outline is laid over the whole
        // part, so it shows the area that takes the click and not just the drawn box.
        return View(CheckboxPart{checked.binding(), EdgeSet(), style}) | buttonStyle(ScaleButtonStyle()) |
               overlay(Rectangle{}.strokeBorder(Assets::Color::QuorREL::Border::light(), 1));
    }
};

View controlsPage() {
    // Both rows have the same text, icon and chevron, so what differs between them comes from the
    // badge and the style alone.
    auto row = [](std::optional<std::string> badge, ActionIconStyle style) {
        ActionIconButton button{"Share link", "Anyone with the link can view", std::move(badge), std::nullopt,
                                Image("chevron.forward") | foregroundStyle(Assets::Color::QuorREL::Icon::tertiary()),
                                [] {}};
        // The icon is held in a wrapper that takes either an SVG or an image; this picks the image
        // case.
        button.icon.emplace(SVGOrImage::ImageCase{Assets::Image::NorvIK::Symbols::copy()});
        return View(std::move(button)) | actionIconStyle(std::move(style));
    };
    // The base of the second row's style; accent and warning badge are added where the row is
    // built. The first row uses the default style, for comparison.
    ActionIconStyle backdrop;
    backdrop.iconBackground = true;
    backdrop.padding = 6;
    // The rows are limited to 360 wide, so the trailing chevron stays near the text instead of
    // moving to the page's edge.
    return page(
        {section("Checkbox: square, circle; checked, not (tap areas outlined)",
                 HStack({.spacing = 8}, {View(CheckboxDemo{true, CheckboxPart::Style::square}),
                                         View(CheckboxDemo{false, CheckboxPart::Style::square}),
                                         View(CheckboxDemo{true, CheckboxPart::Style::circle}),
                                         View(CheckboxDemo{false, CheckboxPart::Style::circle})})),
         section("Action rows: plain; accented with a warning badge on a backdrop",
                 VStack({.alignment = HorizontalAlignment::leading, .spacing = 10},
                        {row(std::nullopt, ActionIconStyle()),
                         row("beta", backdrop.accented(true).warningBadge(true))}) |
                     frame(FlexibleFrame{.maxWidth = 360})),
         section("Diff summary", View(DiffSummaryLabel{3, 12}))});
}

// A style hovered and focused.
template <class S>
View hoverAndFocus(const S& style, const std::string& title, double inset = 0) {
    // As in states, one copy of the style serves both buttons.
    auto shared = std::make_shared<S>(style);
    auto label = [inset](std::string t) { return Text(std::move(t)) | padding(EdgeInsets{inset / 2, inset, inset / 2, inset}); };
    // Hover and focus are put on separate buttons, so neither look covers the other. Both are real
    // buttons with the state applied from outside, which needs no pointer and no keyboard, so the
    // rendered pictures show them too.
    return HStack({.spacing = 6}, {Button(label(title), [] {}) | buttonStyle(shared) | previewHover() | fixedSize(),
                                    Button(label("Focus"), [] {}) | buttonStyle(shared) | focusRing() | fixedSize()});
}

View hoverAndFocusPage() {
    // Same roles, size and weight as on the button styles page, so the two pages can be compared
    // sample by sample.
    auto sheet = [](SheetButtonRole role) {
        return hoverAndFocus(SheetButtonStyle(role, false, SheetButtonSize::compact(), FontWeight::medium, false),
                             std::string(rawValue(role)));
    };
    auto row = [](std::vector<View> v) { return HStack({.spacing = 16}, std::move(v)); };
    auto toolbar = std::make_shared<MacToolbarButtonStyle>(true, true);
    // The toolbar button's plate (and the focus ring around it) reaches past
    // its glyph: the button keeps room for it, so the hovered plate stays
    // inside the page's margin and clear of its focused neighbour.
    const Size plate = MacToolbarButtonMetrics::of(MacToolbarButtonSize::normal).plateSize;
    // Sets minimums only, so a button larger than the plate still keeps its size. The modifier is
    // kept as a value because two buttons use it.
    const auto plateRoom = frame(FlexibleFrame{.minWidth = plate.width, .minHeight = plate.height});
    auto glyph = [] {
        return Label(Text("Tool"), Assets::Image::NorvIK::Symbols::search()) | labelStyle(IconOnlyLabelStyle{});
    };
    // Scale and highlight styles get an inset of 8, which gives the hover plate and the focus ring
    // some distance from the text; the link goes without. The last row adds a padding of 4 around
    // itself, so that rings at its ends have room as well.
    return page(
        {section("Capsule, rounded rectangle: hovered, focused",
                 VStack({.alignment = HorizontalAlignment::leading, .spacing = 6},
                        {row({hoverAndFocus(CapsuleButtonStyle::filled(), "Filled"),
                              hoverAndFocus(CapsuleButtonStyle::outlined(), "Lined")}),
                         row({hoverAndFocus(RoundedRectangleButtonStyle::primary(), "Primary"),
                              hoverAndFocus(RoundedRectangleButtonStyle::secondary(), "Secondary")})})),
         section("Sheet buttons: hovered, focused",
                 VStack({.alignment = HorizontalAlignment::leading, .spacing = 6},
                        {row({sheet(SheetButtonRole::primary), sheet(SheetButtonRole::secondary)}),
                         row({sheet(SheetButtonRole::tertiary), sheet(SheetButtonRole::outline)})})),
         section("Link, scale, highlight: hovered, focused",
                 VStack({.alignment = HorizontalAlignment::leading, .spacing = 6},
                        {row({hoverAndFocus(NorvIKLinkButtonStyle{}, "Link"), hoverAndFocus(ScaleButtonStyle(), "Scale", 8)}),
                         row({hoverAndFocus(HighlightButtonStyle::standard(false), "Standard", 8),
                              hoverAndFocus(HighlightButtonStyle::grayRectangle(), "Gray", 8)})})),
         // A checkbox has no hover look of its own: it shows focused only.
         section("Toolbar and navigation buttons: hovered, focused; checkbox: focused",
                 row({Button(glyph(), [] {}) | buttonStyle(toolbar) | previewHover() | plateRoom,
                      Button(glyph(), [] {}) | buttonStyle(toolbar) | focusRing() | plateRoom,
                      View(CheckboxDemo{true, CheckboxPart::Style::square}) | focusRing(),
                      View(BackButton{NavigationButton::Appearance::text("Back"), [] {}}) | previewHover(),
                      View(BackButton{NavigationButton::Appearance::text("Back"), [] {}}) | focusRing()}) |
                     padding(EdgeInsets{4, 4, 4, 4}))});
}

}  // namespace control_pages

// Each entry is an identifier, a title and the function that builds the page. The functions are
// stored, not called, so a page is built when it is asked for, and anew each time.
std::vector<GalleryPage> controlPages() {
    // The first string ends up in the picture's file name, as in hover-focus-light.png, so it has
    // to be unique among all the pages and fit for a file name.
    return {{"buttons", "Button styles", control_pages::buttonStylesPage},
            {"toolbar", "Highlight and toolbar buttons", control_pages::highlightAndToolbarPage},
            {"navigation", "Navigation bar and buttons", control_pages::navigationPage},
            {"controls", "Checkbox and action rows", control_pages::controlsPage},
            {"hover-focus", "Hovered and focused controls", control_pages::hoverAndFocusPage}};
}

}  // namespace nvk::gallery

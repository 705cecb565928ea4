#include "nvk/SearchBar.h"

#include "nvk/AssetTokens.h"
#include "nvk/ColorUtilities.h"
#include "nvk/Localized.h"
#include "nvk/NorvIKFontView.h"
#include "nvk/ViewExtensions.h"
#include "nvk/ui/AccessibilityActions.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/Image.h"
#include "nvk/ui/Keyboard.h"
#include "nvk/ui/Label.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"

namespace nvk {

// The view layer's names this file uses (declarations, not a directive:
// a directive would reach the other files of a unity batch).
using ui::Alignment;
using ui::Button;
using ui::EdgeInsets;
using ui::FlexibleFrame;
using ui::HStack;
using ui::IconOnlyLabelStyle;
using ui::If;
using ui::Image;
using ui::Label;
using ui::PlainButtonStyle;
using ui::RoundedCornerStyle;
using ui::RoundedRectangle;
using ui::Text;
using ui::VerticalAlignment;
using ui::View;
using ui::accessibilityHidden;
using ui::allowsHitTesting;
using ui::background;
using ui::buttonStyle;
using ui::foregroundStyle;
using ui::frame;
using ui::hidden;
using ui::kInfinity;
using ui::labelStyle;
using ui::opacity;
using ui::overlay;
using ui::padding;

namespace {

std::optional<NSColor> nsColorOf(const std::optional<ui::Color>& color) {
    if (!color) return std::nullopt;
    return nvk::nsColor(*color);
}

// Reserves one line of the search font, full width, and lays the field over it.
View searchTextField(const SearchBar& bar) {
    MacSingleLineTextView field{bar.query,
                                false,
                                SearchBar::searchNSFont(),
                                nsColorOf(bar.insertionPointColor),
                                nsColorOf(bar.selectedTextBackgroundColor),
                                bar.focusPublisher,
                                std::nullopt,
                                bar.insertNewLine,
                                {},
                                {},
                                bar.moveUp,
                                bar.moveDown,
                                bar.resignFirstResponder};
    return Text(" ") | nvk::font(SearchBar::searchFont()) | frame(FlexibleFrame{.maxWidth = kInfinity}) |
           padding(EdgeInsets{2, 0, 2, 0}) | hidden() | overlay(View(field));
}

}  // namespace

View SearchBarBackgroundPart::body() const {
    const ui::Color foreground = Assets::Color::OneOff::appForeground();
    return RoundedRectangle(8, RoundedCornerStyle::continuous).fill(foreground.opacity(0.02)) |
           overlay(RoundedRectangle(8, RoundedCornerStyle::continuous).inset(0.5).stroke(foreground.opacity(0.03), 1));
}

const NorvIKFont& SearchBar::searchFont() {
    static const NorvIKFont font =
        NorvIKFont::size(13, nvk::Font::Weight::regular(), NorvIKFont::SizeDesign::fontDesign(nvk::Font::Design::standard));
    return font;
}

const NSFont& SearchBar::searchNSFont() {
    static const NSAppearance appearance = NSAppearance::currentDrawingAppearance();
    static const NSFont font = searchFont().nsFont(&appearance);
    return font;
}

View SearchBar::body() const {
    const bool empty = query.get().empty();
    const ui::Color faint = Assets::Color::OneOff::appForeground();
    View placeholderOverlay = If(empty, Text(placeholder) | nvk::font(NorvIKFont::body()) |
                                            foregroundStyle(faint.opacity(0.3)) | allowsHitTesting(false),
                                 View());
    auto clear = [q = query] { q.set(""); };
    View clearButton = Button(Label(Text(Localized::Button::clear()), Image("xmark.circle.fill")), clear) |
                       labelStyle(IconOnlyLabelStyle{}) | buttonStyle(PlainButtonStyle{}) |
                       foregroundStyle(faint.opacity(0.4));
    View box = HStack({.alignment = VerticalAlignment::center, .spacing = 6},
                      {Assets::Image::NorvIK::Symbols::search() | accessibilityHidden(true) |
                           foregroundStyle(faint.opacity(0.4)),
                       searchTextField(*this) | overlay(placeholderOverlay, Alignment::leading) |
                           ui::accessibilityAddTraits(ui::AccessibilityTraits::searchField()),
                       // Out of the Tab order, as a desktop search field's
                       // clear icon: Tab leaves the field for the next control.
                       clearButton | applyIf(empty, [](View v) { return std::move(v) | hidden(); }) |
                           accessibilityHidden(true) | ui::focusable(false)}) |
               nvk::font(searchFont()) | padding(EdgeInsets{6, 0, 6, 0}) | padding(EdgeInsets{0, 8, 0, 8}) |
               ui::background(background) | ui::textFieldBox();
    // One element for the box, read as a search field; the hidden clear
    // button is offered as its named action while there is a query. The
    // action list is always there (empty or not), so the field keeps its
    // identity, and its focus, when typing starts.
    std::vector<ui::AccessibilityCustomAction> actions;
    if (!empty) actions.push_back({Localized::Button::clear(), clear});
    // Named by its placeholder whether or not that shows, as a field is.
    box = std::move(box) | ui::accessibilityElement(ui::AccessibilityChildBehavior::combine) |
          ui::accessibilityLabel(placeholder) | ui::accessibilityActions(std::move(actions));
    if (!cancel) return HStack({.alignment = VerticalAlignment::center, .spacing = 16}, {box});
    return HStack({.alignment = VerticalAlignment::center, .spacing = 16},
                  {box, Button(Text(Localized::Button::cancel()), cancel) | buttonStyle(PlainButtonStyle{})});
}

}  // namespace nvk

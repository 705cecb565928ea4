/*
 * Builds a navigation-placement toolbar item: a menu button with an optional badge drawn over its
 * top-trailing corner. The badge value is first reduced to an optional string, and that string
 * alone decides whether content draws nothing extra, a dot or a capsule. apply then attaches the
 * finished button to a view under a fixed identifier.
 */
#include "nvk/SideMenuToolbarItem.h"

#include "nvk/AssetTokens.h"
#include "nvk/CustomLocalizedStringKey.h"
#include "nvk/LabelConveniences.h"
#include "nvk/Localized.h"
#include "nvk/NorvIKFontView.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/Toolbar.h"

namespace nvk {

// Numbers below 10 print as they are and larger ones collapse to a localized "9+", so 9 gives "9"
// and 10 gives "9+". A dot returns a single space, not nullopt, because nullopt means no badge at
// all.
std::optional<std::string> SideMenuToolbarItem::Badge::text() const {
    using namespace ui;
    if (auto* n = std::get_if<Number>(&value)) {
        if (n->n < 10) return std::to_string(n->n);
        return CustomLocalizedStringKey("9+").localizedString();
    }
    if (auto* l = std::get_if<Label>(&value)) return l->text;
    if (std::holds_alternative<Dot>(value)) return std::string(" ");
    return std::nullopt;
}

bool SideMenuToolbarItem::Badge::isCompact() const {
    using namespace ui;
    if (auto* n = std::get_if<Number>(&value)) return n->n < 10;
    return std::holds_alternative<Dot>(value);
}

ui::View SideMenuToolbarItem::content() const {
    using namespace ui;
    View button = buttonWithTitleAndImage(Localized::Navigation::menu(), Assets::Image::NorvIK::Symbols::menu(),
                                          std::nullopt, action) |
                  nvk::font(NorvIKFont::subheadline()) | tint(Assets::Color::QuorREL::Icon::primary());
    // An empty label is still a badge: text returns an empty string, which passes this check and
    // is drawn as a dot.
    auto text = badge.text();
    if (!text) return button;
    // The view layer has no toolbar badge: a small red capsule at the
    // top-trailing corner (a dot when the text is blank).
    const bool blank = *text == " " || text->empty();
    View mark = blank ? View(Circle{}.fill(ui::Color::red) | frame(8, 8))
                      : Text(*text) | ui::font(ui::Font::system(9, FontWeight::semibold)) | foregroundStyle(ui::Color::white) |
                            padding(EdgeInsets{1, 4, 1, 4}) | background(Capsule{}.fill(ui::Color::red)) | fixedSize();
    return std::move(button) | overlay(std::move(mark) | offset(4, -4) | accessibilityValue(*text), Alignment::topTrailing);
}

ui::View SideMenuToolbarItem::apply(ui::View view) const {
    using namespace ui;
    return std::move(view) | toolbarItem(kIdentifier, ToolbarItemPlacement::navigation, content());
}

}  // namespace nvk

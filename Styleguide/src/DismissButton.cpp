/*
 * Provides a close button, ways to place it in a toolbar or over other content, and a small label
 * with added and removed counts. The button delegates its look to NavigationButton and runs either
 * the caller's action or the dismiss action found through the view context. The toolbar and
 * overlay helpers both wrap that same button. The diff colours are separate constants, two of
 * which colour the label.
 */
#include "nvk/DismissButton.h"

#include "nvk/ActionReferences.h"
#include "nvk/AssetTokens.h"
#include "nvk/Localized.h"
#include "nvk/NorvIKFontView.h"
#include "nvk/ui/Image.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"

namespace nvk {

ui::View DismissButton::body(ui::ViewContext& ctx) const {
    using namespace ui;
    // The appearance variant also chooses the symbol: the toolbar form gets the design system's
    // close symbol, the others a filled circle.
    const bool toolbar = std::holds_alternative<NavigationButton::Appearance::ToolbarIcon>(appearance.value);
    std::function<void()> action = customDismissAction;
    if (!action) {
        // The reference is obtained while the body is built, when the context is at hand, but is
        // followed only when the button is pressed.
        auto reference = dismissActionReference(ctx);
        action = [reference] { (*reference)(); };
    }
    const std::string close = Localized::Navigation::close();
    return View(NavigationButton{appearance, close, close,
                                 toolbar ? Assets::Image::NorvIK::Symbols::closeLg() : Image("xmark.circle.fill"),
                                 std::move(action)});
}

ui::View dismissToolbarItem(ui::View content, ui::ToolbarItemPlacement placement, std::function<void()> customDismissAction,
                        NavigationButton::Appearance appearance) {
    using namespace ui;
    return std::move(content) |
           toolbarItem("dismiss", placement, View(DismissButton{std::move(appearance), std::move(customDismissAction)}));
}

// The insets pad the button inside the overlay, moving it in from the top edge without changing
// the content's own layout.
ui::View dismissButtonOverlay(ui::View content, ui::HorizontalAlignment alignment, std::function<void()> customDismissAction,
                          NavigationButton::Appearance appearance, const NorvIKFont& font, ui::EdgeInsets insets) {
    using namespace ui;
    return std::move(content) |
           overlay(View(DismissButton{std::move(appearance), std::move(customDismissAction)}) | nvk::font(font) |
                       padding(insets),
                   Alignment{alignment, VerticalAlignment::top});
}

namespace NVKDiff {
// Like the colours below, built on first use and kept for the life of the program, so the returned
// reference stays valid.
const ui::Color& insertion() {
    static const ui::Color c = ui::Color::rgb(38 / 255.0, 138 / 255.0, 31 / 255.0);
    return c;
}
const ui::Color& insertionAlternate() {
    static const ui::Color c = ui::Color::rgb(40 / 255.0, 205 / 255.0, 65 / 255.0);
    return c;
}
const ui::Color& deletion() {
    static const ui::Color c = ui::Color::rgb(215 / 255.0, 58 / 255.0, 73 / 255.0);
    return c;
}
const ui::Color& deletionAlternate() {
    static const ui::Color c = ui::Color::rgb(215 / 255.0, 58 / 255.0, 73 / 255.0);
    return c;
}
}  // namespace NVKDiff

ui::View DiffSummaryLabel::body() const {
    using namespace ui;
    // The font change sits on the stack, so both counts get it. It replaces only the design: an
    // inherited size and weight survive, and body is the base when no font is set.
    return HStack({.alignment = VerticalAlignment::center, .spacing = 4},
                  {Text("+" + std::to_string(insertionCount)) | foregroundStyle(NVKDiff::insertion()),
                   Text("-" + std::to_string(deletionCount)) | foregroundStyle(NVKDiff::deletion())}) |
           transformEnvironment<FontKey>([](std::optional<ui::Font>& f) {
               ui::Font font = f.value_or(ui::Font::body());
               font.design = FontDesign::monospaced;
               f = font;
           });
}

}  // namespace nvk

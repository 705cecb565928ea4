/*
 * Builds two small navigation pieces: a back button, also offered as a toolbar item, and a capsule
 * badge. Both take their wording from the localized strings and their look from the asset tokens,
 * and the toolbar helper simply wraps the button view.
 */
#include "nvk/BackButton.h"

#include "nvk/AssetTokens.h"
#include "nvk/Localized.h"
#include "nvk/NorvIKFontView.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/RichText.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"

namespace nvk {

ui::View BackButton::body(ui::ViewContext&) const {
    using namespace ui;
    const std::string back = Localized::Navigation::back();
    return View(NavigationButton{appearance, back, back, Assets::Image::NorvIK::Symbols::chevronLeftMd(), action});
}

ui::View backToolbarItem(ui::View content, std::function<void()> action, NavigationButton::Appearance appearance,
                     ui::ToolbarItemPlacement placement) {
    using namespace ui;
    // The item identifier is fixed, so every toolbar item made here carries the same one.
    return std::move(content) | toolbarItem("back", placement, View(BackButton{std::move(appearance), std::move(action)}));
}

BadgeLabel BadgeLabel::new_() { return BadgeLabel{Localized::Badge::new_()}; }

ui::View BadgeLabel::body(ui::ViewContext&) const {
    using namespace ui;
    // Both paddings come before the background, so the capsule is drawn around the padded text.
    // Uppercasing is a display modifier; title itself keeps its case.
    return Text(RichText(title)) | textCase(TextCase::uppercase) | padding(EdgeInsets{0, horizontalPadding, 0, horizontalPadding}) |
           padding(EdgeInsets{verticalPadding, 0, verticalPadding, 0}) |
           background(Capsule(RoundedCornerStyle::continuous).fill(Assets::Color::OneOff::Theme::Background::blue())) |
           foregroundStyle(Assets::Color::QuorREL::Interactive::Label::Accent::default_()) |
           nvk::font(NorvIKFont::caption2().weight(nvk::Font::Weight::medium()));
}

}  // namespace nvk

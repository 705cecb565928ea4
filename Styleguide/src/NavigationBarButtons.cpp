/*
 * Turns leading and trailing button configurations into one icon-only button part, so both ends of
 * a bar share size, hit area and accessibility handling. The named leading configurations go
 * through one helper that sets colour, font and alignment, and the back variant then replaces the
 * first two. The minimum side comes from two environment values, and the empty part takes the same
 * figure as its width, so it can hold the place of a button.
 */
#include "nvk/NavigationBarButtons.h"

#include "nvk/AssetTokens.h"
#include "nvk/Localized.h"
#include "nvk/NorvIKFontView.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/ControlEnvironment.h"
#include "nvk/ui/Gesture.h"
#include "nvk/ui/Label.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"

namespace nvk {

// The ignored flag wins over the button shapes setting: (true, true) gives 0, (false, true) gives
// 24 and (false, false) gives 32.
double navigationBarButtonMinSize(bool ignored, bool showButtonShapes) {
    using namespace ui;
    if (ignored) return 0;
    return showButtonShapes ? 24 : 32;
}
// Serves callers that hold environment values and no view context. Both forwarding overloads must
// read the same two keys, or the size would depend on which one was called.
double navigationBarButtonMinSize(const ui::EnvironmentValues& env) {
    using namespace ui;
    return navigationBarButtonMinSize(env.get<NavigationBarButtonMinSizeIgnoredKey>(),
                                      env.get<AccessibilityShowButtonShapesKey>());
}
double navigationBarButtonMinSize(ui::ViewContext& ctx) {
    using namespace ui;
    return navigationBarButtonMinSize(ctx.environment<NavigationBarButtonMinSizeIgnoredKey>(),
                                      ctx.environment<AccessibilityShowButtonShapesKey>());
}

namespace {

NavigationBarLeadingButtonConfiguration leading(std::string title, ui::View icon, std::function<void()> action) {
    using namespace ui;
    // The title travels with the icon although only the icon is drawn, because
    // NavigationBarButtonPart needs it as the accessibility label.
    return {std::move(action), {std::move(title), std::move(icon)}, Assets::Color::OneOff::appForeground(),
            NorvIKFont::title3().weight(nvk::Font::Weight::semibold()), Alignment::center};
}

}  // namespace

NavigationBarLeadingButtonConfiguration NavigationBarLeadingButtonConfiguration::dismiss(std::function<void()> action) {
    using namespace ui;
    return leading(Localized::Navigation::dismiss(), Assets::Image::NorvIK::Symbols::closeLg(), std::move(action));
}
NavigationBarLeadingButtonConfiguration NavigationBarLeadingButtonConfiguration::info(std::function<void()> action) {
    using namespace ui;
    return leading(Localized::Label::info(), Assets::Image::NorvIK::Symbols::info(), std::move(action));
}
NavigationBarLeadingButtonConfiguration NavigationBarLeadingButtonConfiguration::menu(std::function<void()> action) {
    using namespace ui;
    return leading(Localized::Navigation::menu(), Assets::Image::NorvIK::Symbols::menu(), std::move(action));
}
NavigationBarLeadingButtonConfiguration NavigationBarLeadingButtonConfiguration::back(ui::Color foregroundColor,
                                                                                     NorvIKFont font,
                                                                                     std::function<void()> action) {
    using namespace ui;
    auto c = leading(Localized::Navigation::back(), Assets::Image::NorvIK::Symbols::chevronLeftMd(), std::move(action));
    // Colour and font are replaced after the helper has run; the centre alignment it set stays.
    c.foregroundColor = foregroundColor;
    c.font = std::move(font);
    return c;
}

NavigationBarButtonPart NavigationBarButtonPart::from(const NavigationBarLeadingButtonConfiguration& c) {
    using namespace ui;
    return {c.action, c.label, c.foregroundColor, c.font, c.alignment};
}
NavigationBarButtonPart NavigationBarButtonPart::from(const NavigationBarTrailingButtonConfiguration& c) {
    using namespace ui;
    // The label is obtained by a call here, and the alignment is fixed to centre instead of being
    // read from the configuration.
    return {c.action, c.label(), c.foregroundColor, c.font, Alignment::center};
}

ui::View NavigationBarButtonPart::body(ui::ViewContext& ctx) const {
    using namespace ui;
    const double side = navigationBarButtonMinSize(ctx);
    // The frame comes before the content shape, so the whole minimum square takes clicks and not
    // just the drawn parts of the icon. A side of 0 sets no lower bound and leaves the icon at its
    // own size.
    View shown = Label(Text(label.title), label.icon) |
                 frame(FlexibleFrame{.minWidth = side, .minHeight = side, .alignment = alignment}) | nvk::font(font) |
                 labelStyle(IconOnlyLabelStyle{}) | ui::foregroundStyle(foregroundStyle) | contentShape(Rectangle{});
    // The icon-only style hides the text, so the title is given again as the label that a screen
    // reader speaks.
    return Button(std::move(shown), action) | accessibilityLabel(label.title);
}

ui::View NavigationBarEmptyButtonPart::body(ui::ViewContext& ctx) const {
    using namespace ui;
    // An empty view framed to the width: it takes no height of its own.
    return View() | frame(FrameSize{.width = navigationBarButtonMinSize(ctx)});
}

}  // namespace nvk

#pragma once
// The navigation bar's icon buttons: a label shown as its icon only (the
// title stays its accessibility label) inside a square hit area of at least
// `navigationBarButtonMinSize`: 32 points, 24 with button shapes shown, 0
// when switched off. Configurations describe leading and trailing buttons;
// the ready-made leading ones are dismiss, info, menu and back.

#include <functional>
#include <string>

#include "nvk/NorvIKFont.h"
#include "nvk/ui/Alignment.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/Environment.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/View.h"

namespace nvk {

struct NavigationBarButtonMinSizeIgnoredKey {
    using Value = bool;
    static Value defaultValue() { return false; }
};
inline auto navigationBarButtonMinSizeIgnored(bool ignored) {
    return ui::environment<NavigationBarButtonMinSizeIgnoredKey>(ignored);
}
// The minimum side for the two settings.
double navigationBarButtonMinSize(bool ignored, bool showButtonShapes);
double navigationBarButtonMinSize(const ui::EnvironmentValues& env);
double navigationBarButtonMinSize(ui::ViewContext& ctx);

// A title (never drawn) and an icon.
struct NavigationBarButtonLabel {
    std::string title;
    ui::View icon;
};

struct NavigationBarLeadingButtonConfiguration {
    std::function<void()> action;
    NavigationBarButtonLabel label;
    ui::Color foregroundColor;
    NorvIKFont font;
    ui::Alignment alignment;

    static NavigationBarLeadingButtonConfiguration dismiss(std::function<void()> action);
    static NavigationBarLeadingButtonConfiguration info(std::function<void()> action);
    static NavigationBarLeadingButtonConfiguration menu(std::function<void()> action);
    static NavigationBarLeadingButtonConfiguration back(ui::Color foregroundColor, NorvIKFont font,
                                                       std::function<void()> action);
};

struct NavigationBarTrailingButtonConfiguration {
    std::string title;  // verbatim
    ui::View icon;
    ui::Color foregroundColor;
    NorvIKFont font;
    std::function<void()> action;
    NavigationBarButtonLabel label() const { return {title, icon}; }
};

struct NavigationBarButtonPart {
    std::function<void()> action;
    NavigationBarButtonLabel label;
    ui::Color foregroundStyle;
    NorvIKFont font;
    ui::Alignment alignment;

    static NavigationBarButtonPart from(const NavigationBarLeadingButtonConfiguration& c);
    // Always centred.
    static NavigationBarButtonPart from(const NavigationBarTrailingButtonConfiguration& c);
    ui::View body(ui::ViewContext& ctx) const;
};

// Exactly as wide as one button; shows nothing.
struct NavigationBarEmptyButtonPart {
    ui::View body(ui::ViewContext& ctx) const;
};

}  // namespace nvk

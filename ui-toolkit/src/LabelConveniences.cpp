/*
 * Wraps the toolkit's controls in functions that take a title and an image view and join them with
 * labelWithTitleAndImage. The manual-change toggles also route their binding through
 * manualChangeBinding, which reports a new value before storing it. TrailingIconLabelStyle lays
 * out the two parts of a label with the icon last.
 */
#include "nvk/LabelConveniences.h"

#include <cassert>

#include "nvk/MainExecutor.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/LabeledContent.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/Toggle.h"

namespace nvk {

using ui::View;
using ui::Text;
using ui::HStack;
using ui::Spacer;
using ui::Label;
using ui::LabelStyleConfiguration;
using ui::ViewContext;
using ui::Binding;
using ui::ButtonRole;
using ui::MenuItem;
using ui::Menu;
using ui::LabeledContent;
using ui::Toggle;
using ui::Button;
using ui::foregroundStyle;

View TrailingIconLabelStyle::makeBody(ViewContext&, const LabelStyleConfiguration& c) const {
    // The stack adds no spacing of its own, so the gap comes from the Spacer alone.
    return HStack({.alignment = alignment_, .spacing = 0},
                  {c.title | foregroundStyle(ui::Color::primary), Spacer(spacing_), c.icon | foregroundStyle(ui::Color::secondary)});
}

View labelWithTitleAndImage(std::string title, View image) { return Label(Text(std::move(title)), std::move(image)); }

View buttonWithTitleAndImage(std::string title, View image, std::optional<ButtonRole> role, std::function<void()> action) {
    // Button takes the action before the role, the reverse of this function's parameters.
    return Button(labelWithTitleAndImage(std::move(title), std::move(image)), std::move(action), role);
}

View labeledContentWithTitleImageAndValue(std::string title, View image, std::string value) {
    return LabeledContent(labelWithTitleAndImage(std::move(title), std::move(image)), Text(std::move(value)));
}

View labeledContentWithTitleSystemImageAndValue(std::string title, std::string systemImage, std::string value) {
    // The image is given by name here, so Label is built from the two strings directly.
    return LabeledContent(Label(std::move(title), std::move(systemImage)), Text(std::move(value)));
}

View menuWithTitleAndImage(std::string title, View image, std::vector<MenuItem> items) {
    return Menu(labelWithTitleAndImage(std::move(title), std::move(image)), std::move(items));
}

View toggleWithTitleAndImage(std::string title, View image, Binding<bool> isOn) {
    return Toggle(labelWithTitleAndImage(std::move(title), std::move(image)), std::move(isOn));
}

View navigationLinkWithTitleAndImage(std::string title, View image, std::optional<ui::NavigationValue> value) {
    View label = labelWithTitleAndImage(std::move(title), std::move(image));
    // Without a value there is nowhere to go, so the label appears in a disabled button whose
    // action does nothing.
    if (!value) return Button(std::move(label), [] {}) | ui::disabled(true);
    return ui::NavigationLink(std::move(label), std::move(*value));
}

// A write through the returned binding calls onChange first and stores afterwards. Switching from
// true to false runs onChange(false) before this binding writes isOn, then sets false. Writes made
// directly to the original isOn do not reach onChange.
Binding<bool> manualChangeBinding(Binding<bool> isOn, std::function<void(bool)> onChange) {
    return Binding<bool>([isOn] { return isOn.get(); },
                         [isOn, onChange = std::move(onChange)](bool value) {
                             // Writes belong on the main thread; the assert checks this only where
                             // NDEBUG is not defined.
                             assert(MainExecutor::isMainThread());
                             if (onChange) onChange(value);
                             // Set unconditionally: returning from onChange cannot refuse the
                             // change, and a value it writes to isOn itself is overwritten here.
                             isOn.set(value);
                         });
}

View toggleWithManualChange(std::string title, Binding<bool> isOn, std::function<void(bool)> onChange) {
    return Toggle(Text(std::move(title)), manualChangeBinding(std::move(isOn), std::move(onChange)));
}

View toggleWithManualChange(Binding<bool> isOn, std::function<void(bool)> onChange, View label) {
    return Toggle(std::move(label), manualChangeBinding(std::move(isOn), std::move(onChange)));
}

View toggleWithManualChange(std::string title, View image, Binding<bool> isOn, std::function<void(bool)> onChange) {
    return Toggle(labelWithTitleAndImage(std::move(title), std::move(image)),
                  manualChangeBinding(std::move(isOn), std::move(onChange)));
}

}  // namespace nvk

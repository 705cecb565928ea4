#pragma once
// Controls labelled with a title and an image, built one way everywhere:
// the title is shown verbatim (never a localization key) and the image is
// the label's icon. Also a label style with the icon at the trailing end,
// and toggles that report only the changes the user makes.

#include <functional>
#include <optional>
#include <string>

#include "nvk/ui/Alignment.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Label.h"
#include "nvk/ui/Menu.h"
#include "nvk/ui/Navigation.h"
#include "nvk/ui/State.h"
#include "nvk/ui/View.h"

namespace nvk {

// Title (primary colour), a spacer of at least `spacing`, icon (secondary
// colour): the icon sits at the trailing end of the width offered.
class TrailingIconLabelStyle final : public ui::LabelStyle {
public:
    TrailingIconLabelStyle(ui::VerticalAlignment alignment = ui::VerticalAlignment::center, double spacing = 8)
        : alignment_(alignment), spacing_(spacing) {}
    ui::View makeBody(ui::ViewContext& ctx, const ui::LabelStyleConfiguration& configuration) const override;
    ui::VerticalAlignment alignment() const { return alignment_; }
    double spacing() const { return spacing_; }

private:
    ui::VerticalAlignment alignment_;
    double spacing_;
};

ui::View labelWithTitleAndImage(std::string title, ui::View image);

ui::View buttonWithTitleAndImage(std::string title, ui::View image, std::optional<ui::ButtonRole> role,
                                 std::function<void()> action);
ui::View labeledContentWithTitleImageAndValue(std::string title, ui::View image, std::string value);
ui::View labeledContentWithTitleSystemImageAndValue(std::string title, std::string systemImage, std::string value);
// The value shown through `format` (a format style's rendering).
template <class T, class Format>
ui::View labeledContentWithTitleImageValueAndFormat(std::string title, ui::View image, const T& value, Format format) {
    return labeledContentWithTitleImageAndValue(std::move(title), std::move(image), format(value));
}
ui::View menuWithTitleAndImage(std::string title, ui::View image, std::vector<ui::MenuItem> items);
ui::View toggleWithTitleAndImage(std::string title, ui::View image, ui::Binding<bool> isOn);
// A link presenting `value` on the enclosing navigation stack; without a
// value the link is disabled, as the platform's is.
ui::View navigationLinkWithTitleAndImage(std::string title, ui::View image,
                                         std::optional<ui::NavigationValue> value);

// The binding a manual-change toggle hands its control: reading gives the
// caller's value; writing (which only the user's flip does) first calls
// `onChange` with the new value, then stores it. Main thread only.
ui::Binding<bool> manualChangeBinding(ui::Binding<bool> isOn, std::function<void(bool)> onChange);

ui::View toggleWithManualChange(std::string title, ui::Binding<bool> isOn, std::function<void(bool)> onChange);
ui::View toggleWithManualChange(ui::Binding<bool> isOn, std::function<void(bool)> onChange, ui::View label);
ui::View toggleWithManualChange(std::string title, ui::View image, ui::Binding<bool> isOn,
                                std::function<void(bool)> onChange);

}  // namespace nvk

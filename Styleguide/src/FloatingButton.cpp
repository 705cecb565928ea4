#include "nvk/FloatingButton.h"

#include "nvk/FloatingButtonStyle.h"
#include "nvk/MacToolbarButtonStyle.h"
#include "nvk/ToolTip.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/ControlEnvironment.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Image.h"
#include "nvk/ui/Label.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/Animatable.h"
#include "nvk/ui/GeometryReader.h"

namespace nvk {

ui::View FloatingButton::body(ui::ViewContext&) const {
    using namespace ui;
    View content;
    if (icon) {
        content = Label(Text(label), icon->image | resizable() | aspectRatio() | frame(FrameSize{.width = imageSize()})) |
                  labelStyle(FloatingButtonLabelStyle(labelLineLimit));
    } else {
        content = Text(label) | lineLimit(labelLineLimit);
    }
    content = std::move(content) |
              frame(FlexibleFrame{.maxWidth = fullWidthEnabled ? std::optional<double>(kInfinity) : std::nullopt});
    // The platform has no large-content viewer; the accessibility label
    // carries the title.
    return Button(std::move(content), action) | buttonStyle(FloatingButtonStyle(true, FloatingButtonStyle::SizingMode::standard)) |
           buttonBorderShape(ButtonBorderShape::capsule) | controlSize(ControlSize::extraLarge) |
           accessibilityLabel(label);
}

namespace {

class MacToolbarButtonLabelStyle final : public ui::LabelStyle {
public:
    ui::View makeBody(ui::ViewContext&, const ui::LabelStyleConfiguration& configuration) const override {
        using namespace ui;
        return macToolbarButtonLabelContent(configuration.icon);
    }
};

}  // namespace

ui::View MacToolbarButton::body(ui::ViewContext&) const {
    using namespace ui;
    // Only the icon is drawn: the title is the tooltip shown on hover, and
    // a reader hears it as the name and, like any help text, as the hint.
    return Button(Label(Text(label), icon) | labelStyle(MacToolbarButtonLabelStyle{}), action) | accessibilityLabel(label) |
           accessibilityHint(label) | toolTip(label) | padding(EdgeInsets{0, 4, 0, 4});
}

}  // namespace nvk

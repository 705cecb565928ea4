#pragma once
// How a window's title shows in the centre of a toolbar or navigation bar:
// medium title-3, one line, the foreground at 0.95. Offered as a label
// style (title, then a small tertiary icon, 2 points apart), as a toolbar
// item in the principal slot and as a view operation; plus the padding
// around a clickable centre label (5 vertical inside, 10 horizontal outside).

#include <string>

#include "nvk/ui/Alignment.h"
#include "nvk/ui/Label.h"
#include "nvk/ui/View.h"

namespace nvk {

ui::View navigationBarTitleStyle(ui::View content);
inline auto navigationBarTitleStyle() {
    return ui::decorator([](ui::View c) { return navigationBarTitleStyle(std::move(c)); });
}
ui::View navigationBarCenterLabelPadding(ui::View content);
inline auto navigationBarCenterLabelPadding() {
    return ui::decorator([](ui::View c) { return navigationBarCenterLabelPadding(std::move(c)); });
}

class NavigationBarCenterLabelStyle final : public ui::LabelStyle {
public:
    explicit NavigationBarCenterLabelStyle(ui::VerticalAlignment alignmentValue = ui::VerticalAlignment::center)
        : alignment(alignmentValue) {}
    ui::View makeBody(ui::ViewContext& ctx, const ui::LabelStyleConfiguration& configuration) const override;
    ui::VerticalAlignment alignment;
};

// Publishes the title (verbatim) as the principal toolbar item.
struct TitleToolbarItem {
    std::string title;
    ui::View apply(ui::View content) const;
};
inline auto titleToolbarItem(std::string title) {
    return ui::decorator([t = TitleToolbarItem{std::move(title)}](ui::View c) { return t.apply(std::move(c)); });
}

}  // namespace nvk

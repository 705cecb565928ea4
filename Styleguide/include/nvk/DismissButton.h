#pragma once
// The close button of presented screens: a NavigationButton labelled
// "Close" whose action is the caller's when given, else the environment's
// dismiss-action reference. Also the toolbar item, the overlay at the top
// of a view, and the diff summary label (insertions green, deletions red).

#include <functional>
#include <optional>

#include "nvk/NavigationButton.h"
#include "nvk/NorvIKFont.h"
#include "nvk/ui/Alignment.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/Geometry.h"
#include "nvk/ui/Toolbar.h"
#include "nvk/ui/View.h"

namespace nvk {

struct DismissButton {
    NavigationButton::Appearance appearance;
    std::function<void()> customDismissAction;  // empty: the environment's
    ui::View body(ui::ViewContext& ctx) const;
};

ui::View dismissToolbarItem(ui::View content, ui::ToolbarItemPlacement placement,
                            std::function<void()> customDismissAction, NavigationButton::Appearance appearance);
ui::View dismissButtonOverlay(ui::View content, ui::HorizontalAlignment alignment, std::function<void()> customDismissAction,
                              NavigationButton::Appearance appearance, const NorvIKFont& font, ui::EdgeInsets padding);

namespace NVKDiff {
const ui::Color& insertion();
const ui::Color& insertionAlternate();
const ui::Color& deletion();
const ui::Color& deletionAlternate();
}  // namespace NVKDiff

struct DiffSummaryLabel {
    long long deletionCount;
    long long insertionCount;
    ui::View body() const;
};

}  // namespace nvk

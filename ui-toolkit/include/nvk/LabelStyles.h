#pragma once
// Label styles that lay title and icon side by side with a chosen spacing
// and vertical alignment, a text view for AttributableText with an inline
// icon after it, and the list row with a trailing icon (a forward chevron
// by default).

#include <memory>
#include <optional>
#include <string>

#include "nvk/AttributableText.h"
#include "nvk/ui/Alignment.h"
#include "nvk/ui/Bitmap.h"
#include "nvk/ui/Label.h"
#include "nvk/ui/View.h"

namespace nvk {

enum class HorizontalEdge { leading, trailing };

// Title then icon for a leading title edge; icon then title for a trailing one.
struct CustomizableTitleAndIconLabelStyle final : ui::LabelStyle {
    double spacing = 8;
    ui::VerticalAlignment alignment = ui::VerticalAlignment::center;
    HorizontalEdge titleEdge = HorizontalEdge::leading;
    CustomizableTitleAndIconLabelStyle(double s, ui::VerticalAlignment a, HorizontalEdge e)
        : spacing(s), alignment(a), titleEdge(e) {}
    ui::View makeBody(ui::ViewContext& ctx, const ui::LabelStyleConfiguration& configuration) const override;
};

// Icon, then title.
struct CustomizableIconAndTitleLabelStyle final : ui::LabelStyle {
    double spacing = 8;
    ui::VerticalAlignment alignment = ui::VerticalAlignment::center;
    CustomizableIconAndTitleLabelStyle(double s, ui::VerticalAlignment a) : spacing(s), alignment(a) {}
    ui::View makeBody(ui::ViewContext& ctx, const ui::LabelStyleConfiguration& configuration) const override;
};

// The text (plain verbatim, or rich with its attributes) and, with an
// icon, one space and the icon inline: one text that wraps as a whole.
struct AttributableTextView {
    AttributableText text;
    std::shared_ptr<const ui::Bitmap> icon{};
    ui::View body() const;
};

// A label of the content (primary colour) and the trailing icon (secondary
// colour), 4 points apart at least and centred, whose whole rectangle,
// the gap included, takes clicks.
struct DisclosureListRow {
    ui::View content;
    ui::View trailingIcon;
    DisclosureListRow(ui::View c, ui::View icon) : content(std::move(c)), trailingIcon(std::move(icon)) {}
    // The title verbatim and a forward chevron.
    static DisclosureListRow initWithTitle(std::string title);
    ui::View body() const;
};

}  // namespace nvk

/*
 * Makes placeholder shapes shown while content loads: a plain rectangle, one bar standing for a
 * line of text, or a stack of such bars. The multiline form builds a single bar for each width, so
 * both share the same look, and all shapes get the same loading colours. Bars and stack follow the
 * text alignment of the environment, as the awaited text would.
 */
#include "nvk/Shimmer.h"

#include <limits>

#include "nvk/AssetTokens.h"
#include "nvk/LazyView.h"
#include "nvk/ProportionalLayout.h"
#include "nvk/View+Loading.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"

namespace nvk {

namespace {

// 18.75 ÷ 0.88: the bar's corners after the vertical scale to 88 %.
constexpr double kShimmerTextCornerRadius = 18.75 / 0.88;

auto placeholderLoading() {
    return loading(true, std::nullopt, Assets::Color::OneOff::loadingBackground(),
                   Assets::Color::OneOff::loadingForeground(), true, false);
}

ui::Alignment alignmentFor(ui::TextAlignment a) {
    switch (a) {
        case ui::TextAlignment::leading: return ui::Alignment::leading;
        case ui::TextAlignment::center: return ui::Alignment::center;
        case ui::TextAlignment::trailing: return ui::Alignment::trailing;
    }
    return ui::Alignment::leading;
}
ui::HorizontalAlignment horizontalAlignmentFor(ui::TextAlignment a) {
    switch (a) {
        case ui::TextAlignment::leading: return ui::HorizontalAlignment::leading;
        case ui::TextAlignment::center: return ui::HorizontalAlignment::center;
        case ui::TextAlignment::trailing: return ui::HorizontalAlignment::trailing;
    }
    return ui::HorizontalAlignment::leading;
}

struct ShimmerText {
    double proportionalWidth;
    ui::View body(ui::ViewContext& ctx) const {
        // Read from the environment, so the bar lies at the side where text in this place would
        // start.
        auto alignment = ctx.environment<ui::MultilineTextAlignmentKey>();
        // The single space gives the bar the height of one text line in the current font, and the
        // frame lets it stretch sideways.
        ui::View bar = ui::Text(" ") | ui::frame(ui::FlexibleFrame{.maxWidth = std::numeric_limits<double>::infinity()}) |
                       loadingShape(ui::RoundedRectangle(kShimmerTextCornerRadius, ui::RoundedCornerStyle::continuous)) |
                       placeholderLoading();
        // The scale changes the drawing but not the layout: a bar 20 high is drawn 17.6 high,
        // standing on its bottom edge, and the 2.4 left on top separates it from the line above.
        return ProportionalLayout::makeView(std::move(bar), proportionalWidth, ui::Axis::horizontal,
                                            alignmentFor(alignment)) |
               ui::scaleEffect(1, 0.88, ui::UnitPoint::bottom());
    }
    bool operator==(const ShimmerText&) const = default;
};

struct ShimmerMultilineText {
    std::vector<double> proportionalLineWidths;
    std::optional<double> spacing;
    ui::View body(ui::ViewContext& ctx) const {
        auto alignment = ctx.environment<ui::MultilineTextAlignmentKey>();
        using Rows = ForEachWithIndex<std::vector<double>, UnorderedPairID>;
        ui::View rows(Rows{proportionalLineWidths,
                           [](std::size_t, const double& width) { return ui::View(ShimmerText{width}); },
                           &Rows::Record::makeID});
        // With no spacing given, the stack uses its default; an empty list of widths gives no
        // bars.
        return ui::VStack({horizontalAlignmentFor(alignment), spacing}, {std::move(rows)});
    }
    bool operator==(const ShimmerMultilineText&) const = default;
};

}  // namespace

// A clear colour has no size of its own and fills what it is offered, so the caller's frame sets
// the size.
ui::View Shimmer::rectangle() {
    return ui::View(ui::Color::clear) | loadingShape(ui::Rectangle{}) | placeholderLoading();
}

ui::View Shimmer::text(double proportionalWidth) { return ui::View(ShimmerText{proportionalWidth}); }

ui::View Shimmer::multilineText(std::vector<double> proportionalLineWidths, std::optional<double> spacing) {
    return ui::View(ShimmerMultilineText{std::move(proportionalLineWidths), spacing});
}

}  // namespace nvk

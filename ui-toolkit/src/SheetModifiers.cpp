/*
 * Makes a sheet as tall as its content. The content's height is measured into view state, and the
 * body built from that state turns it into the sheet's detent. This happens only in the framework
 * presentation context; elsewhere the content passes through unchanged.
 */
#include "nvk/SheetModifiers.h"

#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/State.h"

namespace nvk {

// Until a height is known the sheet is large. Afterwards 300 measured plus 34 additional gives
// 334, and a missing addition counts as 0.
ui::PresentationDetent selfSizingSheetDetent(std::optional<double> contentHeight, std::optional<double> additionalContentHeight) {
    if (!contentHeight) return ui::PresentationDetent::large();
    return ui::PresentationDetent::height(*contentHeight + additionalContentHeight.value_or(0));
}

ui::View SelfSizingSheetModifier::body(ui::ViewContext& ctx, ui::View content) const {
    auto contentHeight = ctx.state(std::optional<double>());
    switch (ctx.environment<SelfSizingSheetPresentationContextKey>()) {
        case SelfSizingSheetPresentationContext::framework:
            // The content takes its ideal height whatever the sheet offers. Otherwise the measured
            // height would follow the detent that is derived from it.
            return std::move(content) | ui::fixedSize(false, true) |
               ui::onGeometryChange([](const ui::GeometryProxy& p) { return std::optional(p.size.height); },
                                    [contentHeight](const std::optional<double>& h) { contentHeight.set(h); }) |
               ui::presentationCornerRadius(ui::platformVersionAtLeast(26) ? std::nullopt : std::optional(28.0)) |
               ui::presentationDetents({selfSizingSheetDetent(*contentHeight, additionalContentHeight)});
    }
    return content;
}

ui::View selfSizingSheet(ui::View content, std::optional<double> additionalContentHeight) {
    return std::move(content) | SelfSizingSheetModifier{additionalContentHeight};
}

}  // namespace nvk

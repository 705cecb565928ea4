#pragma once
// The look chosen for sheets (background, corner radius, default detents,
// before and after the glass design of 26.0), self-sizing sheet content,
// and view erasure.

#include <optional>

#include "nvk/ui/Modifiers.h"
#include "nvk/ui/PlatformVersion.h"
#include "nvk/ui/Presentation.h"

namespace nvk {

struct NVKSheetConstants {
    static constexpr double cornerRadius = 28;
};

// The sheet's background, behind the whole presentation.
inline auto backgroundIgnoringSafeArea(ui::Color style) {
    return ui::transformed([style](ui::View v) { return std::move(v) | ui::presentationBackground(style); });
}
// From 26.0 the system's sheet background and radius are left alone.
inline auto sheetBackgroundBeforeGlass(ui::Color color) {
    return ui::decorator([color](ui::View v) {
        if (ui::platformVersionAtLeast(26)) return v;
        return std::move(v) | backgroundIgnoringSafeArea(color);
    });
}
inline auto sheetCornerRadiusBeforeGlass() {
    return ui::decorator([](ui::View v) {
        return std::move(v) | ui::presentationCornerRadius(ui::platformVersionAtLeast(26)
                                                               ? std::nullopt
                                                               : std::optional(NVKSheetConstants::cornerRadius));
    });
}
// 0.48 of the available height, and large.
inline auto defaultSheetDetents() {
    return ui::presentationDetents({ui::PresentationDetent::fraction(0.48), ui::PresentationDetent::large()});
}

// The only detent a self-sizing sheet offers: large until the content was
// measured, then its measured height plus the additional height.
ui::PresentationDetent selfSizingSheetDetent(std::optional<double> contentHeight, std::optional<double> additionalContentHeight);
// Who presents a self-sizing sheet: the layer's own sheet presentation
// (the only one).
enum class SelfSizingSheetPresentationContext { framework };
struct SelfSizingSheetPresentationContextKey {
    using Value = SelfSizingSheetPresentationContext;
    static Value defaultValue() { return SelfSizingSheetPresentationContext::framework; }
};

// Sheet content that measures its ideal height and rests the sheet there
// (radius 28 before 26.0, the system's from 26.0).
struct SelfSizingSheetModifier {
    std::optional<double> additionalContentHeight;
    ui::View body(ui::ViewContext& ctx, ui::View content) const;
};
ui::View selfSizingSheet(ui::View content, std::optional<double> additionalContentHeight);
inline auto selfSizingSheet(std::optional<double> additionalContentHeight = std::nullopt) {
    return ui::decorator([additionalContentHeight](ui::View c) { return selfSizingSheet(std::move(c), additionalContentHeight); });
}

// The view as the type-erased view (the layer's views already are one).
inline auto eraseToAnyView() {
    return ui::decorator([](ui::View v) { return ui::AnyView(std::move(v)); });
}

}  // namespace nvk

/*
 * Overrides a view's colour scheme with that of the key window's content, found by matching its
 * effective appearance against dark and light Aqua. The modifier stores the scheme read when it
 * was made and falls back to light when there is none. The observer's report serves only as a
 * signal to read the key window again.
 */
#include "nvk/MatchSystemColorScheme.h"

#include "nvk/MainExecutor.h"
#include "nvk/TraitCollectionReader.h"
#include "nvk/WindowUtilities.h"
#include "nvk/ui/EnvironmentKeys.h"

namespace nvk {

namespace {
std::optional<ui::ColorScheme> keyWindowColorScheme() {
    auto window = firstKeyWindow();
    return window ? contentColorScheme(*window) : std::nullopt;
}
}  // namespace

bool isDark(const NSAppearance& appearance) {
    const auto match = appearance.bestMatchFromAppearancesWithNames({NSAppearance::darkAqua().name, NSAppearance::aqua().name});
    return match == NSAppearance::darkAqua().name;
}

std::optional<ui::ColorScheme> contentColorScheme(const NSWindow& window) {
    const auto& content = window.contentView();
    if (!content) return std::nullopt;
    return isDark(content->effectiveAppearance()) ? ui::ColorScheme::dark : ui::ColorScheme::light;
}

MatchSystemColorSchemeModifier matchSystemColorScheme() { return {keyWindowColorScheme()}; }

ui::View MatchSystemColorSchemeModifier::body(ui::ViewContext& ctx, ui::View content) const {
    auto stored = ctx.state<std::optional<ui::ColorScheme>>(colorScheme);
    const ui::ColorScheme inUse = stored.get().value_or(ui::ColorScheme::light);
    return std::move(content) | ui::colorScheme(inUse) |
           onTraitCollectionChange({PlatformAgnosticUITrait::userInterfaceStyle}, [stored](const NSAppearance&) {
               auto current = keyWindowColorScheme();
               // No scheme and light compare as different although both show light, so a first
               // reading of light is still stored.
               if (current == stored.get()) return;
               MainExecutor::shared().enqueue([stored, current] { stored.set(current); });
           });
}

}  // namespace nvk

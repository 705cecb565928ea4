/*
 * Wraps the platform's navigation stack so that its title and back button can appear in the
 * stack's own bar, in the toolbar, or as the platform draws them, depending on the mode. The mode
 * goes down through the environment; titles and the request for a custom back button come back up
 * as preferences. The body stores those in state, which makes it run again with the new values.
 */
#include "nvk/AdaptiveNavigationStack.h"

#include "nvk/AppearanceModifiers.h"
#include "nvk/AssetTokens.h"
#include "nvk/FixedBar.h"
#include "nvk/NavigationBar.h"
#include "nvk/ui/Animatable.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Navigation.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/Toolbar.h"

namespace nvk {

namespace {

NorvIKFont backFont() { return NorvIKFont::title3().weight(Font::Weight::semibold()); }

struct TitleModifier {
    std::string title;
    ui::View body(ui::ViewContext& ctx, ui::View content) const {
        // Only the stack's own bar needs the title sent up as a preference; in the other modes the
        // platform's navigation title is enough.
        if (ctx.environment<AdaptiveNavigationModeKey>() == AdaptiveNavigationMode::customNavigationBar) {
            // The stack's own bar shows the back button; the platform's stays hidden.
            return std::move(content) | ui::preference<AdaptiveNavigationTitleKey>(std::optional<std::string>(title)) |
                   ui::navigationBarBackButtonHidden(true);
        }
        return std::move(content) | ui::navigationTitle(title);
    }
};

}  // namespace

ui::View withAdaptiveNavigationTitle(ui::View content, std::string title) {
    return std::move(content) | TitleModifier{std::move(title)};
}

ui::View AdaptiveNavigationStack::body(ui::ViewContext& ctx) const {
    auto title = ctx.state(std::optional<std::string>());
    auto customBack = ctx.state(false);
    const bool empty = path.get().empty();

    std::optional<NavigationBarLeadingButtonConfiguration> leading;
    // At the root there is nothing to go back to, so the caller's button takes the place. On
    // deeper screens the back button is dropped only in toolbar mode, when a screen has announced
    // its own.
    if (empty) {
        leading = defaultLeadingButton;
    } else if (!(mode == AdaptiveNavigationMode::toolbar && customBack.get())) {
        auto p = path;
        // The lambda keeps the binding and reads the path when pressed, not when built. A second
        // press may arrive after the path has emptied, hence the check before the pop.
        leading = NavigationBarLeadingButtonConfiguration::back(Assets::Color::OneOff::appForeground(), backFont(), [p] {
            auto value = p.get();
            if (!value.empty()) value.pop_back();  // exactly one screen
            p.set(std::move(value));
        });
    }

    // Stays empty outside the custom bar mode, so fixedBar below then receives no bar views.
    std::vector<ui::View> bar;
    if (mode == AdaptiveNavigationMode::customNavigationBar) {
        ui::View trailing = defaultTrailingButton ? ui::View(NavigationBarButtonPart::from(*defaultTrailingButton)) : ui::View();
        // The back button comes and goes with an ease-in-out as the path
        // empties or fills.
        bar.push_back(ui::View(NavigationBar(leading, true, ui::Text(title.get().value_or("")), std::move(trailing))) |
                      ui::animation(ui::Animation::easeInOut(), empty));
    }
    // The mode is set around the whole navigation stack so that the root and pushed screens, and
    // with them TitleModifier, read the same value.
    ui::View stack = ui::NavigationStack(path, root) | ui::environment<AdaptiveNavigationModeKey>(mode) |
                     fixedBar(VerticalEdge::top, FixedBarStackBackground::opaque(), true, true, 0, std::move(bar));
    if (mode != AdaptiveNavigationMode::framework) {
        // The stack's own back button (in its bar or as its navigation
        // item) stands for the platform's, whatever the top screen says.
        stack = std::move(stack) | ui::transformPreference<ui::ToolbarItemsKey>([](std::vector<ui::ToolbarItem>& items) {
            // Matches the platform's back item by identifier, so toolbar items that screens add
            // themselves stay. In framework mode this filter is not applied and the platform's
            // item remains.
            std::erase_if(items, [](const ui::ToolbarItem& i) { return i.identifier == ui::kNavigationBackItem; });
        });
    }
    if (mode == AdaptiveNavigationMode::toolbar) {
        if (leading) {
            NavigationBarButtonPart part{leading->action, leading->label, Assets::Color::OneOff::appForeground(), backFont(),
                                         leading->alignment};
            stack = std::move(stack) | ui::toolbarItem("adaptive-navigation-leading", ui::ToolbarItemPlacement::navigation, part);
        }
        if (defaultTrailingButton) {
            stack = std::move(stack) | ui::toolbarItem("adaptive-navigation-trailing", ui::ToolbarItemPlacement::primaryAction,
                                                       NavigationBarButtonPart::from(*defaultTrailingButton));
        }
    }
    // Both handlers sit outside the stack because preferences travel upwards from the screens.
    // They capture the state handles by value, so they can write after this body has returned.
    return std::move(stack) |
           ui::onPreferenceChange<AdaptiveCustomBackButtonVisibilityKey>([customBack](bool v) { customBack.set(v); }) |
           ui::onPreferenceChange<AdaptiveNavigationTitleKey>(
               [title](const std::optional<std::string>& v) { title.set(v); });
}

}  // namespace nvk

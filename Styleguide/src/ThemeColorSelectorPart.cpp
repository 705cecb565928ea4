#include "nvk/ThemeColorSelectorPart.h"

#include "nvk/AssetTokens.h"
#include "nvk/CustomLocalizedStringKey.h"
#include "nvk/LabelConveniences.h"
#include "nvk/Localized.h"
#include "nvk/RequestStateView.h"
#include "nvk/SettingsStyles.h"
#include "nvk/ui/Image.h"
#include "nvk/ui/Label.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Picker.h"
#include "nvk/ui/PlatformVersion.h"

namespace nvk {

// The view layer's names this file uses (declarations, not a directive:
// a directive would reach the other files of a unity batch).
using ui::Binding;
using ui::HStack;
using ui::Label;
using ui::Picker;
using ui::PickerOption;
using ui::Spacer;
using ui::VerticalAlignment;
using ui::View;
using ui::labelStyle;

std::string themeColorEntryName(KnownThemeColorSetting setting) {
    switch (setting) {
    case KnownThemeColorSetting::default_:
        return CustomLocalizedStringKey("default_color").localizedString(CustomLocalizedStringKey("Default"));
    case KnownThemeColorSetting::orange: return CustomLocalizedStringKey("Orange").localizedString();
    case KnownThemeColorSetting::yellow: return CustomLocalizedStringKey("Yellow").localizedString();
    case KnownThemeColorSetting::green: return CustomLocalizedStringKey("Green").localizedString();
    case KnownThemeColorSetting::blue: return CustomLocalizedStringKey("Blue").localizedString();
    case KnownThemeColorSetting::pink: return CustomLocalizedStringKey("Pink").localizedString();
    case KnownThemeColorSetting::purple: return CustomLocalizedStringKey("Purple").localizedString();
    case KnownThemeColorSetting::black: return CustomLocalizedStringKey("Black").localizedString();
    }
    return {};
}

ui::View themeColorSwatch(KnownThemeColorSetting setting) {
    if (!ui::platformVersionAtLeast(15)) return View();
    // Tinted with the theme's swatch colour; a symbol draws in the
    // foreground style, so that carries the tint too.
    const ui::Color swatch = ThemeColorPalette(setting).picker;
    return ui::Image("circlebadge.fill") | ui::tint(swatch) | ui::foregroundStyle(swatch);
}

namespace {

// The selection shows the setting the body was built for; a choice only
// reports it (the caller's new state moves the selection).
View picker(KnownThemeColorSetting selected, const std::function<void(KnownThemeColorSetting)>& update,
            const std::vector<KnownThemeColorSetting>& available) {
    auto selection = Binding<KnownThemeColorSetting>(
        [selected] { return selected; }, [update](KnownThemeColorSetting s) {
            if (update) update(s);
        });
    std::vector<PickerOption<KnownThemeColorSetting>> options;
    for (auto setting : available) options.push_back({themeColorEntryName(setting), setting, themeColorSwatch(setting)});
    // The stand-in picker takes a text label, so the settings label sits
    // before a picker without one.
    View label = labelWithTitleAndImage(Localized::Colors::accentColor(), Assets::Image::NorvIK::Symbols::colorTheme()) |
                 labelStyle(SettingsLabelStyle{});
    // The picker's menu button is named by the row's label, its value the
    // chosen colour.
    View menu = Picker("", selection, std::move(options)) | ui::accessibilityLabel(Localized::Colors::accentColor()) |
                ui::accessibilityValue(themeColorEntryName(selected));
    return HStack({.alignment = VerticalAlignment::center}, {label, Spacer(), std::move(menu)});
}

}  // namespace

View ThemeColorSelectorPart::body() const {
    using Value = std::optional<KnownThemeColorSetting>;
    auto update = updateThemeColor;
    auto available = availableColors;
    auto part = [update, available](const Value& v) {
        return picker(v.value_or(KnownThemeColorSetting::default_), update, available);
    };
    return RequestStateView<Value>::init(
        themeColorSetting, [] { return RequestStateDefaultLoadingPart{}; },
        [] { return RequestStateDefaultLoadingPart{}; }, part, part,
        [](const ErrorPtr& error, const std::function<void()>& retry) {
            return View(RequestStateDefaultErrorPart{error, false, std::nullopt, retry});
        },
        refreshSettings);
}

}  // namespace nvk

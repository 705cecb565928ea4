#pragma once
// The design system's settings row: an icon column 24 points wide, a
// title, a flexible gap and a trailing accessory (a value or a control),
// with an optional subtitle line under the row. While loading, the
// accessory keeps its place, invisible, disabled and hidden from
// accessibility, under a small spinner at its trailing edge. Strings given
// as titles, values and subtitles are shown verbatim.
//
// The title builder styles the first child of its content as the title and
// the following ones as the subtitle (from version 15 on all of them, before
// only the second); the settings label style reuses it with the icon column,
// so a label titled with two texts shows a title over a subtitle. A resolved
// child keeps the environment of its place in the content, so the builder
// resolves the content once per style, each under that style, and shows
// from each only the children the style is for.

#include <optional>
#include <string>

#include "nvk/ui/Alignment.h"
#include "nvk/ui/View.h"

namespace nvk {

struct SettingsCellSubtitleView {
    std::string text{};
    ui::View body() const;
};

struct SettingsCellTitleBuilder {
    ui::View content{};
    ui::View body() const;
};

// Font body, leading multiline alignment.
ui::View settingsCellTitleStyle(ui::View content);
// Font subheadline, tertiary text colour.
ui::View settingsCellSubtitleStyle(ui::View content);
// The icon column: primary icon colour, aspect fit, body font, 24 points wide.
ui::View settingsCellIcon(ui::View content);

// The subtitle line of a cell starts under the title: past the icon column
// and the row's spacing.
struct SettingsCell {
    ui::View imageView{};
    ui::View subtitle{};
    ui::View titleLabel{};
    ui::View trailing{};
    bool isLoading = false;
    ui::VerticalAlignment alignment = ui::VerticalAlignment::center;

    // The designated form: every part a view.
    static SettingsCell make(ui::View imageView, ui::View titleLabel, ui::View subtitle, bool isLoading,
                             ui::VerticalAlignment alignment, ui::View trailing);
    // A subtitle string: a subtitle view when not empty, none when empty.
    static SettingsCell make(ui::View imageView, ui::View titleLabel, const std::string& subtitle, bool isLoading,
                             ui::VerticalAlignment alignment, ui::View trailing);
    // An optional image (none: no icon), centre alignment.
    static SettingsCell image(std::optional<ui::View> image, ui::View titleLabel, const std::string& subtitle,
                              bool isLoading, ui::View trailing);
    // A symbol name (none: no icon), centre alignment.
    static SettingsCell systemImage(const std::optional<std::string>& symbol, ui::View titleLabel,
                                    const std::string& subtitle, bool isLoading, ui::View trailing);
    // A text value as the accessory, no subtitle.
    static SettingsCell imageValue(std::optional<ui::View> image, ui::View titleLabel, const std::string& value,
                                   bool isLoading);
    static SettingsCell systemImageValue(const std::optional<std::string>& symbol, ui::View titleLabel,
                                         const std::string& value, bool isLoading);
    // A string title: shown in the environment's font and colour.
    static SettingsCell image(std::optional<ui::View> image, const std::string& title, const std::string& subtitle,
                              bool isLoading, ui::View trailing);
    static SettingsCell systemImage(const std::optional<std::string>& symbol, const std::string& title,
                                    const std::string& subtitle, bool isLoading, ui::View trailing);
    static SettingsCell make(ui::View imageView, const std::string& title, const std::string& subtitle, bool isLoading,
                             ui::VerticalAlignment alignment, ui::View trailing);
    static SettingsCell imageValue(std::optional<ui::View> image, const std::string& title, const std::string& value,
                                   bool isLoading);
    static SettingsCell imageViewValue(ui::View imageView, const std::string& title, const std::string& value,
                                       bool isLoading);

    ui::View body() const;
};

}  // namespace nvk

/*
 * Lays out settings sections and styles the labels, labelled values and toggles in them. A section
 * stacks header, content and footer, and its string footer is turned into attributed text on the
 * way in. The styles build on each other: SettingsLabelStyle draws icon and title, the labelled
 * content and plain toggle styles apply it to their labels, and the loadable toggle reaches it
 * through the labelled content style. Loading shows the same small spinner in either place.
 */
#include "nvk/SettingsStyles.h"

#include "nvk/AssetTokens.h"
#include "nvk/NVKProgressView.h"
#include "nvk/AttributableText.h"
#include "nvk/OptionalText.h"
#include "nvk/SettingsCell.h"
#include "nvk/View+ShineWhileLoading.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"

namespace nvk {

// The view layer's names this file uses (declarations, not a directive:
// a directive would reach the other files of a unity batch).
using ui::Alignment;
using ui::ControlSize;
using ui::EdgeInsets;
using ui::FlexibleFrame;
using ui::FontKey;
using ui::HStack;
using ui::HorizontalAlignment;
using ui::If;
using ui::LabelStyleConfiguration;
using ui::LabeledContent;
using ui::LabeledContentStyleConfiguration;
using ui::Spacer;
using ui::Text;
using ui::TextAlignment;
using ui::Toggle;
using ui::ToggleStyleConfiguration;
using ui::VStack;
using ui::VerticalAlignment;
using ui::View;
using ui::ViewContext;
using ui::ZStack;
using ui::accessibilityHidden;
using ui::disabled;
using ui::environment;
using ui::foregroundStyle;
using ui::frame;
using ui::kInfinity;
using ui::labelStyle;
using ui::labeledContentStyle;
using ui::multilineTextAlignment;
using ui::opacity;
using ui::padding;
using ui::tint;

namespace {

// The environment's font set to none: text takes the default again.
auto noFont() { return environment<FontKey>(FontKey::defaultValue()); }

View smallSpinner() { return NVKProgressView().accentColor(std::nullopt).controlSize(ControlSize::small); }

}  // namespace

SettingsSection SettingsSection::make(std::optional<std::string> title, View content, View footer) {
    return {std::move(title), std::move(footer), std::move(content)};
}

SettingsSection SettingsSection::make(std::optional<std::string> title, const std::optional<std::string>& footer,
                                      View content) {
    std::optional<AttributableText> text;
    // No footer stays none, while an empty string still becomes a text; the two are kept apart up
    // to OptionalText.
    if (footer) text = AttributableText::text(*footer);
    return makeAttributed(std::move(title), text, std::move(content));
}

SettingsSection SettingsSection::makeAttributed(std::optional<std::string> title,
                                                const std::optional<AttributableText>& footer, View content) {
    return {std::move(title), OptionalText::initAttributable(footer), std::move(content)};
}

View SettingsSection::body() const {
    // Header and footer drop a font set around the section; the content is left alone and keeps
    // it.
    View header = View(OptionalText(title)) | noFont();
    // The frame takes the full width with leading alignment, so a short footer starts at the
    // leading edge instead of sitting by its own width.
    View styledFooter = footer | noFont() | multilineTextAlignment(TextAlignment::leading) |
                        frame(FlexibleFrame{.maxWidth = kInfinity, .alignment = Alignment::leading}) |
                        padding(EdgeInsets{0, 10, 0, 0}) | foregroundStyle(Assets::Color::QuorREL::Text::secondary());
    return VStack({.alignment = HorizontalAlignment::leading}, {header, content, styledFooter});
}

View SettingsLabelStyle::makeBody(ViewContext&, const LabelStyleConfiguration& c) const {
    // The title may hold several children, and the builder styles them as title and subtitles; the
    // stack's spacing of 4 matches the gap above the subtitle in SettingsCell.
    return HStack({.alignment = VerticalAlignment::center, .spacing = 12},
                  {settingsCellIcon(c.icon),
                   VStack({.alignment = HorizontalAlignment::leading, .spacing = 4}, {SettingsCellTitleBuilder{c.title}})});
}

View SettingsLabeledContentStyle::makeBody(ViewContext& ctx, const LabeledContentStyleConfiguration& c) const {
    // Loading is read from the environment here, and the value is replaced by the spinner, not
    // hidden beneath it.
    const bool isLoading = ctx.environment<IsLoadingKey>();
    return LabeledContent(c.label | labelStyle(SettingsLabelStyle{}), isLoading ? smallSpinner() : c.content);
}

View SettingsToggleStyle::makeBody(ViewContext&, const ToggleStyleConfiguration& c) const {
    return Toggle(c.label | labelStyle(SettingsLabelStyle{}), c.binding) | tint(std::nullopt);
}

View SettingsLoadableToggleStyle::makeBody(ViewContext&, const ToggleStyleConfiguration& c) const {
    // The toggle has no label of its own, since the row below places the label. It is hidden but
    // keeps its size while loading, so the row doesn't move when the spinner comes and goes;
    // disabling it stops changes to the binding meanwhile.
    View toggle = Toggle(View(), c.binding) | tint(std::nullopt) | disabled(isLoading) |
                  opacity(isLoading ? 0 : 1) | accessibilityHidden(isLoading);
    return HStack({.alignment = VerticalAlignment::center},
                  {c.label | labeledContentStyle(SettingsLabeledContentStyle{}), Spacer(),
                   ZStack(Alignment::trailing, {toggle, If(isLoading, smallSpinner(), View())})});
}

}  // namespace nvk

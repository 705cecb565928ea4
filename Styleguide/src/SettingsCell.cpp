/*
 * Builds a settings row from an icon, a title, a trailing view and an optional subtitle line
 * below. The image, systemImage and value factories only turn their arguments into views, and they
 * all end in the first make, which fills the struct that body lays out. While loading, a spinner
 * takes the visible place of the trailing view. SettingsCellTitleBuilder is for a title that comes
 * as several children: it splits them by position and gives the first the title style and later
 * ones the subtitle style. The icon width is shared by the icon column and the subtitle's inset,
 * so both move together.
 */
#include "nvk/SettingsCell.h"

#include <limits>

#include "nvk/AssetTokens.h"
#include "nvk/NVKProgressView.h"
#include "nvk/NorvIKFontView.h"
#include "nvk/ui/AccessibilityActions.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/GeometryReader.h"
#include "nvk/ui/Gesture.h"
#include "nvk/ui/Image.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/List.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/PlatformVersion.h"
#include "nvk/ui/ProgressView.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Subviews.h"
#include "nvk/ui/Text.h"

namespace nvk {

// The view layer's names this file uses (declarations, not a directive:
// a directive would reach the other files of a unity batch).
using ui::Alignment;
using ui::ContentMode;
using ui::ControlSize;
using ui::FrameSize;
using ui::Group;
using ui::HStack;
using ui::HorizontalAlignment;
using ui::If;
using ui::Image;
using ui::Rectangle;
using ui::Spacer;
using ui::SubviewsCollection;
using ui::SubviewsOf;
using ui::ViewId;
using ui::keyedGroup;
using ui::Text;
using ui::TextAlignment;
using ui::VStack;
using ui::VerticalAlignment;
using ui::View;
using ui::ZStack;
using ui::accessibilityHidden;
using ui::aspectRatio;
using ui::contentShape;
using ui::disabled;
using ui::foregroundStyle;
using ui::frame;
using ui::lineLimit;
using ui::multilineTextAlignment;
using ui::opacity;
using ui::padding;
using ui::platformVersionAtLeast;

namespace {

// The icon column's width at the default text size; the platform keeps no
// text-size setting, so the scaled metric stays at its base.
constexpr double kIconWidth = 24;

// Empty text must become an empty view and not a subtitle view with no words, because body asks
// the subtitle whether it is empty before it adds the inset.
View subtitleView(const std::string& text) { return text.empty() ? View() : View(SettingsCellSubtitleView{text}); }
View optionalImage(std::optional<View> image) { return image ? std::move(*image) : View(); }
View symbol(const std::optional<std::string>& name) { return name ? Image(*name) : View(); }

// The children of `content` from `first` up to before `end`, resolved under
// the environment of this place: a style put around the result reaches them.
View childrenInRange(View content, std::size_t first, std::size_t end) {
    return Group(SubviewsOf{std::move(content)}, [first, end](const SubviewsCollection& children) {
        std::vector<std::pair<ViewId, View>> shown;
        // The child count bounds the loop as well, so a range that starts or ends past the last
        // child is allowed and gives fewer views or none. Each child keeps its own id, so it stays
        // the same row item when its neighbours change.
        for (std::size_t i = first; i < children.size() && i < end; ++i) shown.emplace_back(children[i].id, children[i].view);
        return keyedGroup(std::move(shown));
    });
}

// Where a subtitle line starts: under the title, past the icon column and
// the row's spacing.
constexpr double kSubtitleInset = kIconWidth + ui::kDefaultSpacing;

}  // namespace

View settingsCellTitleStyle(View content) {
    return std::move(content) | nvk::font(NorvIKFont::body()) | multilineTextAlignment(TextAlignment::leading);
}

View settingsCellSubtitleStyle(View content) {
    return std::move(content) | nvk::font(NorvIKFont::subheadline()) |
           foregroundStyle(Assets::Color::QuorREL::Text::tertiary());
}

// The fixed width comes last, so icons of different shapes fill equal columns and the titles
// beside them line up. kSubtitleInset counts on this width.
View settingsCellIcon(View content) {
    return std::move(content) | foregroundStyle(Assets::Color::QuorREL::Icon::primary()) |
           aspectRatio(std::nullopt, ContentMode::fit) | nvk::font(NorvIKFont::body()) |
           frame(FrameSize{.width = kIconWidth});
}

View SettingsCellSubtitleView::body() const { return settingsCellSubtitleStyle(Text(text)); }

View SettingsCellTitleBuilder::body() const {
    // From version 15 every child after the first is a subtitle; before,
    // only the second is and the rest show as they are.
    const bool newer = platformVersionAtLeast(15);
    // Stands for no upper end; childrenInRange stops at the child count anyway.
    const std::size_t unbounded = std::numeric_limits<std::size_t>::max();
    // The ranges must meet without overlap, or a child would be lost or shown twice. With children
    // T, a, b and c, the newer path gives T as title and a, b, c as subtitles; the older one gives
    // T as title, a as subtitle, and b and c unstyled.
    return Group({settingsCellTitleStyle(childrenInRange(content, 0, 1)),
                  settingsCellSubtitleStyle(childrenInRange(content, 1, newer ? unbounded : 2)),
                  newer ? View() : childrenInRange(content, 2, unbounded)});
}

SettingsCell SettingsCell::make(View imageView, View titleLabel, View subtitle, bool isLoading,
                                VerticalAlignment alignment, View trailing) {
    // The braces follow the struct's field order, which has the subtitle before the title, while
    // the parameters have them the other way round. Both are views, so a swap would still compile.
    return {std::move(imageView), std::move(subtitle), std::move(titleLabel), std::move(trailing), isLoading, alignment};
}
SettingsCell SettingsCell::make(View imageView, View titleLabel, const std::string& subtitle, bool isLoading,
                                VerticalAlignment alignment, View trailing) {
    return make(std::move(imageView), std::move(titleLabel), subtitleView(subtitle), isLoading, alignment,
                std::move(trailing));
}
SettingsCell SettingsCell::image(std::optional<View> image, View titleLabel, const std::string& subtitle, bool isLoading,
                                 View trailing) {
    return make(optionalImage(std::move(image)), std::move(titleLabel), subtitle, isLoading, VerticalAlignment::center,
                std::move(trailing));
}
SettingsCell SettingsCell::systemImage(const std::optional<std::string>& name, View titleLabel,
                                       const std::string& subtitle, bool isLoading, View trailing) {
    return make(symbol(name), std::move(titleLabel), subtitle, isLoading, VerticalAlignment::center, std::move(trailing));
}
// The value is shown in the trailing slot, so this form has no subtitle and takes no trailing
// view.
SettingsCell SettingsCell::imageValue(std::optional<View> image, View titleLabel, const std::string& value,
                                      bool isLoading) {
    return make(optionalImage(std::move(image)), std::move(titleLabel), View(), isLoading, VerticalAlignment::center,
                Text(value));
}
SettingsCell SettingsCell::systemImageValue(const std::optional<std::string>& name, View titleLabel,
                                            const std::string& value, bool isLoading) {
    return make(symbol(name), std::move(titleLabel), View(), isLoading, VerticalAlignment::center, Text(value));
}
SettingsCell SettingsCell::image(std::optional<View> image, const std::string& title, const std::string& subtitle,
                                 bool isLoading, View trailing) {
    // Wrapping the title in Text selects the overload that takes a view; passing the string on
    // would call this same function again. The other string forms below rely on the same step.
    return SettingsCell::image(std::move(image), Text(title), subtitle, isLoading, std::move(trailing));
}
SettingsCell SettingsCell::systemImage(const std::optional<std::string>& name, const std::string& title,
                                       const std::string& subtitle, bool isLoading, View trailing) {
    return systemImage(name, Text(title), subtitle, isLoading, std::move(trailing));
}
SettingsCell SettingsCell::make(View imageView, const std::string& title, const std::string& subtitle, bool isLoading,
                                VerticalAlignment alignment, View trailing) {
    return make(std::move(imageView), Text(title), subtitle, isLoading, alignment, std::move(trailing));
}
SettingsCell SettingsCell::imageValue(std::optional<View> image, const std::string& title, const std::string& value,
                                      bool isLoading) {
    return SettingsCell::imageValue(std::move(image), Text(title), value, isLoading);
}
SettingsCell SettingsCell::imageViewValue(View imageView, const std::string& title, const std::string& value,
                                          bool isLoading) {
    return make(std::move(imageView), Text(title), View(), isLoading, VerticalAlignment::center, Text(value));
}

View SettingsCell::body() const {
    // While loading, the trailing view is made invisible rather than removed, so it still takes
    // its space and the title doesn't shift when loading ends. Being invisible is not enough by
    // itself: it is also disabled and hidden from screen readers, so nobody can operate or hear a
    // control they can't see.
    View accessory = trailing | foregroundStyle(ui::Color::secondary) | multilineTextAlignment(TextAlignment::trailing) |
                     lineLimit(2) | disabled(isLoading) | opacity(isLoading ? 0 : 1) | accessibilityHidden(isLoading);
    View spinner = If(isLoading, View(NVKProgressView().accentColor(std::nullopt).controlSize(ControlSize::small)), View());
    // The spacer pushes the last item to the far edge. There the stack puts spinner and accessory
    // on the same trailing line, so the spinner appears where the value ends. The icon is hidden
    // from screen readers, which keeps it out of the row's combined element.
    View row = HStack({.alignment = alignment},
                      {settingsCellIcon(imageView) | accessibilityHidden(true), titleLabel, Spacer(),
                       ZStack(Alignment::trailing, {accessory, spinner})});
    // An empty subtitle is passed on as it is, without padding around it, so that the stack still
    // gets an empty view. Otherwise the leading inset places the line under the title.
    View subtitleLine = subtitle.isEmpty() ? subtitle : subtitle | padding(ui::EdgeInsets{0, kSubtitleInset, 0, 0});
    // One element for the whole row: a screen reader reads title, value
    // and subtitle together, as the row is seen. In a list, the row's
    // separator starts under the title, as the subtitle does.
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 4}, {row, subtitleLine}) |
           ui::accessibilityElement(ui::AccessibilityChildBehavior::combine) | contentShape(Rectangle()) |
           ui::listRowSeparatorLeading(kSubtitleInset);
}

}  // namespace nvk

#pragma once
// Labels: a title with an icon, laid out by the environment's label style
// (icon then title by default; title only; icon only). Custom styles make
// the body from the configuration's title and icon views.

#include <memory>
#include <string>

#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/View.h"

namespace nvk::ui {

struct LabelStyleConfiguration {
    View title;
    View icon;
};

class LabelStyle {
public:
    virtual ~LabelStyle() = default;
    virtual View makeBody(ViewContext& ctx, const LabelStyleConfiguration& configuration) const = 0;
};

// Icon, then title, 6 points apart, centred on each other.
class TitleAndIconLabelStyle final : public LabelStyle {
public:
    View makeBody(ViewContext& ctx, const LabelStyleConfiguration& configuration) const override;
};
class TitleOnlyLabelStyle final : public LabelStyle {
public:
    View makeBody(ViewContext& ctx, const LabelStyleConfiguration& configuration) const override;
};
class IconOnlyLabelStyle final : public LabelStyle {
public:
    View makeBody(ViewContext& ctx, const LabelStyleConfiguration& configuration) const override;
};

struct LabelStyleKey {
    using Value = std::shared_ptr<const LabelStyle>;
    static Value defaultValue() { return nullptr; }  // title and icon
};

View Label(View title, View icon);
// The title verbatim; the icon the named symbol (drawn as a placeholder
// glyph until the image layer supplies symbols).
View Label(std::string title, std::string systemImage);

View withLabelStyle(View content, std::shared_ptr<const LabelStyle> style);
inline auto labelStyle(std::shared_ptr<const LabelStyle> style) {
    return decorator([style = std::move(style)](View c) { return withLabelStyle(std::move(c), style); });
}
template <class S>
    requires std::derived_from<S, LabelStyle>
auto labelStyle(S style) {
    return labelStyle(std::shared_ptr<const LabelStyle>(std::make_shared<S>(std::move(style))));
}

}  // namespace nvk::ui

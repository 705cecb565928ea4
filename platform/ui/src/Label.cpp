#include "nvk/ui/Label.h"

#include "nvk/ui/Image.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"

namespace nvk::ui {

namespace {

struct LabelView {
    View title;
    View icon;
    View body(ViewContext& ctx) const {
        const auto& style = ctx.environment<LabelStyleKey>();
        LabelStyleConfiguration config{title, icon};
        if (!style) return TitleAndIconLabelStyle().makeBody(ctx, config);
        return style->makeBody(ctx, config);
    }
};

}  // namespace

View TitleAndIconLabelStyle::makeBody(ViewContext&, const LabelStyleConfiguration& c) const {
    return HStack({.spacing = 6}, {c.icon, c.title});
}
View TitleOnlyLabelStyle::makeBody(ViewContext&, const LabelStyleConfiguration& c) const { return c.title; }
// The title stays in the tree, hidden and out of layout, so the button
// around the icon is still named by it.
View IconOnlyLabelStyle::makeBody(ViewContext&, const LabelStyleConfiguration& c) const {
    return c.icon | background(c.title | hidden());
}

View Label(View title, View icon) { return LabelView{std::move(title), std::move(icon)}; }

View Label(std::string title, std::string systemImage) {
    // A symbol takes the size of the text around it.
    return Label(Text(std::move(title)), Image(std::move(systemImage)));
}

View withLabelStyle(View content, std::shared_ptr<const LabelStyle> style) {
    return environmentWriter(std::move(content), [style = std::move(style)](EnvironmentValues& env) {
        env.set<LabelStyleKey>(style);
    });
}

}  // namespace nvk::ui

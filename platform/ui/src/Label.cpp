#include "nvk/ui/Label.h"

#include "nvk/ui/Layout.h"
#include "nvk/ui/Menu.h"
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

// A symbol at the size of the text around it.
struct SymbolPlaceholder {
    std::string name;
    View body(ViewContext& ctx) const {
        return placeholderSymbol(name, ctx.environment<FontKey>().value_or(Font::body()).size);
    }
    bool operator==(const SymbolPlaceholder&) const = default;
};

}  // namespace

View TitleAndIconLabelStyle::makeBody(ViewContext&, const LabelStyleConfiguration& c) const {
    return HStack({.spacing = 6}, {c.icon, c.title});
}
View TitleOnlyLabelStyle::makeBody(ViewContext&, const LabelStyleConfiguration& c) const { return c.title; }
View IconOnlyLabelStyle::makeBody(ViewContext&, const LabelStyleConfiguration& c) const { return c.icon; }

View Label(View title, View icon) { return LabelView{std::move(title), std::move(icon)}; }

View Label(std::string title, std::string systemImage) {
    return Label(Text(std::move(title)), SymbolPlaceholder{std::move(systemImage)});
}

View withLabelStyle(View content, std::shared_ptr<const LabelStyle> style) {
    return environmentWriter(std::move(content), [style = std::move(style)](EnvironmentValues& env) {
        env.set<LabelStyleKey>(style);
    });
}

}  // namespace nvk::ui

/*
 * Turns a link and a label-value pair into ordinary views, with look and behaviour taken from the
 * environment when body runs: the URL opener and tint for links, the optional style for labeled
 * content. The string overloads wrap their text and call the View ones.
 */
#include "nvk/ui/Link.h"

#include "nvk/ui/Button.h"
#include "nvk/ui/LabeledContent.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"

namespace nvk::ui {

namespace {

struct LinkView {
    View label;
    std::string url;
    View body(ViewContext& ctx) const {
        OpenURLAction open = ctx.environment<OpenURLKey>();
        Color color = ctx.environment<TintKey>().value_or(Color::accentColor);
        return Button(label | foregroundStyle(color), [open, url = url] { open(url); }) | buttonStyle(PlainButtonStyle{}) |
               accessibilityRole(AccessibilityRole::link);
    }
};

struct StyledLabeledContent {
    View label;
    View content;
    View body(ViewContext& ctx) const {
        const auto& style = ctx.environment<LabeledContentStyleKey>();
        if (!style)
            return HStack({.spacing = 8}, {label, Spacer(), content | foregroundStyle(Color::secondary)});
        // Clears the style for everything the style builds, so a LabeledContent inside it takes
        // the default row above instead of calling the same style again without end.
        return style->makeBody(ctx, {label, content}) | environment<LabeledContentStyleKey>(nullptr);
    }
};

}  // namespace

View Link(View label, std::string url) { return LinkView{std::move(label), std::move(url)}; }
View Link(std::string title, std::string url) { return Link(Text(std::move(title)), std::move(url)); }

View LabeledContent(View label, View content) { return StyledLabeledContent{std::move(label), std::move(content)}; }
View LabeledContent(std::string title, std::string value) { return LabeledContent(Text(std::move(title)), Text(std::move(value))); }

}  // namespace nvk::ui

#pragma once
// Joining styled texts: concatenation keeps each piece's runs and styles
// and shows as one paragraph. `TextBuilder` and `TextBuilder::Collection`
// give the builder operations by name (C++ has no result builders): a
// block of texts joins in order, an absent optional is the empty text (or
// no element of a collection), a chosen branch passes through.
//
//   RichText line = TextBuilder::buildBlock({RichText("Hello"), TextBuilder::buildOptional(badge)});
//   RichText list = textWithSeparator(RichText(", "), TextBuilder::Collection::buildBlock({...}));

#include <optional>
#include <vector>

#include "nvk/ui/RichText.h"

namespace nvk {

// The empty text followed by each element in order.
ui::RichText joined(const std::vector<ui::RichText>& texts);
// `text` followed by the joined list; `append` replaces `text` with that.
ui::RichText appending(const ui::RichText& text, const std::vector<ui::RichText>& texts);
void append(ui::RichText& text, const std::vector<ui::RichText>& texts);

// The elements with the separator between them (never before the first
// or after the last); absent for no elements.
std::optional<ui::RichText> joinedWithSeparator(const ui::RichText& separator, const std::vector<ui::RichText>& texts);
// The same with the empty text for no elements.
ui::RichText textWithSeparator(const ui::RichText& separator, const std::vector<ui::RichText>& texts);

struct TextBuilder {
    static ui::RichText buildBlock(const std::vector<ui::RichText>& components) { return joined(components); }
    static ui::RichText buildArray(const std::vector<ui::RichText>& components) { return joined(components); }
    static ui::RichText buildOptional(const std::optional<ui::RichText>& component) {
        return component.value_or(ui::RichText());
    }
    static ui::RichText buildEither(ui::RichText component) { return component; }
    static ui::RichText buildExpression(ui::RichText expression) { return expression; }

    struct Collection {
        using Component = std::vector<ui::RichText>;
        static Component buildExpression(ui::RichText expression) { return {std::move(expression)}; }
        static Component buildExpression(const std::optional<ui::RichText>& expression) {
            return expression ? Component{*expression} : Component{};
        }
        static Component buildBlock(const std::vector<Component>& components);
        static Component buildArray(const std::vector<Component>& components) { return buildBlock(components); }
        static Component buildOptional(const std::optional<Component>& component) { return component.value_or(Component{}); }
    };
};

}  // namespace nvk

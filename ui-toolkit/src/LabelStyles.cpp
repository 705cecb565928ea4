/*
 * Arranges label titles and icons, and renders text that may carry attributes or an inline icon.
 * One customizable style can put the title on either edge, while the other keeps the icon first.
 * DisclosureListRow goes through the label system as well: its content serves as the title and its
 * trailing symbol as the icon of a TrailingIconLabelStyle.
 */
#include "nvk/LabelStyles.h"

#include "nvk/LabelConveniences.h"
#include "nvk/TextBuilder.h"
#include "nvk/VariadicView+Extensions.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/RichText.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"

namespace nvk {

using ui::View;
using ui::Text;
using ui::RichText;
using ui::HStack;
using ui::Label;
using ui::LabelStyleConfiguration;
using ui::ViewContext;
using ui::Group;
using ui::If;
using ui::Rectangle;
using ui::VerticalAlignment;
using ui::placeholderSymbol;
using ui::foregroundStyle;
using ui::background;
using ui::labelStyle;

View CustomizableTitleAndIconLabelStyle::makeBody(ViewContext&, const LabelStyleConfiguration& c) const {
    // The group lists title, then icon; a trailing title edge reverses that to icon, then title.
    return HStack({.alignment = alignment, .spacing = spacing},
                  {View(Reversed{titleEdge == HorizontalEdge::trailing, Group({c.title, c.icon})})});
}

View CustomizableIconAndTitleLabelStyle::makeBody(ViewContext&, const LabelStyleConfiguration& c) const {
    return HStack({.alignment = alignment, .spacing = spacing}, {c.icon, c.title});
}

namespace {
RichText textFor(const AttributableText& text) {
    if (text.isText()) return RichText(std::get<AttributableText::Text>(text.storage()).string);
    return RichText(std::get<AttributableText::AttributedText>(text.storage()).attributedString);
}
}  // namespace

View AttributableTextView::body() const {
    if (!icon) return If(false, View(), Text(textFor(text)));
    // Text, space and image are joined into one RichText, so the icon is part of the text and not
    // a separate view beside it.
    return If(true, Text(joined({textFor(text), RichText(" "), RichText::image(icon)})), View());
}

DisclosureListRow DisclosureListRow::initWithTitle(std::string title) {
    return DisclosureListRow(Text(std::move(title)), placeholderSymbol("chevron.forward"));
}

View DisclosureListRow::body() const {
    return Label(content | foregroundStyle(ui::Color::primary), trailingIcon | foregroundStyle(ui::Color::secondary)) |
           labelStyle(TrailingIconLabelStyle(VerticalAlignment::center, 4)) |
           background(Rectangle().fill(ui::Color::clear));
}

}  // namespace nvk

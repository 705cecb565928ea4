/*
 * Shows scrolling content under a fixed top bar whose header, background and border come and go. A
 * reader at the top of the content writes the scroll offset into a binding, and that offset
 * together with inlineHeaderOffset yields two flags on each body pass. The flags decide the
 * colours and the header's opacity, and a change in either one starts a short fade.
 */
#include "nvk/ScrollViewWithPinnedHeader.h"

#include "nvk/AssetTokens.h"
#include "nvk/EdgeBorder.h"
#include "nvk/FixedBar.h"
#include "nvk/MetricReaders.h"
#include "nvk/ui/Animatable.h"
#include "nvk/ui/Animation.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/GeometryReader.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"

namespace nvk {

// The object is never deleted, so the reference stays valid even while other statics are being
// destroyed.
const ScrollPinnedHeaderConfiguration& ScrollPinnedHeaderConfiguration::default_() {
    static const auto* configuration = new ScrollPinnedHeaderConfiguration{Assets::Color::OneOff::appBackgroundWithGray()};
    return *configuration;
}

// Any visibility other than always and onScroll follows the pinned header. Hidden means clear
// rather than absent, so the layer stays and its colour can fade.
ui::Color ScrollViewWithPinnedHeader::resolvedColor(ScrollPinnedHeaderConfiguration::Visibility visibility, ui::Color color,
                                                    bool isScrolled, bool isPinnedHeaderVisible) {
    using Visibility = ScrollPinnedHeaderConfiguration::Visibility;
    if (visibility == Visibility::always) return color;
    if (visibility == Visibility::onScroll) return isScrolled ? color : ui::Color::clear;
    return isPinnedHeaderVisible ? color : ui::Color::clear;
}

ui::View ScrollViewWithPinnedHeader::body(ui::ViewContext& ctx) const {
    auto own = ctx.state(0.0);
    // Without an external binding the offset lives in this view's own state, so the bar still
    // reacts to scrolling.
    ui::Binding<double> offset = scrollOffsetExternal ? *scrollOffsetExternal : own.binding();
    // The offset goes below zero as content moves up; resting at 0 or being pulled down past the
    // top counts as not scrolled.
    const bool isScrolled = offset.get() < 0;
    // Strictly less: with a hidden offset of 0, -1 shows the pinned header and 0 does not.
    const bool isPinnedHeaderVisible = inlineHeaderOffset < configuration.inlineHeaderHiddenOffset;
    const ui::Color background =
        resolvedColor(configuration.backgroundVisibility, configuration.backgroundColor, isScrolled, isPinnedHeaderVisible);
    const ui::Color border = resolvedColor(configuration.borderVisibility, Assets::Color::QuorREL::Border::default_(),
                                           isScrolled, isPinnedHeaderVisible);
    // A hidden header only turns transparent, so the bar keeps its space. Top padding is added
    // outside the fixed height: 44 with a topPadding of 8 makes 52.
    ui::View bar = pinnedHeader | ui::opacity(isPinnedHeaderVisible ? 1 : 0) |
                   ui::frame(ui::FlexibleFrame{.maxWidth = ui::kInfinity}) |
                   ui::frame(ui::FrameSize{.height = configuration.height}) |
                   ui::padding(ui::EdgeInsets{configuration.topPadding, 0, 0, 0}) |
                   ui::background(ui::View(background) | ui::ignoresSafeArea(ui::SafeAreaRegions::all, ui::EdgeSet(ui::Edge::top))) |
                   edgeBorder(border, 1, ui::EdgeSet(ui::Edge::bottom));
    // Local copies let the closure below work without capturing this.
    auto makeContent = content;
    auto topId = scrollViewTopId;
    const auto fade = ui::Animation::easeInOut(0.2);
    return ui::ScrollViewReader([makeContent, topId, offset](const ui::ScrollViewProxy& proxy) {
               ui::View reader = ScrollOffsetReader{offset};
               // The reader is the first child and the stack has no spacing, so scrolling to this
               // id reaches the very top of the content.
               reader = std::move(reader) | ui::id(ui::ViewId(topId.value_or(std::string())));
               return ui::ScrollView(ui::VStack({.alignment = ui::HorizontalAlignment::center, .spacing = 0},
                                                {std::move(reader), makeContent ? makeContent(proxy) : ui::View()}));
           }) |
           fixedBar(VerticalEdge::top, FixedBarStackBackground::color(background), false, true, 0, {std::move(bar)}) |
           ui::animation(fade, isPinnedHeaderVisible) | ui::animation(fade, isScrolled);
}

}  // namespace nvk

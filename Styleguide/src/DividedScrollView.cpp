#include "nvk/DividedScrollView.h"

#include "nvk/AssetTokens.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"

namespace nvk {

DividerVisibilities dividerVisibilities(DividerEdges wanted, const ui::ScrollGeometry& g) {
    return {wanted.top && (1 - g.contentInsets.top) < g.contentOffset.y,
            wanted.bottom && g.contentOffset.y + g.containerSize.height < g.contentSize.height - g.contentInsets.top};
}

namespace {

// The navigation bar's hairline.
ui::View hairline() {
    return ui::Rectangle().fill(Assets::Color::QuorREL::Border::default_()) |
           ui::frame(ui::FlexibleFrame{.maxWidth = ui::kInfinity, .minHeight = 1, .maxHeight = 1});
}

struct DividedScrollViewGeometryModifier {
    DividerEdges edges;
    ui::View body(ui::ViewContext& ctx, ui::View content) const {
        auto visibilities = ctx.state(DividerVisibilities{});
        const auto v = visibilities.get();
        const DividerEdges wanted = edges;
        // The observer goes on the scroll view itself, the dividers over it.
        return std::move(content) |
               ui::onScrollGeometryChange([wanted](const ui::ScrollGeometry& g) { return dividerVisibilities(wanted, g); },
                                          [visibilities](const DividerVisibilities&, const DividerVisibilities& now) {
                                              visibilities.set(now);
                                          }) |
               ui::overlay(ui::If(wanted.top, hairline() | ui::opacity(v.top ? 1 : 0), ui::View()), ui::Alignment::top) |
               ui::overlay(ui::If(wanted.bottom, hairline() | ui::opacity(v.bottom ? 1 : 0), ui::View()),
                           ui::Alignment::bottom);
    }
};

}  // namespace

ui::View dividedScrollView(ui::View scrollView, DividerEdges edges) {
    return std::move(scrollView) | DividedScrollViewGeometryModifier{edges};
}

}  // namespace nvk

#include "nvk/ui/DescSupport.h"
#include "nvk/ui/Modifiers.h"

namespace nvk::ui {

namespace {

// Wraps an overlay of the mask on the content: the overlay lays both out
// (the mask in the content's frame); this draws the content through the
// mask's alpha instead of over it.
class MaskDesc final : public detail::TransparentDesc {
public:
    using TransparentDesc::TransparentDesc;
    bool sameParameters(const ViewDesc&) const override { return true; }
    void render(const Node& node, RenderContext& ctx) const override {
        if (node.children.empty()) return;
        const Node& pair = *node.children.front();
        if (pair.children.size() != 2) return ctx.renderChildren(node);
        ctx.list().add(draw::BeginMasked{});
        ctx.render(*pair.children[0]);
        ctx.list().add(draw::BeginMask{});
        ctx.render(*pair.children[1]);
        ctx.list().add(draw::EndMask{});
    }
};

}  // namespace

View masked(View content, View mask, Alignment alignment) {
    return View(detail::makeDesc<MaskDesc>(overlaid(std::move(content), std::move(mask), alignment, false)));
}

}  // namespace nvk::ui

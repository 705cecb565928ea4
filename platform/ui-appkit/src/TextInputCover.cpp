/*
 * Wraps content so that, when asked to, a drawing recorded ahead of it reports the node's frame as
 * covered to NSTextInputSurface at replay.
 */
#include "nvk/ui/TextInputCover.h"

#include "nvk/NSTextInputPeer.h"
#include "nvk/ui/DescSupport.h"

namespace nvk::ui {

namespace {

class TextInputCoverDesc final : public detail::PassThroughDesc {
public:
    TextInputCoverDesc(View child, bool covers) : PassThroughDesc(std::move(child)), covers_(covers) {}
    bool sameParameters(const ViewDesc& o) const override { return static_cast<const TextInputCoverDesc&>(o).covers_ == covers_; }
    // The drawing copies the frame, as it runs at replay and must not depend on the node.
    void render(const Node& node, RenderContext& ctx) const override {
        // Reported where the covering content starts, in replay order.
        if (covers_)
            ctx.list().add(draw::CairoDrawing{[frame = node.frame](cairo_t* cr) { NSTextInputSurface::reportCovered(cr, frame); }});
        ctx.renderChildren(node);
    }

private:
    bool covers_;
};

}  // namespace

// The wrapper is there for false too, so switching covers changes a parameter, not the shape of
// the tree.
View coveringTextInput(View content, bool covers) {
    return View(detail::makeDesc<TextInputCoverDesc>(std::move(content), covers));
}

}  // namespace nvk::ui

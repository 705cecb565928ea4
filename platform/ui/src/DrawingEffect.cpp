/*
 * Wraps a view in an effect that a caller's function computes from a list of numbers and the
 * view's size. An update passes the old and new numbers to the parameter animation, and later
 * queries resolve the effect afresh from what the node presents at that moment. Drawing, the
 * reported transform and hit testing all go through that one resolution, so the function must give
 * equal results for equal input or they disagree.
 */
#include "nvk/ui/DrawingEffect.h"

#include <algorithm>

#include "AnimatedParameters.h"
#include "nvk/ui/DescSupport.h"

namespace nvk::ui {

namespace {

class DrawingEffectDesc final : public detail::TransparentDesc {
public:
    DrawingEffectDesc(View child, std::vector<double> value, DrawingEffectFunction effect, BlendMode blend)
        : TransparentDesc(std::move(child)), value_(std::move(value)), effect_(std::move(effect)), blend_(blend) {}
    // The function cannot be compared: a new description draws again.
    bool sameParameters(const ViewDesc&) const override { return false; }
    void update(Node& node, UpdatePass& pass, const UpdateReason& reason) const override {
        const std::vector<double>* previous =
            reason.oldDesc ? &static_cast<const DrawingEffectDesc&>(*reason.oldDesc).value_ : nullptr;
        // A list of another length cannot be paired with the new one entry by entry, so it counts
        // as having no previous values.
        if (previous && previous->size() != value_.size()) previous = nullptr;
        detail::animateParameters(node, pass, previous, value_);
        TransparentDesc::update(node, pass, reason);
    }
    bool advanceAnimation(Node& node, double now, std::uint64_t stamp) const override {
        return detail::advanceParameters(node, now, stamp);
    }
    // The effect in window coordinates.
    DrawingEffect resolved(const Node& node) const {
        // Work on a copy: presentParameters gets a writable pointer, and value_ must stay as
        // described.
        std::vector<double> v = value_;
        detail::presentParameters(node, v.data(), v.size());
        DrawingEffect e = effect_ ? effect_(v, node.frame.size) : DrawingEffect{};
        const Point o = node.frame.origin;
        // The function's transform is relative to the view's corner, so it is wrapped in a shift
        // by the frame origin and its opposite.
        e.transform = Affine::translation(o.x, o.y).concat(e.transform).concat(Affine::translation(-o.x, -o.y));
        return e;
    }
    void render(const Node& node, RenderContext& ctx) const override {
        const DrawingEffect e = resolved(node);
        if (!(e.opacity > 0)) return;
        auto& list = ctx.list();
        const bool transforms = !e.transform.isIdentity();
        if (transforms) {
            list.add(draw::Save{});
            list.add(draw::Concat{e.transform});
        }
        const bool layer = e.opacity < 1 || blend_ != BlendMode::normal;
        if (layer) list.add(draw::BeginLayer{std::min(e.opacity, 1.0), blend_});
        ctx.renderChildren(node);
        if (layer) list.add(draw::EndLayer{});
        if (transforms) list.add(draw::Restore{});
    }
    std::optional<Affine> visualTransform(const Node& node) const override {
        Affine t = resolved(node).transform;
        if (t.isIdentity()) return std::nullopt;
        return t;
    }
    bool isHitTestable(const Node& node) const override { return resolved(node).opacity > 0; }

private:
    std::vector<double> value_;
    DrawingEffectFunction effect_;
    BlendMode blend_;
};

}  // namespace

View withDrawingEffect(View content, std::vector<double> value, DrawingEffectFunction effect, BlendMode blend) {
    return View(detail::makeDesc<DrawingEffectDesc>(std::move(content), std::move(value), std::move(effect), blend));
}

}  // namespace nvk::ui

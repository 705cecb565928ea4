#include "nvk/ui/MatchedGeometry.h"

#include <algorithm>

#include "nvk/ui/DescSupport.h"
#include "nvk/ui/GraphCore.h"

namespace nvk::ui {

namespace {

std::vector<double> components(const Rect& r) { return {r.minX(), r.minY(), r.width(), r.height()}; }
Rect rectOf(const std::vector<double>& v) { return Rect(v[0], v[1], v[2], v[3]); }

// The animation the current layout gives frame changes of `node`: the
// innermost animated scope above it, else the update's own.
std::optional<Animation> layoutAnimation(const GraphCore& core, const Node& node) {
    for (const Node* n = &node; n; n = n->parent.lock().get())
        for (const auto& [scope, a] : core.animatedScopes)
            if (scope.lock().get() == n) return a;
    return core.updateAnimation;
}

Rect unionOfFrames(const Rect& a, const Rect& b) {
    const double x0 = std::min(a.minX(), b.minX()), y0 = std::min(a.minY(), b.minY());
    return Rect(x0, y0, std::max(a.maxX(), b.maxX()) - x0, std::max(a.maxY(), b.maxY()) - y0);
}

// The frames of the subtree's modifiers and groups, as the graph assigns
// them after layout (their children's union): effects clip to them.
void assignMatchedGroupFrames(Node& node) {
    for (auto& c : node.children) assignMatchedGroupFrames(*c);
    const ViewKind kind = node.desc->kind();
    if (kind == ViewKind::regular || kind == ViewKind::alias || node.children.empty()) return;
    Rect r = node.children.front()->frame;
    for (std::size_t i = 1; i < node.children.size(); ++i) r = unionOfFrames(r, node.children[i]->frame);
    node.frame = r;
}

// Moves every node of the subtree from where it would sit in `from` to
// its frame in `to` (a linear map of one onto the other).
void startMove(GraphCore& core, Node& node, const Rect& from, const Rect& to, const Animation& animation) {
    for (auto& c : node.children) assignMatchedGroupFrames(*c);
    const double sx = to.width() > 0 ? from.width() / to.width() : 1;
    const double sy = to.height() > 0 ? from.height() / to.height() : 1;
    auto visit = [&](auto& self, Node& n) -> void {
        const ViewKind kind = n.desc->kind();
        if (kind != ViewKind::alias && kind != ViewKind::empty && n.isMounted && !n.isRemoving) {
            const Rect& f = n.frame;
            const Rect start(from.minX() + (f.minX() - to.minX()) * sx, from.minY() + (f.minY() - to.minY()) * sy,
                             f.width() * sx, f.height() * sy);
            std::erase_if(core.frameAnimations, [&](const GraphCore::FrameAnimation& a) { return a.node.lock().get() == &n; });
            core.frameAnimations.push_back(GraphCore::FrameAnimation{n.weak_from_this(), start, f, animation, core.animationTime});
        }
        for (auto& c : n.children) self(self, *c);
    };
    visit(visit, node);
}

class MatchedGeometryDesc final : public detail::PassThroughDesc {
public:
    MatchedGeometryDesc(View child, std::string id, Namespace ns)
        : PassThroughDesc(std::move(child)), id_(std::move(id)), ns_(std::move(ns)) {}
    bool sameParameters(const ViewDesc& o) const override {
        const auto& other = static_cast<const MatchedGeometryDesc&>(o);
        return other.id_ == id_ && other.ns_ == ns_;
    }

    void placeChildren(Node& node, Rect bounds, ProposedViewSize p, LayoutPass& pass) const override {
        PassThroughDesc::placeChildren(node, bounds, p, pass);
        auto core = node.graph.lock();
        if (!core || !ns_) return;
        const double now = core->animationTime;
        auto [it, added] = ns_->entries.try_emplace(id_);
        auto& entry = it->second;
        const auto holder = entry.holder.lock();
        if (!added && holder.get() != &node && !(entry.frame == Rect())) {
            // The id changes hands: the newcomer starts where the last
            // holder was presented.
            const Rect from = entry.presentedAt(now);
            if (auto animation = layoutAnimation(*core, node); animation && !(from == bounds)) {
                startMove(*core, node, from, bounds, *animation);
                entry = {node.weak_from_this(), bounds, AnimationTrack{components(from), components(bounds), *animation, now}};
                return;
            }
        }
        // The same holder: follow its own frame animation, if any.
        std::optional<AnimationTrack> track;
        for (const auto& a : core->frameAnimations)
            if (a.node.lock().get() == &node) track = AnimationTrack{components(a.from), components(a.to), a.animation, a.start};
        if (!track && holder.get() == &node && entry.track && entry.frame == bounds) track = entry.track;
        entry = {node.weak_from_this(), bounds, std::move(track)};
    }

private:
    std::string id_;
    Namespace ns_;
};

}  // namespace

Rect MatchedGeometryNamespace::Entry::presentedAt(double now) const {
    if (!track || track->finishedAt(now)) return frame;
    return rectOf(track->valueAt(now));
}

View withMatchedGeometry(View content, std::string id, Namespace ns) {
    return View(detail::makeDesc<MatchedGeometryDesc>(std::move(content), std::move(id), std::move(ns)));
}

}  // namespace nvk::ui

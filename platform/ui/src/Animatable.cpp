/*
 * Implements animation in the view graph: values that interpolate, transactions changed for one
 * subtree, transitions for views that enter or leave, and fades between old and new content. Each
 * modifier becomes a description whose update reads or changes the transaction held by the graph
 * core, then reconciles its child under it. Tracks live in node data, are started by update and
 * are stepped by advanceAnimation until it returns false. Changes to the shared transaction last
 * only for the child's update, so siblings see the outer one.
 */
#include "nvk/ui/Animatable.h"

#include <algorithm>

#include "Internal.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/DescSupport.h"
#include "nvk/ui/GraphCore.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Observation.h"

namespace nvk::ui {

using detail::TransparentDesc;

// Lays out the light variant's four components and then the dark variant's, so both interpolate
// together and a change of scheme in the middle of an animation still finds the right color.
std::vector<double> AnimatableData<Color>::toVector(const Color& c) {
    RGBA l = c.resolve(ColorScheme::light), d = c.resolve(ColorScheme::dark);
    return {l.red, l.green, l.blue, l.alpha, d.red, d.green, d.blue, d.alpha};
}

// Reads the order toVector writes and needs at least eight elements.
Color AnimatableData<Color>::fromVector(const std::vector<double>& v) {
    return Color(RGBA{v[0], v[1], v[2], v[3]}, RGBA{v[4], v[5], v[6], v[7]});
}

namespace {

// MARK: Animated vector

struct VectorAnimation {
    // Empty while the value is at rest.
    std::optional<AnimationTrack> track;
};

// Feeds a vector to a body closure, which is evaluated again with the interpolated vector as the
// animation advances.
class AnimatedVectorDesc final : public ViewDesc {
public:
    AnimatedVectorDesc(std::vector<double> value, std::function<View(const std::vector<double>&)> body)
        : value_(std::move(value)), body_(std::move(body)) {}
    const void* typeKey() const override {
        // The address is the type's identity; the value is irrelevant.
        static const char key = 0;
        return &key;
    }
    ViewKind kind() const override { return ViewKind::transparent; }
    bool isStructural() const override { return true; }

    void update(Node& node, UpdatePass& pass, const UpdateReason& reason) const override {
        auto& core = pass.core();
        auto& state = node.dataAs<VectorAnimation>();
        // On the first build there is no old value to move from, so the target shows at once.
        if (reason.oldDesc) {
            const auto& previous = static_cast<const AnimatedVectorDesc&>(*reason.oldDesc).value_;
            // An update with an unchanged value, such as one caused by an animation tick, keeps
            // the running track and just samples it again.
            if (previous != value_) {
                if (auto animation = core.activeAnimation()) {
                    // A change in mid-flight starts from what is on screen rather than from the
                    // old target. If 0 to 10 has reached 4 when the target becomes 20, the new
                    // track runs from 4 to 20 without a jump.
                    auto from = state.track ? state.track->valueAt(core.animationTime) : previous;
                    state.track = AnimationTrack{std::move(from), value_, *animation, core.animationTime};
                    core.startAnimating(node);
                } else {
                    // A change without an animation also ends a running one; otherwise the old
                    // track would go on hiding the new value.
                    state.track.reset();
                }
            }
        }
        std::vector<double> shown = state.track ? state.track->valueAt(core.animationTime) : value_;
        View body = body_(shown);
        ++core.bodyEvaluations;
        std::vector<ChildEntry> entries;
        entries.push_back(ChildEntry{body.desc(), node.env, std::nullopt});
        pass.reconcile(node, std::move(entries));
    }
    bool advanceAnimation(Node& node, double now, std::uint64_t) const override {
        auto& state = node.dataAs<VectorAnimation>();
        if (!state.track) return false;
        bool done = state.track->finishedAt(now);
        // Invalidates on the last tick too: once the track is dropped, the next update passes
        // value_ itself to the body, so the animation ends exactly on its target.
        node.invalidate();
        if (done) state.track.reset();
        return !done;
    }

private:
    std::vector<double> value_;
    std::function<View(const std::vector<double>&)> body_;
};

// MARK: Transactions of a subtree

// Runs the child's update under a changed transaction and restores the
// outer one afterwards.
class TransactionScope {
public:
    // Copies the whole transaction, so the holder may change any part of it. Restoring in the
    // destructor covers early returns and exceptions as well.
    explicit TransactionScope(GraphCore& core) : core_(core), saved_(core.transaction) {}
    ~TransactionScope() { core_.transaction = saved_; }
    TransactionScope(const TransactionScope&) = delete;
    TransactionScope& operator=(const TransactionScope&) = delete;

private:
    GraphCore& core_;
    Transaction saved_;
};

// Frames that change in the subtree move with its animation.
void noteScope(Node& node, GraphCore& core) {
    // Holds the node weakly, so a noted scope doesn't keep a removed node alive. Call it after the
    // transaction has been changed, since it records the animation active at that moment.
    if (auto a = core.activeAnimation()) core.animatedScopes.emplace_back(node.weak_from_this(), *a);
}

class ImplicitAnimationDesc final : public TransparentDesc {
public:
    ImplicitAnimationDesc(View child, std::optional<Animation> animation, WatchedValue value)
        : TransparentDesc(std::move(child)), animation_(std::move(animation)), value_(std::move(value)) {}
    // Compares the animation as well as the watched value, although only a change of the value
    // sets the animation in motion.
    bool sameParameters(const ViewDesc& o) const override {
        auto& other = static_cast<const ImplicitAnimationDesc&>(o);
        return other.animation_ == animation_ && other.value_ == value_;
    }
    void update(Node& node, UpdatePass& pass, const UpdateReason& reason) const override {
        auto& core = pass.core();
        TransactionScope scope(core);
        // A first build has no old description and so doesn't count as a change.
        bool changed = reason.oldDesc && !(static_cast<const ImplicitAnimationDesc&>(*reason.oldDesc).value_ == value_);
        if (changed && !core.transaction.disablesAnimations) {
            // An empty animation_ replaces the outer animation too, so a change of the watched
            // value can switch animation off for the subtree. When the value is unchanged, the
            // outer transaction passes through.
            core.transaction.animation = animation_;
            noteScope(node, core);
        }
        TransparentDesc::update(node, pass, reason);
    }

private:
    std::optional<Animation> animation_;
    WatchedValue value_;
};

class TransactionChangeDesc final : public TransparentDesc {
public:
    TransactionChangeDesc(View child, std::function<void(Transaction&)> change, std::optional<WatchedValue> value)
        : TransparentDesc(std::move(child)), change_(std::move(change)), value_(std::move(value)) {}
    void update(Node& node, UpdatePass& pass, const UpdateReason& reason) const override {
        auto& core = pass.core();
        TransactionScope scope(core);
        // Without a watched value the change applies to each update, the first included; with one,
        // only to updates in which the value differs from the old description's.
        bool applies = !value_ || (reason.oldDesc && !(*static_cast<const TransactionChangeDesc&>(*reason.oldDesc).value_ == *value_));
        if (applies && change_) {
            change_(core.transaction);
            noteScope(node, core);
        }
        TransparentDesc::update(node, pass, reason);
    }

private:
    std::function<void(Transaction&)> change_;
    std::optional<WatchedValue> value_;
};

// The scoped content gets the transaction outside the scope back.
class ScopeEndDesc final : public TransparentDesc {
public:
    using TransparentDesc::TransparentDesc;
    bool sameParameters(const ViewDesc&) const override { return true; }
    void update(Node& node, UpdatePass& pass, const UpdateReason& reason) const override {
        auto& core = pass.core();
        // The stack can be empty, for instance because ScopeBeginDesc pushes nothing while
        // animations are disabled. The transaction then stays as it is.
        if (core.scopeStack.empty()) return TransparentDesc::update(node, pass, reason);
        TransactionScope scope(core);
        // Copied before the pop, which destroys the entry that back() refers to.
        Transaction outer = core.scopeStack.back();
        // Taken off while the content updates, so that a further scope end inside it finds the
        // next transaction out. With T0 and T1 on the stack, the first end restores T1 and one
        // nested in it restores T0.
        core.scopeStack.pop_back();
        core.transaction = outer;
        TransparentDesc::update(node, pass, reason);
        // Put back so that the pop in ScopeBeginDesc removes the entry it pushed.
        core.scopeStack.push_back(std::move(outer));
    }
};

class ScopeBeginDesc final : public TransparentDesc {
public:
    ScopeBeginDesc(View child, std::optional<Animation> animation) : TransparentDesc(std::move(child)), animation_(std::move(animation)) {}
    bool sameParameters(const ViewDesc& o) const override { return static_cast<const ScopeBeginDesc&>(o).animation_ == animation_; }
    void update(Node& node, UpdatePass& pass, const UpdateReason& reason) const override {
        auto& core = pass.core();
        if (core.transaction.disablesAnimations) return TransparentDesc::update(node, pass, reason);
        TransactionScope scope(core);
        // Pushed before the animation is replaced, since the matching end must give back the outer
        // transaction, not the scoped one.
        core.scopeStack.push_back(core.transaction);
        core.transaction.animation = animation_;
        TransparentDesc::update(node, pass, reason);
        core.scopeStack.pop_back();
    }

private:
    std::optional<Animation> animation_;
};

// MARK: Transitions

class TransitionDesc final : public TransparentDesc {
public:
    // The base gets an empty view because the real child depends on the phase: show builds it from
    // content_ through the transition.
    TransitionDesc(View content, AnyTransition transition)
        : TransparentDesc(View()), content_(std::move(content)), transition_(std::move(transition)) {}
    void update(Node& node, UpdatePass& pass, const UpdateReason& reason) const override {
        auto& core = pass.core();
        // An update that reaches a leaving node keeps it in its final phase; showing identity here
        // would bring the view back in the middle of its removal.
        if (node.isRemoving) return show(node, pass, TransitionPhase::didDisappear);
        auto animation = effectiveAnimation(core);
        if (!reason.oldDesc && animation) {
            // Inserted: appear from the transition's first phase.
            {
                TransactionScope scope(core);
                // The starting look must be set without animation. With the opacity transition,
                // this pass puts the view at 0 and the next one takes it to 1 under the animation.
                // A single pass would leave no earlier state to move from.
                core.transaction.animation.reset();
                show(node, pass, TransitionPhase::willAppear);
            }
            TransactionScope scope(core);
            core.transaction.animation = animation;
            show(node, pass, TransitionPhase::identity);
            return;
        }
        show(node, pass, TransitionPhase::identity);
    }
    // Moves the content to its final phase and returns the animation used for it. An empty result
    // means the removal isn't animated, and the content is left unchanged.
    std::optional<Animation> beginRemoval(Node& node, UpdatePass& pass) const override {
        auto& core = pass.core();
        auto animation = effectiveAnimation(core);
        if (!animation) return std::nullopt;
        TransactionScope scope(core);
        core.transaction.animation = animation;
        show(node, pass, TransitionPhase::didDisappear);
        return animation;
    }

private:
    std::optional<Animation> effectiveAnimation(const GraphCore& core) const {
        if (animationsDisabledByBuild()) return std::nullopt;
        if (!core.transaction.animates()) return std::nullopt;
        // The transition's own animation replaces the transaction's but can't start one by itself:
        // if the transaction doesn't animate, the checks above have already returned nothing.
        return transition_.ownAnimation() ? transition_.ownAnimation() : core.transaction.animation;
    }
    void show(Node& node, UpdatePass& pass, TransitionPhase phase) const {
        std::vector<ChildEntry> entries;
        // Reconciles against the same node in each phase, so content whose structure is equal in
        // two phases keeps its child nodes and only its parameters change.
        entries.push_back(ChildEntry{transition_.apply(content_, phase).desc(), node.env, std::nullopt});
        pass.reconcile(node, std::move(entries));
    }

    View content_;
    AnyTransition transition_;
};

// True for both willAppear and didDisappear, so a transition built on it enters from the same
// state it leaves to.
bool active(TransitionPhase p) { return p != TransitionPhase::identity; }

// MARK: Content transitions

struct CrossFade {
    // The child's drawing from before the change, shared rather than copied.
    std::shared_ptr<const DisplayList> old;
    std::optional<AnimationTrack> track;
};

class ContentTransitionDesc final : public TransparentDesc {
public:
    ContentTransitionDesc(View child, ContentTransition transition) : TransparentDesc(std::move(child)), transition_(transition) {}
    bool sameParameters(const ViewDesc& o) const override {
        return static_cast<const ContentTransitionDesc&>(o).transition_ == transition_;
    }
    void update(Node& node, UpdatePass& pass, const UpdateReason& reason) const override {
        auto& core = pass.core();
        auto animation = core.activeAnimation();
        const Node* child = node.children.empty() ? nullptr : node.children.front().get();
        // A fade needs an earlier drawing to start from and a child that really differs. Comparing
        // the child descriptions keeps a change of the transition setting alone from starting one.
        bool changes = reason.oldDesc && reason.descChanged && child && child->recorded &&
                       !detail::sameDesc(static_cast<const ContentTransitionDesc&>(*reason.oldDesc).child().desc(), child_.desc());
        if (changes && animation && transition_ != ContentTransition::identity) {
            auto& fade = node.dataAs<CrossFade>();
            // Must be taken before the update below, after which the child can be recorded with
            // its new content.
            fade.old = child->recorded;
            // Runs from 0, all old, to 1, all new. Another change during a fade starts again from
            // 0 with the child's latest recording as the old drawing.
            fade.track = AnimationTrack{{0}, {1}, *animation, core.animationTime};
            core.startAnimating(node);
        }
        TransparentDesc::update(node, pass, reason);
    }
    bool advanceAnimation(Node& node, double now, std::uint64_t stamp) const override {
        auto& fade = node.dataAs<CrossFade>();
        if (!fade.track) return false;
        // Marked before the test for the end, so the final tick also redraws, this time without
        // the old drawing.
        node.markDrawChanged(stamp);
        if (!fade.track->finishedAt(now)) return true;
        // Releases the old drawing along with the track.
        fade = CrossFade{};
        return false;
    }
    void render(const Node& node, RenderContext& ctx) const override {
        // The data pointer is null on a node without fade state, in which case the children are
        // drawn plainly.
        auto* fade = static_cast<const CrossFade*>(node.data.get());
        auto graph = node.graph.lock();
        if (!fade || !fade->track || !fade->old || !graph) return ctx.renderChildren(node);
        // An animation curve may overshoot. A value of 1.1 would make the old layer's opacity 1 -
        // f negative, so the progress is kept within 0 to 1.
        double f = std::clamp(fade->track->valueAt(graph->animationTime)[0], 0.0, 1.0);
        if (transition_ == ContentTransition::numericText) return renderRoll(node, ctx, fade->old, f);
        // The old drawing goes first and the new one over it: at f = 0.25 they are drawn at 0.75
        // and 0.25.
        ctx.list().add(draw::BeginLayer{1 - f, BlendMode::normal});
        ctx.list().add(draw::Sublist{fade->old});
        ctx.list().add(draw::EndLayer{});
        ctx.list().add(draw::BeginLayer{f, BlendMode::normal});
        ctx.renderChildren(node);
        ctx.list().add(draw::EndLayer{});
    }

private:
    // Numeric text rolls: the old drawing rises out of the frame while the
    // new one rises into it from below, each fading, clipped to the frame.
    void renderRoll(const Node& node, RenderContext& ctx, const std::shared_ptr<const DisplayList>& old, double f) const {
        // The two drawings stay one frame height apart. With h = 20 and f = 0.25 the old one is
        // shifted by -5 and the new one by 15; at f = 1 the shifts are -20 and 0.
        const double h = node.frame.height();
        ctx.list().add(draw::Save{});
        // Without the clip, the shifted drawings would show above and below the frame while they
        // roll.
        ctx.list().add(draw::ClipRect{node.frame});
        ctx.list().add(draw::BeginLayer{1 - f, BlendMode::normal});
        ctx.list().add(draw::Save{});
        ctx.list().add(draw::Concat{Affine::translation(0, -f * h)});
        ctx.list().add(draw::Sublist{old});
        ctx.list().add(draw::Restore{});
        ctx.list().add(draw::EndLayer{});
        ctx.list().add(draw::BeginLayer{f, BlendMode::normal});
        ctx.list().add(draw::Save{});
        ctx.list().add(draw::Concat{Affine::translation(0, (1 - f) * h)});
        ctx.renderChildren(node);
        ctx.list().add(draw::Restore{});
        ctx.list().add(draw::EndLayer{});
        ctx.list().add(draw::Restore{});
    }
    ContentTransition transition_;
};

}  // namespace

View animatedVector(std::vector<double> value, std::function<View(const std::vector<double>&)> body) {
    return View(detail::makeDesc<AnimatedVectorDesc>(std::move(value), std::move(body)));
}

View withImplicitAnimation(View content, std::optional<Animation> animation, WatchedValue value) {
    return View(detail::makeDesc<ImplicitAnimationDesc>(std::move(content), std::move(animation), std::move(value)));
}

// Nests as begin(body(end(content))), so the animation applies to what the body adds around the
// content, while the content itself updates under the transaction from outside. Without a body,
// the end sits directly inside the begin.
View withScopedAnimation(View content, std::optional<Animation> animation, std::function<View(View)> body) {
    View inner(detail::makeDesc<ScopeEndDesc>(std::move(content)));
    return View(detail::makeDesc<ScopeBeginDesc>(body ? body(std::move(inner)) : std::move(inner), std::move(animation)));
}

View withTransactionChange(View content, std::function<void(Transaction&)> change, std::optional<WatchedValue> value) {
    return View(detail::makeDesc<TransactionChangeDesc>(std::move(content), std::move(change), std::move(value)));
}

AnyTransition AnyTransition::identity() {
    return AnyTransition([](View c, TransitionPhase) { return c; });
}

// Applies the opacity modifier in each phase and varies only its number, so the structure is the
// same throughout and the value can interpolate.
AnyTransition AnyTransition::opacity() {
    return AnyTransition([](View c, TransitionPhase p) { return withOpacity(std::move(c), active(p) ? 0 : 1); });
}

AnyTransition AnyTransition::scale(double scale, UnitPoint anchor) {
    return AnyTransition([=](View c, TransitionPhase p) {
        double s = active(p) ? scale : 1;
        return transformed(std::move(c), s, s, anchor, {});
    });
}

AnyTransition AnyTransition::offset(double x, double y) {
    return AnyTransition([=](View c, TransitionPhase p) {
        return transformed(std::move(c), 1, 1, {}, active(p) ? Point{x, y} : Point{});
    });
}

AnyTransition AnyTransition::move(Edge edge) {
    // One unit towards the edge on a single axis: leading gives {-1, 0} and bottom gives {0, 1}.
    // The shift is relative, unlike the fixed distances that offset takes.
    Size away{edge == Edge::leading ? -1.0 : edge == Edge::trailing ? 1.0 : 0.0,
              edge == Edge::top ? -1.0 : edge == Edge::bottom ? 1.0 : 0.0};
    return AnyTransition([=](View c, TransitionPhase p) {
        return detail::transformedRelative(std::move(c), 1, 1, {}, active(p) ? away : Size{});
    });
}

// Enters from the given edge and leaves by the opposite one, fading both ways: push(leading) comes
// in from leading and goes out at trailing.
AnyTransition AnyTransition::push(Edge edge) {
    Edge opposite = edge == Edge::leading ? Edge::trailing
                    : edge == Edge::trailing ? Edge::leading
                    : edge == Edge::top ? Edge::bottom
                                        : Edge::top;
    return asymmetric(move(edge).combined(opacity()), move(opposite).combined(opacity()));
}

AnyTransition AnyTransition::slide() { return asymmetric(move(Edge::leading), move(Edge::trailing)); }

AnyTransition AnyTransition::modifier(std::function<View(View)> activeBody, std::function<View(View)> identityBody) {
    return AnyTransition([=](View c, TransitionPhase p) { return active(p) ? activeBody(std::move(c)) : identityBody(std::move(c)); });
}

AnyTransition AnyTransition::asymmetric(AnyTransition insertion, AnyTransition removal) {
    // Both are applied in every phase so the structure stays the same from
    // insertion to removal and each moves from where the other left it.
    return AnyTransition([insertion, removal](View c, TransitionPhase p) {
        // On willAppear the insertion gets that phase and the removal gets identity; on
        // didDisappear it is the reverse; on identity both rest. With move(leading) and
        // move(trailing), the shifts are {-1, 0} and none on entering, then none and {1, 0} on
        // leaving.
        View in = insertion.apply(std::move(c), p == TransitionPhase::willAppear ? p : TransitionPhase::identity);
        return removal.apply(std::move(in), p == TransitionPhase::didDisappear ? p : TransitionPhase::identity);
    });
}

AnyTransition AnyTransition::combined(AnyTransition other) const {
    // Copied because the closure outlives this call and may outlive the object it was called on.
    AnyTransition self = *this;
    // This transition is applied first, closest to the content, and the other wraps its result;
    // both get the same phase.
    AnyTransition t([self, other](View c, TransitionPhase p) { return other.apply(self.apply(std::move(c), p), p); });
    // This transition's own animation takes precedence, and the other's is used only when there is
    // none.
    t.animation_ = animation_ ? animation_ : other.animation_;
    return t;
}

AnyTransition AnyTransition::animation(std::optional<Animation> animation) const {
    // Changes a copy, so a transition can be reused with different animations.
    AnyTransition t = *this;
    t.animation_ = std::move(animation);
    return t;
}

View withContentTransition(View content, ContentTransition transition) {
    return View(detail::makeDesc<ContentTransitionDesc>(std::move(content), transition));
}

View transitioned(View content, AnyTransition transition) {
    // An explicit id takes the transition inside it: a new id is a new view,
    // so the old one leaves with the transition and the new one enters with
    // it, in the same update (and under its animation), as they would if
    // the transition were set inside the id.
    if (auto identity = detail::explicitIdentity(content))
        return identified(transitioned(std::move(identity->second), std::move(transition)), std::move(identity->first));
    // Reached once the outermost layer carries no explicit id. The recursion above peels nested
    // ids one at a time, so the transition lands inside the innermost and the ids are put back
    // around it in their old order.
    return View(detail::makeDesc<TransitionDesc>(std::move(content), std::move(transition)));
}

}  // namespace nvk::ui

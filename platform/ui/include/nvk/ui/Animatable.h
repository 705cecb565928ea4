#pragma once
// Animatable views, implicit and scoped animations, transactions and
// transitions.
//
//   Circle() | opacity(on ? 1 : 0) | animation(Animation::easeInOut(), on);
//   withAnimation([&] { shown.set(false); });  // a view with a transition leaves
//   Text("Saved") | transition(AnyTransition::opacity());
//
// Opacity, offsets, scale and frames move under the update's animation by
// themselves; other values move through `animatableValue`, whose body is
// evaluated again with the presented value on each frame.

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "nvk/ui/Animation.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/Geometry.h"
#include "nvk/ui/View.h"

namespace nvk::ui {

// MARK: Animatable data

// How a value moves: as a vector of doubles, interpolated component by
// component. Specialise for your own types.
template <class T>
struct AnimatableData;

template <>
struct AnimatableData<double> {
    static std::vector<double> toVector(double v) { return {v}; }
    static double fromVector(const std::vector<double>& v) { return v[0]; }
};
template <>
struct AnimatableData<Point> {
    static std::vector<double> toVector(Point p) { return {p.x, p.y}; }
    static Point fromVector(const std::vector<double>& v) { return {v[0], v[1]}; }
};
template <>
struct AnimatableData<Size> {
    static std::vector<double> toVector(Size s) { return {s.width, s.height}; }
    static Size fromVector(const std::vector<double>& v) { return {v[0], v[1]}; }
};
template <>
struct AnimatableData<Rect> {
    static std::vector<double> toVector(const Rect& r) { return {r.minX(), r.minY(), r.width(), r.height()}; }
    static Rect fromVector(const std::vector<double>& v) { return Rect(v[0], v[1], v[2], v[3]); }
};
// Both appearances, channel by channel.
template <>
struct AnimatableData<Color> {
    static std::vector<double> toVector(const Color& c);
    static Color fromVector(const std::vector<double>& v);
};
template <>
struct AnimatableData<std::vector<double>> {
    static std::vector<double> toVector(std::vector<double> v) { return v; }
    static std::vector<double> fromVector(const std::vector<double>& v) { return v; }
};

// A view built from a value that moves to each new value under the
// update's animation: `body` sees the presented value.
View animatedVector(std::vector<double> value, std::function<View(const std::vector<double>&)> body);
template <class T, class F>
View animatableValue(const T& value, F body) {
    return animatedVector(AnimatableData<T>::toVector(value),
                          [body = std::move(body)](const std::vector<double>& v) { return body(AnimatableData<T>::fromVector(v)); });
}

// MARK: Animations and transactions of a subtree

// A value compared with the one of the previous update.
struct WatchedValue {
    std::shared_ptr<const void> value;
    bool (*equal)(const void*, const void*) = nullptr;
    bool operator==(const WatchedValue& o) const { return equal == o.equal && equal(value.get(), o.value.get()); }
};
template <class T>
WatchedValue watched(T v) {
    return {std::make_shared<const T>(std::move(v)),
            [](const void* a, const void* b) { return *static_cast<const T*>(a) == *static_cast<const T*>(b); }};
}

// When `value` differs from the previous update's, the subtree's changes
// use `animation`; none makes them jump even inside an animated outer
// transaction. A transaction that disables animations is left alone.
View withImplicitAnimation(View content, std::optional<Animation> animation, WatchedValue value);
template <class T>
    requires std::equality_comparable<T>
auto animation(std::optional<Animation> a, T value) {
    return decorator([a, w = watched(std::move(value))](View c) { return withImplicitAnimation(std::move(c), a, w); });
}
// The modifiers `body` applies to the content change with `animation`; the
// content itself keeps the outer transaction.
View withScopedAnimation(View content, std::optional<Animation> animation, std::function<View(View)> body);
inline auto animation(std::optional<Animation> a, std::function<View(View)> body) {
    return decorator([a, body = std::move(body)](View c) { return withScopedAnimation(std::move(c), a, body); });
}
// Changes the transaction of the subtree's updates: on every update, or
// only when `value` changed.
View withTransactionChange(View content, std::function<void(Transaction&)> change, std::optional<WatchedValue> value);
inline auto transaction(std::function<void(Transaction&)> change) {
    return decorator([change = std::move(change)](View c) { return withTransactionChange(std::move(c), change, std::nullopt); });
}
template <class T>
    requires std::equality_comparable<T>
auto transaction(T value, std::function<void(Transaction&)> change) {
    return decorator([change = std::move(change), w = watched(std::move(value))](View c) {
        return withTransactionChange(std::move(c), change, w);
    });
}

// MARK: Transitions

enum class TransitionPhase { willAppear, identity, didDisappear };

// How a view enters and leaves: the content as it looks in each phase.
// Animated when its insertion or removal happens in an animated
// transaction (or with the transition's own animation).
class AnyTransition {
public:
    using Apply = std::function<View(View, TransitionPhase)>;
    explicit AnyTransition(Apply apply) : apply_(std::move(apply)) {}

    static AnyTransition identity();
    static AnyTransition opacity();
    static AnyTransition scale(double scale = 0, UnitPoint anchor = UnitPoint::center());
    static AnyTransition offset(double x, double y);
    // From (and back to) just beyond the edge: an offset of the view's own size.
    static AnyTransition move(Edge edge);
    // In from `edge` and out towards the opposite edge, fading.
    static AnyTransition push(Edge edge);
    // In from the leading edge, out towards the trailing edge.
    static AnyTransition slide();
    static AnyTransition modifier(std::function<View(View)> active, std::function<View(View)> identity);
    static AnyTransition asymmetric(AnyTransition insertion, AnyTransition removal);

    AnyTransition combined(AnyTransition other) const;
    // The transition with its own animation, used in place of the
    // transaction's.
    AnyTransition animation(std::optional<Animation> animation) const;

    View apply(View content, TransitionPhase phase) const { return apply_(std::move(content), phase); }
    const std::optional<Animation>& ownAnimation() const { return animation_; }

private:
    Apply apply_;
    std::optional<Animation> animation_{};
};

View transitioned(View content, AnyTransition transition);
inline auto transition(AnyTransition t) {
    return decorator([t = std::move(t)](View c) { return transitioned(std::move(c), t); });
}

// MARK: Content transitions

// How a view's own content changes in place under an animation: identity
// swaps it at once; opacity and interpolate cross-fade the old drawing into
// the new one; numeric text rolls, the old drawing rising out of the frame
// as the new one rises into it, both fading.
enum class ContentTransition { identity, opacity, interpolate, numericText };
View withContentTransition(View content, ContentTransition transition);
inline auto contentTransition(ContentTransition t) {
    return decorator([t](View c) { return withContentTransition(std::move(c), t); });
}

}  // namespace nvk::ui

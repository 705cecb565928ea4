#pragma once
// Lifecycle actions. They run after the tree is updated (never inside a
// body evaluation), on the main thread, in tree order:
//   onAppear      when the view enters the tree;
//   onDisappear   when it leaves;
//   onChange      when a value differs (==) from the one of the previous
//                 evaluation, with (old, new); `initial` also on appear;
//   onGeometryChange  after a layout, when a value computed from the
//                 view's geometry differs from the last one (the first
//                 layout counts).
// View tasks (`task`) are in ViewTask.h.

#include <concepts>
#include <functional>
#include <optional>

#include "nvk/ui/Geometry.h"
#include "nvk/ui/GeometryProxy.h"
#include "nvk/ui/Node.h"
#include "nvk/ui/View.h"
#include "nvk/ui/DescSupport.h"

namespace nvk::ui {


View withAppearAction(View content, std::function<void()> action, bool onAppear);
inline auto onAppear(std::function<void()> action) {
    return decorator([a = std::move(action)](View c) { return withAppearAction(std::move(c), a, true); });
}
inline auto onDisappear(std::function<void()> action) {
    return decorator([a = std::move(action)](View c) { return withAppearAction(std::move(c), a, false); });
}

// The geometry of a node after the last layout.
GeometryProxy geometryProxy(const Node& node);

// Views whose nodes are told when a layout has finished.
class LayoutObserverDesc : public detail::TransparentDesc {
public:
    using TransparentDesc::TransparentDesc;
    void mounted(Node& node, UpdatePass& pass) const override;
    void layoutFinished(Node& node, std::vector<std::function<void()>>& actions) const override = 0;
};

template <std::equality_comparable T>
class ChangeDesc final : public detail::TransparentDesc {
public:
    ChangeDesc(View child, T value, bool initial, std::function<void(const T&, const T&)> action)
        : TransparentDesc(std::move(child)), value_(std::move(value)), initial_(initial), action_(std::move(action)) {}
    void mounted(Node&, UpdatePass& pass) const override {
        if (initial_) pass.enqueue([action = action_, v = value_] { action(v, v); });
    }
    void update(Node& node, UpdatePass& pass, const UpdateReason& reason) const override {
        if (auto* old = dynamic_cast<const ChangeDesc*>(reason.oldDesc.get()); old && !(old->value_ == value_))
            pass.enqueue([action = action_, o = old->value_, v = value_] { action(o, v); });
        TransparentDesc::update(node, pass, reason);
    }

private:
    T value_;
    bool initial_;
    std::function<void(const T&, const T&)> action_;
};

template <std::equality_comparable T>
auto onChange(T value, std::function<void(const T&, const T&)> action, bool initial = false) {
    return decorator([value = std::move(value), action = std::move(action), initial](View c) {
        return View(detail::makeDesc<ChangeDesc<T>>(std::move(c), value, initial, action));
    });
}

template <std::equality_comparable T>
class GeometryChangeDesc final : public LayoutObserverDesc {
public:
    GeometryChangeDesc(View child, std::function<T(const GeometryProxy&)> value, std::function<void(const T&)> action)
        : LayoutObserverDesc(std::move(child)), value_(std::move(value)), action_(std::move(action)) {}
    void layoutFinished(Node& node, std::vector<std::function<void()>>& actions) const override {
        struct Last {
            std::optional<T> value{};
        };
        auto& last = node.dataAs<Last>();
        T v = value_(geometryProxy(node));
        if (last.value && *last.value == v) return;
        last.value = v;
        actions.push_back([action = action_, v] { action(v); });
    }

private:
    std::function<T(const GeometryProxy&)> value_;
    std::function<void(const T&)> action_;
};

template <class F, class A>
auto onGeometryChange(F value, A action) {
    using T = std::decay_t<std::invoke_result_t<F, const GeometryProxy&>>;
    return decorator([value = std::move(value), action = std::move(action)](View c) {
        return View(detail::makeDesc<GeometryChangeDesc<T>>(std::move(c), value, action));
    });
}

}  // namespace nvk::ui

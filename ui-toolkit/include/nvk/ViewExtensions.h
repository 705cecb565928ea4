#pragma once
// Generic view-building helpers every screen composes with: conditional
// application of a transform, geometry reading into a binding, an optional
// navigation subtitle and an image renderer. Pure view building: they run
// while a body is evaluated, on the main thread, and keep no state.
//
//   content | applyIf(isCompact, [](View v) { return v | padding(4); })

#include <concepts>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "nvk/ui/Containers.h"
#include "nvk/ui/ImageRenderer.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/State.h"
#include "nvk/ui/View.h"

namespace nvk {

// The two-branch conditional: the then-transform of the view when the
// condition holds (true branch), else the else-transform (false branch).
// A change of the condition switches branches, so state inside the
// content does not carry over. Each transform is called at most once, at
// application, and not kept.
template <class Then, class Else>
auto applyIfElse(bool condition, Then then, Else otherwise) {
    return ui::decorator([condition, then = std::move(then), otherwise = std::move(otherwise)](ui::View self) {
        if (condition) return ui::If(true, ui::View(then(std::move(self))), ui::View());
        return ui::If(false, ui::View(), ui::View(otherwise(std::move(self))));
    });
}

template <class Then>
auto applyIf(bool condition, Then then) {
    return applyIfElse(condition, std::move(then), [](ui::View self) { return self; });
}

// As applyIfElse, on whether an optional holds a value; the then-transform
// gets the view and the unwrapped value.
template <class T, class Then, class Else>
auto applyIfLetElse(const std::optional<T>& value, Then then, Else otherwise) {
    return ui::decorator([value, then = std::move(then), otherwise = std::move(otherwise)](ui::View self) {
        if (value) return ui::If(true, ui::View(then(std::move(self), *value)), ui::View());
        return ui::If(false, ui::View(), ui::View(otherwise(std::move(self))));
    });
}

template <class T, class Then>
auto applyIfLet(const std::optional<T>& value, Then then) {
    return applyIfLetElse(value, std::move(then), [](ui::View self) { return self; });
}

// The platform's geometry-change action: `value` is computed from the
// view's geometry after each layout and `action` called when it changes.
template <class Value, class Action>
auto onGeometryChangeAction(Value value, Action action) {
    return ui::onGeometryChange(std::move(value), std::move(action));
}

// Keeps a binding equal to a value measured from the view's geometry; it
// is written only when the value changes.
template <class Transform, class T>
auto readGeometry(Transform transform, ui::Binding<T> binding) {
    return onGeometryChangeAction(std::move(transform), [binding](const T& v) { binding.set(v); });
}

// The navigation subtitle when one is given (true branch, type-erased);
// otherwise the view unchanged, so an inherited subtitle stays.
inline auto navigationSubtitleIfPresent(std::optional<std::string> subtitle) {
    return applyIfLet(subtitle, [](ui::View self, const std::string& s) {
        return ui::AnyView(std::move(self) | ui::navigationSubtitle(s));
    });
}

// An image renderer whose content is a copy of the view.
inline ui::ImageRenderer imageRenderer(const ui::View& self) { return ui::ImageRenderer(self); }

}  // namespace nvk

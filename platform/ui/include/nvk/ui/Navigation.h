#pragma once
// Navigation stacks: a root screen and screens pushed over it. The path is
// a list of values (bound to the caller's state, or kept by the stack);
// each value is shown by the destination registered for its type with
// navigationDestination anywhere in the stack's content. Links push a
// value or a ready view; `NavigationActionsKey` offers push, pop and back
// to the root. Every screen on the stack stays in the tree with its state;
// only the top one is drawn, hit and announced. The top screen's
// navigation title is published (NavigationTitleKey) for a toolbar.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "nvk/ui/Preferences.h"
#include "nvk/ui/State.h"
#include "nvk/ui/View.h"
#include "nvk/ui/ViewId.h"

namespace nvk::ui {

// One value on a navigation path: any equality-comparable, hashable value.
class NavigationValue {
public:
    template <class T>
        requires(!std::same_as<std::decay_t<T>, NavigationValue> && !std::same_as<std::decay_t<T>, View> &&
                 std::equality_comparable<std::decay_t<T>> &&
                 requires(const std::decay_t<T>& v) { std::hash<std::decay_t<T>>{}(v); })
    NavigationValue(T&& value)  // NOLINT: implicit by design
        : type_(&typeid(std::decay_t<T>)), id_(value), value_(std::make_shared<const std::decay_t<T>>(std::forward<T>(value))) {}
    NavigationValue(const char* s) : NavigationValue(std::string(s)) {}

    const std::type_info& type() const { return *type_; }
    template <class T>
    const T* as() const {
        return *type_ == typeid(T) ? static_cast<const T*>(value_.get()) : nullptr;
    }
    const ViewId& id() const { return id_; }
    bool operator==(const NavigationValue& o) const { return id_ == o.id_; }

private:
    const std::type_info* type_;
    ViewId id_;
    std::shared_ptr<const void> value_;
};
using NavigationPath = std::vector<NavigationValue>;

struct NavigationActions {
    std::function<void(NavigationValue)> push;
    std::function<void(View)> pushView;
    std::function<void()> pop;
    std::function<void()> popToRoot;
};
struct NavigationActionsKey {
    using Value = std::shared_ptr<const NavigationActions>;  // null outside a stack
    static Value defaultValue() { return nullptr; }
};

View NavigationStack(View root);
View NavigationStack(Binding<NavigationPath> path, View root);

namespace detail {
using DestinationBuilder = std::function<View(const NavigationValue&)>;
View withNavigationDestination(View content, const std::type_info& type, DestinationBuilder build);
}  // namespace detail

template <class T, class F>
auto navigationDestination(F destination) {
    return decorator([destination](View c) {
        return detail::withNavigationDestination(std::move(c), typeid(T), [destination](const NavigationValue& v) {
            return View(destination(*v.as<T>()));
        });
    });
}

// A button that pushes a value, or a view, onto the enclosing stack.
View NavigationLink(View label, NavigationValue value);
View NavigationLink(const std::string& title, NavigationValue value);
View NavigationLinkTo(View label, View destination);

// The title of the screen shown; the first one set along the tree wins.
struct NavigationTitleKey {
    using Value = std::optional<std::string>;
    static Value defaultValue() { return std::nullopt; }
    template <class Next>
    static void reduce(Value& value, Next&& next) {
        if (!value) value = next();
    }
};
inline auto navigationTitle(std::string title) { return preference<NavigationTitleKey>(std::move(title)); }

// A screen that draws its own way back hides the stack's Back button.
struct NavigationBackButtonHiddenKey {
    using Value = bool;
    static Value defaultValue() { return false; }
    template <class Next>
    static void reduce(Value& value, Next&& next) {
        if (!value) value = next();
    }
};
inline auto navigationBarBackButtonHidden(bool hidden = true) { return preference<NavigationBackButtonHiddenKey>(hidden); }

// The stack's own chrome, published as window toolbar items: the top
// screen's title as the principal item and, above the root, a Back button
// (navigation placement) that pops one screen.
inline constexpr const char* kNavigationBackItem = "navigation-back";
inline constexpr const char* kNavigationTitleItem = "navigation-title";

}  // namespace nvk::ui

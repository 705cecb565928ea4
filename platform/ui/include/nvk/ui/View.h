#pragma once
// Value views.
//
// A View is an immutable, cheaply copied description (the type-erased view
// of the original framework; AnyView is the same type). Custom views are
// plain structs with a body:
//
//   struct Greeting {
//       std::string name;
//       View body(ViewContext& ctx) const {
//           auto taps = ctx.state<int>(0);
//           return VStack({Text("Hello " + name), Button("Tap", [taps] { taps.mutate([](int& n) { ++n; }); })});
//       }
//       bool operator==(const Greeting&) const = default;  // optional: lets the graph skip equal views
//   };
//   View v = Greeting{"you"};
//
// Modifiers are applied with `|`, innermost first, so a call site reads
// like the layout it describes:
//
//   Text("Title") | font(Font::system(14, FontWeight::bold)) | padding(16) | frame({.width = 550});
//
// A modifier is any value with `View body(View content) const` (applied at
// once), or `View body(ViewContext&, View content) const` (a stateful
// modifier, evaluated like a custom view with its own identity and state).
// Every module adds its own modifiers the same way.

#include <concepts>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "nvk/ui/Color.h"
#include "nvk/ui/Environment.h"
#include "nvk/ui/Node.h"
#include "nvk/ui/State.h"
#include "nvk/ui/ViewInvalidator.h"

namespace nvk::ui {

class View;
class ViewContext;

template <class T>
concept CustomView = !std::same_as<std::decay_t<T>, View> && !std::same_as<std::decay_t<T>, Color> &&
                     (requires(const T& v, ViewContext& c) {
                         { v.body(c) } -> std::convertible_to<View>;
                     } || requires(const T& v) {
                         { v.body() } -> std::convertible_to<View>;
                     });

class View {
public:
    // The empty view: no space, nothing drawn.
    View();
    explicit View(DescPtr desc) : desc_(std::move(desc)) {}
    // A colour fills the space it is offered.
    View(Color color);  // NOLINT: implicit by design
    template <CustomView T>
    View(T value);  // NOLINT: implicit by design

    const DescPtr& desc() const { return desc_; }
    bool isEmpty() const;

private:
    DescPtr desc_;
};

using AnyView = View;

// Reads state and environment while a body is evaluated. Only valid during
// that evaluation. State slots are matched by call order, so call `state`
// unconditionally and in the same order on every evaluation.
class ViewContext {
public:
    ViewContext(Node& node, UpdatePass& pass) : node_(node), pass_(pass) {}

    // State that survives re-evaluation; the first initial value wins.
    template <class T>
    State<T> state(T initial) {
        return stateWith<T>([&] { return std::move(initial); });
    }
    template <class T, class F>
    State<T> stateWith(F&& makeInitial) {
        auto& s = slot<StateBox<T>>();
        if (!s) s = std::make_shared<StateBox<T>>(std::forward<F>(makeInitial)(), node_.weak_from_this());
        return State<T>(std::static_pointer_cast<StateBox<T>>(s));
    }
    // An object made once per identity and kept while the view is shown.
    template <class T, class F>
    std::shared_ptr<T> stateObject(F&& make) {
        auto& s = slot<T>();
        if (!s) s = std::shared_ptr<T>(std::forward<F>(make)());
        return std::static_pointer_cast<T>(s);
    }
    // Re-evaluates this view when called, from any thread; for change
    // sources outside the view layer, kept by a state object.
    ViewInvalidator invalidator() { return ViewInvalidator(node_.weak_from_this()); }

    template <EnvironmentKey K>
    const typename K::Value& environment() {
        const void* id = environmentKeyId<K>();
        bool known = false;
        for (const auto& r : node_.environmentReads) known = known || r.first == id;
        if (!known) node_.environmentReads.emplace_back(id, &EnvironmentValues::keyEqual<K>);
        return node_.env.get<K>();
    }
    // The whole environment; the view then re-evaluates on any change.
    const EnvironmentValues& environmentValues() {
        node_.readsWholeEnvironment = true;
        return node_.env;
    }
    ColorScheme colorScheme();

    Node& node() { return node_; }
    UpdatePass& pass() { return pass_; }

private:
    template <class T>
    std::shared_ptr<void>& slot() {
        static const char tag = 0;
        if (next_ < node_.slots.size()) {
            auto& s = node_.slots[next_++];
            if (s.type != &tag) s = Node::Slot{&tag, nullptr};
            return s.value;
        }
        node_.slots.push_back(Node::Slot{&tag, nullptr});
        ++next_;
        return node_.slots.back().value;
    }

    Node& node_;
    UpdatePass& pass_;
    std::size_t next_ = 0;
};

// The description of a custom view. Transparent: the body stands in its
// place for layout.
class CompositeDescBase : public ViewDesc {
public:
    ViewKind kind() const override { return ViewKind::transparent; }
    bool isStructural() const override { return true; }
    void update(Node& node, UpdatePass& pass, const UpdateReason& reason) const override;
    virtual View evaluate(ViewContext& ctx) const = 0;
};

template <class T>
class CompositeDesc final : public CompositeDescBase {
public:
    explicit CompositeDesc(T value) : value_(std::move(value)) {}
    const void* typeKey() const override { return &typeid(T); }
    bool equalTo(const ViewDesc& other) const override {
        if constexpr (std::equality_comparable<T>) {
            return value_ == static_cast<const CompositeDesc&>(other).value_;
        } else {
            return false;
        }
    }
    View evaluate(ViewContext& ctx) const override {
        if constexpr (requires { value_.body(ctx); }) {
            return value_.body(ctx);
        } else {
            return value_.body();
        }
    }
    const T& value() const { return value_; }

private:
    T value_;
};

template <CustomView T>
View::View(T value) : desc_(detail::makeDesc<CompositeDesc<T>>(std::move(value))) {}

// Modifiers.
template <class M>
concept ViewModifier = requires(const M& m, View content) {
    { m.body(std::move(content)) } -> std::convertible_to<View>;
};
template <class M>
concept StatefulViewModifier = requires(const M& m, ViewContext& ctx, View content) {
    { m.body(ctx, std::move(content)) } -> std::convertible_to<View>;
};

template <class M>
struct ModifiedContent {
    M modifier;
    View content;
    View body(ViewContext& ctx) const { return modifier.body(ctx, content); }
};

template <ViewModifier M>
View operator|(View content, const M& modifier) {
    return modifier.body(std::move(content));
}
template <StatefulViewModifier M>
    requires(!ViewModifier<M>)
View operator|(View content, const M& modifier) {
    return View(ModifiedContent<M>{modifier, std::move(content)});
}

// A modifier made from a function of the content.
template <class F>
struct Decorator {
    F apply;
    View body(View content) const { return apply(std::move(content)); }
};
template <class F>
Decorator<std::decay_t<F>> decorator(F&& f) {
    return {std::forward<F>(f)};
}

}  // namespace nvk::ui

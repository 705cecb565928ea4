#pragma once
// View-local state and bindings.
//
// State<T> is a handle to a ref-counted box owned by one view identity
// (ViewContext::state). Copies share the box, so closures and tasks may
// keep it; a write re-evaluates the owning view, and once that view has
// left the tree writes are ignored (reads still see the last value).
// Binding<T> is a pair of get/set functions; one made from a State keeps
// the same rule. Main thread only.

#include <functional>
#include <memory>
#include <utility>

#include "nvk/ui/Node.h"

namespace nvk::ui {

template <class T>
class Binding {
public:
    Binding(std::function<T()> get, std::function<void(T)> set) : get_(std::move(get)), set_(std::move(set)) {}

    static Binding constant(T value) {
        auto box = std::make_shared<const T>(std::move(value));
        return Binding([box] { return *box; }, [](T) {});
    }

    T get() const { return get_(); }
    T operator()() const { return get_(); }
    void set(T value) const { set_(std::move(value)); }

    // A binding to a part of this binding's value.
    template <class U, class Get, class Set>
    Binding<U> map(Get getPart, Set setPart) const {
        auto self = *this;
        return Binding<U>([self, getPart] { return getPart(self.get()); },
                          [self, setPart](U part) {
                              T whole = self.get();
                              setPart(whole, std::move(part));
                              self.set(std::move(whole));
                          });
    }

private:
    std::function<T()> get_;
    std::function<void(T)> set_;
};

template <class T>
class StateBox {
public:
    StateBox(T value, std::weak_ptr<Node> owner) : value_(std::move(value)), owner_(std::move(owner)) {}

    const T& get() const { return value_; }
    // Ignored once the owning view is gone.
    void set(T value) {
        auto owner = owner_.lock();
        if (!owner || !owner->isMounted) return;
        value_ = std::move(value);
        owner->invalidate();
    }
    bool isOwnerAlive() const {
        auto owner = owner_.lock();
        return owner && owner->isMounted;
    }

private:
    T value_;
    std::weak_ptr<Node> owner_;
};

template <class T>
class State {
public:
    explicit State(std::shared_ptr<StateBox<T>> box) : box_(std::move(box)) {}

    const T& get() const { return box_->get(); }
    const T& operator*() const { return box_->get(); }
    const T* operator->() const { return &box_->get(); }
    void set(T value) const { box_->set(std::move(value)); }
    template <class F>
    void mutate(F&& f) const {
        T copy = box_->get();
        std::forward<F>(f)(copy);
        box_->set(std::move(copy));
    }
    Binding<T> binding() const {
        auto box = box_;
        return Binding<T>([box] { return box->get(); }, [box](T v) { box->set(std::move(v)); });
    }
    bool isOwnerAlive() const { return box_->isOwnerAlive(); }

private:
    std::shared_ptr<StateBox<T>> box_;
};

}  // namespace nvk::ui

#pragma once
// View state kept in a small observable box: only views that read the
// value are re-evaluated when it changes, and writing a value equal to the
// current one re-evaluates nothing. The first box made for a view's
// identity is kept for as long as that identity.
//
//   auto count = observableValue(ctx, 0);
//   Button("Add", [count] { count.set(count.get() + 1); });

#include <memory>
#include <utility>

#include "nvk/ui/Observation.h"
#include "nvk/ui/State.h"
#include "nvk/ui/View.h"

namespace nvk {

template <class Value>
class ObservableBox {
public:
    explicit ObservableBox(Value value) : value_(std::move(value)) {}
    const Value& value() const {
        registrar_.access();
        return value_;
    }
    // An equal value is stored without telling anyone.
    void setValue(Value v) {
        if (v == value_) {
            value_ = std::move(v);
            return;
        }
        value_ = std::move(v);
        registrar_.notify();
    }

private:
    Value value_;
    ui::ObservationRegistrar registrar_;
};

template <class Value>
class ObservableValue {
public:
    explicit ObservableValue(std::shared_ptr<ObservableBox<Value>> box) : box_(std::move(box)) {}

    const Value& get() const { return box_->value(); }
    // Nothing is written when the value is equal to the current one.
    void set(Value v) const {
        if (box_->value() == v) return;
        box_->setValue(std::move(v));
    }
    template <class F>
    void mutate(F&& f) const {
        Value copy = box_->value();
        std::forward<F>(f)(copy);
        set(std::move(copy));
    }
    // Reads and writes go to the box itself.
    ui::Binding<Value> binding() const {
        auto box = box_;
        return ui::Binding<Value>([box] { return box->value(); }, [box](Value v) { box->setValue(std::move(v)); });
    }

private:
    std::shared_ptr<ObservableBox<Value>> box_;
};

template <class Value>
ObservableValue<Value> observableValue(ui::ViewContext& ctx, Value initial) {
    return ObservableValue<Value>(
        ctx.stateObject<ObservableBox<Value>>([&] { return std::make_shared<ObservableBox<Value>>(std::move(initial)); }));
}

}  // namespace nvk

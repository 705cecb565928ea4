#pragma once
// Derived two-way bindings: reads computed from a base binding, writes
// turned into whole-value writes of the base. They store nothing: every
// read goes to the base and every write through it.

#include <optional>
#include <utility>

#include "nvk/OptionalProtocol.h"
#include "nvk/Reference.h"
#include "nvk/ui/State.h"

namespace nvk {

// Logical negation both ways.
inline ui::Binding<bool> negated(const ui::Binding<bool>& base) {
    return ui::Binding<bool>([base] { return !base.get(); }, [base](bool n) { base.set(!n); });
}
// A binding whose reads are `get(base)` and whose writes store `set(n)`.
template <class T, class U, class Get, class Set>
ui::Binding<U> transformed(const ui::Binding<T>& base, Get get, Set set) {
    return ui::Binding<U>([base, get] { return get(base.get()); }, [base, set](U n) { base.set(set(std::move(n))); });
}
// The second form of negation, through the general transform.
inline ui::Binding<bool> negatedThroughTransform(const ui::Binding<bool>& base) {
    auto notOf = [](bool v) { return !v; };
    return transformed<bool, bool>(base, notOf, notOf);
}

// base[k] when present, else d; a write stores base[k] := n.
template <class Map>
ui::Binding<typename Map::mapped_type> valueForKey(const ui::Binding<Map>& base, typename Map::key_type k,
                                                    typename Map::mapped_type d) {
    using V = typename Map::mapped_type;
    return ui::Binding<V>(
        [base, k, d] {
            Map m = base.get();
            auto it = m.find(k);
            return it == m.end() ? d : it->second;
        },
        [base, k](V n) {
            Map m = base.get();
            m.insert_or_assign(k, std::move(n));
            base.set(std::move(m));
        });
}
// As valueForKey, but writing the default removes the key.
template <class Map>
ui::Binding<typename Map::mapped_type> valueForKeyRemovingDefault(const ui::Binding<Map>& base,
                                                                   typename Map::key_type k,
                                                                   typename Map::mapped_type d) {
    using V = typename Map::mapped_type;
    return ui::Binding<V>(
        [base, k, d] {
            Map m = base.get();
            auto it = m.find(k);
            return it == m.end() ? d : it->second;
        },
        [base, k, d](V n) {
            Map m = base.get();
            if (n == d) {
                m.erase(k);
            } else {
                m.insert_or_assign(k, std::move(n));
            }
            base.set(std::move(m));
        });
}

// Writes through, then calls action(old, new), also when they are equal.
template <class T, class Action>
ui::Binding<T> onSet(const ui::Binding<T>& base, Action action) {
    return ui::Binding<T>([base] { return base.get(); }, [base, action](T n) {
        T old = base.get();
        base.set(n);
        action(old, n);
    });
}

// base == v; a true write, or any write while base == v, stores v.
template <class T>
ui::Binding<bool> isEqualTo(const ui::Binding<T>& base, T v) {
    return ui::Binding<bool>([base, v] { return base.get() == v; }, [base, v](bool n) {
        if (n || base.get() == v) base.set(v);
    });
}

// base holds a value equal to v; true stores v, false clears a base holding v.
template <OptionalProtocol O>
ui::Binding<bool> isOptionalEqualTo(const ui::Binding<O>& base, OptionalWrapped<O> v) {
    return ui::Binding<bool>(
        [base, v] {
            auto w = optionalValue(base.get());
            return w.has_value() && *w == v;
        },
        [base, v](bool n) {
            if (n) {
                base.set(makeOptional<O>(v));
                return;
            }
            auto w = optionalValue(base.get());
            if (w.has_value() && *w == v) base.set(O());
        });
}

// base holds a value; false clears it, true does nothing.
template <OptionalProtocol O>
ui::Binding<bool> isNotNil(const ui::Binding<O>& base) {
    return ui::Binding<bool>([base] { return base.get().has_value(); }, [base](bool n) {
        if (!n) base.set(O());
    });
}

// f(base's value), or none; writing none clears a base whose value maps to
// a present result; a present write does nothing.
template <OptionalProtocol O, class F>
auto projectOptional(const ui::Binding<O>& base, F f) {
    using R = std::decay_t<std::invoke_result_t<F&, const OptionalWrapped<O>&>>;
    return ui::Binding<R>(
        [base, f] {
            auto w = optionalValue(base.get());
            return w.has_value() ? f(*w) : R();
        },
        [base, f](R n) {
            if (n.has_value()) return;
            auto w = optionalValue(base.get());
            if (w.has_value() && f(*w).has_value()) base.set(O());
        });
}

// g(base); a write stores s(n).
template <class R, class T, class G, class S>
ui::Binding<std::optional<R>> mapOptional(const ui::Binding<T>& base, G g, S s) {
    return ui::Binding<std::optional<R>>([base, g] { return std::optional<R>(g(base.get())); },
                                         [base, s](std::optional<R> n) { base.set(s(std::move(n))); });
}

// The referenced value; a write stores a new reference (a new identity).
template <class V>
ui::Binding<V> referencedValue(const ui::Binding<Reference<V>>& base) {
    return ui::Binding<V>([base] { return base.get().value(); }, [base](V n) { base.set(Reference<V>(std::move(n))); });
}
template <class V>
ui::Binding<std::optional<V>> optionalReferencedValue(const ui::Binding<std::optional<Reference<V>>>& base) {
    return ui::Binding<std::optional<V>>(
        [base] {
            auto r = base.get();
            return r ? std::optional<V>(r->value()) : std::nullopt;
        },
        [base](std::optional<V> n) {
            base.set(n ? std::optional<Reference<V>>(Reference<V>(std::move(*n))) : std::nullopt);
        });
}

// Writes n only when the current value differs.
template <class T>
void setIfChanged(const ui::Binding<T>& binding, const T& n) {
    if (!(binding.get() == n)) binding.set(n);
}

}  // namespace nvk

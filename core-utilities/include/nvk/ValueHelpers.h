#pragma once
// `with`: a mutated copy of a value, leaving the caller's value alone.
// `negate`: the opposite of a Boolean member or predicate.

#include <functional>
#include <utility>

namespace nvk {

// Copies value, runs mutate on the copy and returns it. If mutate throws,
// the copy is destroyed and the exception passes on unchanged.
template <class T, class Mutate>
    requires std::invocable<Mutate&, T&>
T with(T value, Mutate&& mutate) {
    mutate(value);
    return value;
}

// Given a Boolean member pointer (or any predicate), a function from the
// root to the opposite value. The member pointer or predicate is kept.
template <class KeyPath>
auto negate(KeyPath keyPath) {
    return [keyPath = std::move(keyPath)](const auto& root) -> bool { return !std::invoke(keyPath, root); };
}

}  // namespace nvk

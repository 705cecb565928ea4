#pragma once
// Small generic operations over collections and sequences. None keeps
// state; all work on their arguments or on copies and may run on any
// thread. Operations that find nothing return nullopt (or false), never a
// default element.

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <functional>
#include <iterator>
#include <optional>
#include <ranges>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace nvk {

// ---- Element access and shape ----

// The element at offset i from the start, or nullopt when i is not a valid
// position (negative, or at or past the end).
template <std::ranges::forward_range C>
std::optional<std::ranges::range_value_t<C>> safe(const C& collection, std::ptrdiff_t i) {
    if (i < 0) return std::nullopt;
    auto it = std::ranges::begin(collection);
    const auto end = std::ranges::end(collection);
    if (std::ranges::advance(it, i, end) != 0 || it == end) return std::nullopt;
    return *it;
}

// The position (as an offset from the start) at (i + k) wrapped into
// 0 ..< count; negative and over-long offsets wrap around. An empty
// collection returns i unchanged. With k = 0 any position, the end position
// included, maps into range.
template <std::ranges::sized_range C>
std::ptrdiff_t cyclicIndex(const C& collection, std::ptrdiff_t i, std::ptrdiff_t k = 0) {
    const auto n = static_cast<std::ptrdiff_t>(std::ranges::size(collection));
    if (n == 0) return i;
    return ((i + k) % n + n) % n;
}

// The iterator form: i must belong to the collection (end included).
template <std::ranges::forward_range C>
    requires(!std::is_integral_v<std::ranges::iterator_t<const C>>)
std::ranges::iterator_t<const C> cyclicIndex(const C& collection, std::ranges::iterator_t<const C> i,
                                             std::ptrdiff_t k = 0) {
    const auto start = std::ranges::begin(collection);
    const auto n = static_cast<std::ptrdiff_t>(std::ranges::distance(collection));
    if (n == 0) return i;
    const auto o = static_cast<std::ptrdiff_t>(std::ranges::distance(start, i));
    return std::ranges::next(start, ((o + k) % n + n) % n);
}

// The collection itself, or nullopt when it is empty.
template <std::ranges::range C>
std::optional<std::remove_cvref_t<C>> nilIfEmpty(C&& collection) {
    if (std::ranges::empty(collection)) return std::nullopt;
    return std::optional<std::remove_cvref_t<C>>(std::forward<C>(collection));
}

// The only element, or nullopt when there are none or several.
template <std::ranges::forward_range C>
std::optional<std::ranges::range_value_t<C>> singleElement(const C& collection) {
    auto it = std::ranges::begin(collection);
    const auto end = std::ranges::end(collection);
    if (it == end || std::ranges::next(it) != end) return std::nullopt;
    return *it;
}

// An enumeration whose values are listed, in declaration order, by an
// allCases(std::type_identity<E>) function found next to it:
//   constexpr std::array<Side, 2> allCases(std::type_identity<Side>) { return {Side::left, Side::right}; }
template <class E>
concept CaseIterable = std::equality_comparable<E> && requires {
    { allCases(std::type_identity<E>{}) } -> std::ranges::forward_range;
};

// The value after `value` in declaration order, wrapping from the last to
// the first. `value` must be one of the listed values.
template <CaseIterable E>
E next(E value) {
    const auto cases = allCases(std::type_identity<E>{});
    auto it = std::ranges::find(cases, value);
    if (it != std::ranges::end(cases)) ++it;
    if (it == std::ranges::end(cases)) return *std::ranges::begin(cases);
    return *it;
}

// ---- Building new collections ----

namespace detail {
template <class T>
struct IsOptionalItem : std::false_type {};
template <class T>
struct IsOptionalItem<std::optional<T>> : std::true_type {};
}  // namespace detail

// A copy of `collection` followed by, depending on what `more` holds:
// elements (appended in order); optional elements (present ones appended,
// absent ones skipped); or ranges of elements (appended range by range).
template <class C, std::ranges::input_range R>
C appending(const C& collection, R&& more) {
    using Element = typename C::value_type;
    using Item = std::ranges::range_value_t<R>;
    C result = collection;
    if constexpr (std::convertible_to<std::ranges::range_reference_t<R>, Element>) {
        result.insert(result.end(), std::ranges::begin(more), std::ranges::end(more));
    } else if constexpr (detail::IsOptionalItem<Item>::value) {
        for (auto&& item : more) {
            if (item) result.insert(result.end(), *item);
        }
    } else {
        static_assert(std::ranges::input_range<Item>, "appending takes elements, optionals or ranges of elements");
        for (auto&& part : more) result.insert(result.end(), std::ranges::begin(part), std::ranges::end(part));
    }
    return result;
}

template <class C>
C appending(const C& collection, std::initializer_list<std::optional<typename C::value_type>> more) {
    return appending<C, std::initializer_list<std::optional<typename C::value_type>>>(collection, std::move(more));
}

// The elements in order of occurrence, each value kept at its first
// occurrence only.
template <class T, class Hash = std::hash<T>>
std::vector<T> uniqued(const std::vector<T>& elements) {
    std::unordered_set<T, Hash> seen;
    std::vector<T> result;
    for (const auto& e : elements) {
        if (seen.insert(e).second) result.push_back(e);
    }
    return result;
}

// The elements in order of occurrence, keeping the first for each distinct
// key. `key` is a member pointer or any callable taking an element.
template <class T, class Key>
std::vector<T> uniqued(const std::vector<T>& elements, Key&& key) {
    using K = std::remove_cvref_t<std::invoke_result_t<Key&, const T&>>;
    std::unordered_set<K> seen;
    std::vector<T> result;
    for (const auto& e : elements) {
        if (seen.insert(std::invoke(key, e)).second) result.push_back(e);
    }
    return result;
}

template <std::ranges::input_range R>
std::unordered_set<std::ranges::range_value_t<R>> asSet(R&& elements) {
    return {std::ranges::begin(elements), std::ranges::end(elements)};
}

// The payload of every element holding the Case alternative, in order.
template <class Case, std::ranges::input_range R>
std::vector<Case> compactMapCase(R&& elements) {
    std::vector<Case> result;
    for (auto&& e : elements) {
        if (const Case* payload = std::get_if<Case>(&e)) result.push_back(*payload);
    }
    return result;
}

// ---- Identifiable elements ----

// An element's identifier: its id() when it has one, else its id field.
template <class T>
decltype(auto) identifierOf(const T& element) {
    if constexpr (requires { element.id(); }) {
        return element.id();
    } else {
        return (element.id);
    }
}

template <class T>
concept Identifiable = requires(const T& a, const T& b) {
    { identifierOf(a) == identifierOf(b) } -> std::convertible_to<bool>;
};

// Replaces the first element with element's identifier; false (and no
// change) when none has it.
template <std::ranges::forward_range C>
    requires Identifiable<std::ranges::range_value_t<C>>
bool update(C& collection, const std::ranges::range_value_t<C>& element) {
    for (auto& existing : collection) {
        if (identifierOf(existing) == identifierOf(element)) {
            existing = element;
            return true;
        }
    }
    return false;
}

// Removes and returns the first element with identifier id; nullopt (and
// no change) when none has it.
template <class C, class Id>
    requires Identifiable<typename C::value_type>
std::optional<typename C::value_type> removeById(C& collection, const Id& id) {
    for (auto it = collection.begin(); it != collection.end(); ++it) {
        if (identifierOf(*it) == id) {
            std::optional<typename C::value_type> removed(std::move(*it));
            collection.erase(it);
            return removed;
        }
    }
    return std::nullopt;
}

}  // namespace nvk

#pragma once
// ListBuilder<T>: the steps through which a list is declared as a sequence
// of statements (single elements, optional elements, conditionals, loops).
// Each step yields a std::vector<T>; a block's result is the concatenation
// of its statements' vectors in statement order. The final step may turn
// the list into a set or an OrderedSet.
//
// build() is the call-site shorthand: each argument is an element, an
// optional element (absent contributes nothing) or a vector produced by a
// loop or conditional, e.g.
//   ListBuilder<Emitter>::build(console, debugOnly ? optional(x) : nullopt, extras)

#include <concepts>
#include <optional>
#include <set>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "nvk/OrderedSet.h"

namespace nvk {

template <class T>
struct ListBuilder {
    using Component = std::vector<T>;

    template <class U>
        requires std::constructible_from<T, U&&>
    static Component buildExpression(U&& element) {
        Component c;
        c.emplace_back(std::forward<U>(element));
        return c;
    }
    static Component buildExpression(std::optional<T> element) {
        if (!element) return {};
        return buildExpression<T>(std::move(*element));
    }

    template <class... Components>
        requires(std::same_as<std::remove_cvref_t<Components>, Component> && ...)
    static Component buildBlock(Components&&... components) {
        Component result;
        result.reserve((components.size() + ... + 0));
        (appendTo(result, std::forward<Components>(components)), ...);
        return result;
    }

    static Component buildArray(std::vector<Component> iterations) {
        Component result;
        for (auto& component : iterations) appendTo(result, std::move(component));
        return result;
    }

    static Component buildOptional(std::optional<Component> component) {
        if (!component) return {};
        return std::move(*component);
    }

    static Component buildEither(Component component) { return component; }

    // The collected list as a std::vector (unchanged), a set or an
    // OrderedSet (first occurrences kept in their order).
    template <class Result = Component>
    static Result buildFinalResult(Component component) {
        if constexpr (std::same_as<Result, Component>) {
            return component;
        } else {
            return Result(std::make_move_iterator(component.begin()), std::make_move_iterator(component.end()));
        }
    }

    template <class... Parts>
    static Component build(Parts&&... parts) {
        return buildBlock(toComponent(std::forward<Parts>(parts))...);
    }

private:
    static void appendTo(Component& result, Component&& part) {
        result.insert(result.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    static void appendTo(Component& result, const Component& part) {
        result.insert(result.end(), part.begin(), part.end());
    }
    template <class Part>
    static Component toComponent(Part&& part) {
        using P = std::remove_cvref_t<Part>;
        if constexpr (std::same_as<P, Component>) {
            return std::forward<Part>(part);
        } else if constexpr (std::same_as<P, std::optional<T>>) {
            return buildExpression(std::optional<T>(std::forward<Part>(part)));
        } else if constexpr (std::same_as<P, std::nullopt_t>) {
            return {};
        } else {
            return buildExpression<Part>(std::forward<Part>(part));
        }
    }
};

}  // namespace nvk

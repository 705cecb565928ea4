#pragma once
// A value that is one of two types: `left` (case 0) or `right` (case 1).
// Equality and hashing exist when both types have them; a left and a right
// are never equal, even with equal payloads. JSON coding is in EitherJSON.h.

#include "nvk/Hashing.h"

#include <concepts>
#include <utility>
#include <variant>

namespace nvk {

template <class L, class R>
class Either {
public:
    struct Left {
        L value;
        friend bool operator==(const Left&, const Left&) requires std::equality_comparable<L> = default;
    };
    struct Right {
        R value;
        friend bool operator==(const Right&, const Right&) requires std::equality_comparable<R> = default;
    };
    using Storage = std::variant<Left, Right>;

    static Either left(L value) { return Either(Left{std::move(value)}); }
    static Either right(R value) { return Either(Right{std::move(value)}); }

    Either(Left value) : storage_(std::move(value)) {}
    Either(Right value) : storage_(std::move(value)) {}

    bool isLeft() const noexcept { return storage_.index() == 0; }
    bool isRight() const noexcept { return storage_.index() == 1; }
    // The payload of that case, or null.
    const L* leftValue() const noexcept {
        const auto* left = std::get_if<Left>(&storage_);
        return left ? &left->value : nullptr;
    }
    const R* rightValue() const noexcept {
        const auto* right = std::get_if<Right>(&storage_);
        return right ? &right->value : nullptr;
    }
    const Storage& storage() const noexcept { return storage_; }

    friend bool operator==(const Either& a, const Either& b)
        requires std::equality_comparable<L> && std::equality_comparable<R>
    {
        return a.storage_ == b.storage_;
    }

private:
    Storage storage_;
};

}  // namespace nvk

template <class L, class R>
    requires nvk::Hashable<L> && nvk::Hashable<R>
struct std::hash<nvk::Either<L, R>> {
    std::size_t operator()(const nvk::Either<L, R>& either) const noexcept {
        std::size_t seed = 0;
        nvk::hashCombine(seed, either.storage().index());
        if (const auto* left = either.leftValue()) {
            nvk::hashCombine(seed, *left);
        } else {
            nvk::hashCombine(seed, *either.rightValue());
        }
        return seed;
    }
};

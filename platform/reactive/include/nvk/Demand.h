#pragma once
// How many more values a subscriber is willing to receive: a count or
// unlimited. Arithmetic saturates: unlimited stays unlimited, a count
// never goes below zero. A plain value, safe to copy across threads.

#include <cstddef>
#include <limits>

namespace nvk {

class Demand {
public:
    static constexpr Demand unlimited() { return Demand(kUnlimited); }
    static constexpr Demand none() { return Demand(0); }
    static constexpr Demand max(std::size_t count) { return Demand(count == kUnlimited ? kUnlimited - 1 : count); }

    constexpr bool isUnlimited() const noexcept { return count_ == kUnlimited; }
    constexpr bool isNone() const noexcept { return count_ == 0; }
    // The count; meaningless for unlimited demand.
    constexpr std::size_t count() const noexcept { return count_; }

    friend constexpr Demand operator+(Demand a, Demand b) {
        if (a.isUnlimited() || b.isUnlimited()) return unlimited();
        const std::size_t room = kUnlimited - 1 - a.count_;
        return Demand(b.count_ > room ? kUnlimited - 1 : a.count_ + b.count_);
    }
    // Removes `n` values from a counted demand; unlimited is unchanged.
    friend constexpr Demand operator-(Demand a, std::size_t n) {
        if (a.isUnlimited()) return a;
        return Demand(n >= a.count_ ? 0 : a.count_ - n);
    }
    friend constexpr bool operator==(Demand, Demand) = default;

private:
    static constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();
    explicit constexpr Demand(std::size_t count) : count_(count) {}
    std::size_t count_;
};

}  // namespace nvk

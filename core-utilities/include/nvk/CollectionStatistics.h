#pragma once
// Descriptive statistics over sized ranges of numbers: mean, population
// standard deviation, median, percentile and a least-squares prediction of
// the next value. Every operation reads the range only and answers nullopt
// for an empty one.
//
// Integer forms sum in the element type (the sums must fit) and answer in
// double precision (median excepted: it answers in the element type, the
// middle pair summed and halved with truncation toward zero). Floating-point
// forms compute in the element type. Cost: mean and deviation O(n) without
// copying; median and percentile sort a copy, O(n log n); the prediction is
// two O(n) passes. Pure; safe from any thread.

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <iterator>
#include <optional>
#include <ranges>
#include <type_traits>
#include <vector>

namespace nvk {

namespace detail {
template <class R>
using StatElement = std::remove_cvref_t<std::ranges::range_value_t<R>>;

template <class R>
concept IntegerRange = std::ranges::sized_range<R> && std::integral<StatElement<R>> &&
                       !std::same_as<StatElement<R>, bool>;

template <class R>
concept FloatingRange = std::ranges::sized_range<R> && std::floating_point<StatElement<R>>;
}  // namespace detail

// Mean of integers in double precision.
template <detail::IntegerRange R>
std::optional<double> average(const R& range) {
    using T = detail::StatElement<R>;
    const auto count = std::ranges::size(range);
    if (count == 0) return std::nullopt;
    T sum = 0;
    for (const T element : range) sum = static_cast<T>(sum + element);
    return static_cast<double>(sum) / static_cast<double>(count);
}

// Mean of floating-point numbers in the element type, summed in order.
template <detail::FloatingRange R>
std::optional<detail::StatElement<R>> average(const R& range) {
    using T = detail::StatElement<R>;
    const auto count = std::ranges::size(range);
    if (count == 0) return std::nullopt;
    T sum = 0;
    for (const T element : range) sum += element;
    return sum / static_cast<T>(count);
}

// Population standard deviation (divided by n, not n - 1).
template <class R>
    requires detail::IntegerRange<R> || detail::FloatingRange<R>
auto standardDeviation(const R& range) {
    const auto mean = average(range);
    using Out = std::remove_cvref_t<decltype(*mean)>;
    if (!mean) return std::optional<Out>();
    auto squares = range | std::views::transform([m = *mean](auto element) {
                       const Out d = static_cast<Out>(element) - m;
                       return d * d;
                   });
    Out sum = 0;
    for (const Out square : squares) sum += square;
    return std::optional<Out>(std::sqrt(sum / static_cast<Out>(std::ranges::size(range))));
}

// The middle element of a sorted copy, or the mean of the middle pair
// computed in the element type (integer division truncates toward zero).
template <class R>
    requires detail::IntegerRange<R> || detail::FloatingRange<R>
std::optional<detail::StatElement<R>> median(const R& range) {
    using T = detail::StatElement<R>;
    std::vector<T> sorted(std::ranges::begin(range), std::ranges::end(range));
    if (sorted.empty()) return std::nullopt;
    std::ranges::sort(sorted);
    const std::size_t n = sorted.size();
    if (n % 2 == 1) return sorted[n / 2];
    return static_cast<T>((sorted[n / 2 - 1] + sorted[n / 2]) / static_cast<T>(2));
}

// The element at position max(trunc(p / 100 * n), 1) - 1 of a sorted copy;
// p = 0 gives the smallest, p = 100 the largest. p must lie in 0...100.
template <std::ranges::sized_range R>
    requires std::totally_ordered<detail::StatElement<R>>
std::optional<detail::StatElement<R>> percentile(const R& range, int p) {
    using T = detail::StatElement<R>;
    std::vector<T> sorted(std::ranges::begin(range), std::ranges::end(range));
    if (sorted.empty()) return std::nullopt;
    if (sorted.size() < 2) return sorted.front();
    std::ranges::sort(sorted);
    const double x = (static_cast<double>(p) / 100.0) * static_cast<double>(sorted.size());
    const auto i = static_cast<std::int64_t>(x);
    const auto position = static_cast<std::size_t>(std::max<std::int64_t>(i, 1) - 1);
    return sorted[std::min(position, sorted.size() - 1)];
}

// The value the least-squares line through (position, element) predicts for
// the position one past the last; positions count from 0 within the range.
template <detail::FloatingRange R>
    requires std::ranges::bidirectional_range<R>
std::optional<detail::StatElement<R>> linearRegression(const R& range) {
    using T = detail::StatElement<R>;
    const auto n = std::ranges::size(range);
    if (n == 0) return std::nullopt;
    if (n < 2) return *std::ranges::begin(range);
    const T meanY = *average(range);
    const T meanX = static_cast<T>(n - 1) / static_cast<T>(2);
    T sxx = 0;
    T sxy = 0;
    T x = 0;
    for (const T y : range) {
        const T dx = x - meanX;
        sxx += dx * dx;
        sxy += dx * (y - meanY);
        x += 1;
    }
    const T slope = sxy / sxx;
    const T intercept = meanY - slope * meanX;
    return intercept + slope * static_cast<T>(n);
}

}  // namespace nvk

/*
 * Joins two ranges end to end behind one iterable object. The concatenated() overloads choose the
 * form: two multi-pass ranges are moved into a ConcatenatedCollection, whose iterators hold a
 * position and go back through its subscript for each element. When at least one range is
 * single-pass, a view over both is built instead, and its iterator walks the first range before it
 * starts on the second. Iterators of both forms point back at the object that made them, so it
 * must stay alive and in place while they are in use.
 */
#pragma once
// ConcatenatedCollection<First, Second>: the elements of `first` followed by
// those of `second`, without copying them into one container. Positions are
// signed integers 0 ..< count. The count is recomputed on every request
// (constant time only when both parts know their size); element access at p
// reaches into `first` when p < first's count, else into `second` at
// p - count, which walks the part when it is not random-access.
//
// concatenated(a, b) copies both parts into the result. For single-pass
// (input-only) ranges it returns a sequence that can be iterated once.

#include <concepts>
#include <cstddef>
#include <iterator>
#include <optional>
#include <ranges>
#include <utility>

namespace nvk {

// A collection whose positions are signed integers 0 ..< size.
template <class C>
concept IntIndexCollection = std::ranges::sized_range<const C> && requires(const C& c, std::ptrdiff_t i) { c[i]; };

// The element types must match exactly, while the reference type is the common one of both parts:
// const int& with int gives int, so elements then come back by value.
template <std::ranges::forward_range First, std::ranges::forward_range Second>
    requires std::same_as<std::ranges::range_value_t<First>, std::ranges::range_value_t<Second>>
struct ConcatenatedCollection {
    using value_type = std::ranges::range_value_t<First>;
    using reference = std::common_reference_t<std::ranges::range_reference_t<const First>,
                                              std::ranges::range_reference_t<const Second>>;

    First first;
    Second second;

    std::ptrdiff_t startIndex() const noexcept { return 0; }
    std::ptrdiff_t endIndex() const { return partCount(first) + partCount(second); }
    std::ptrdiff_t size() const { return endIndex(); }
    bool empty() const { return endIndex() == 0; }

    // p must lie in 0 ..< size().
    reference operator[](std::ptrdiff_t p) const {
        // With first = {10, 20} and second = {30}, p = 2 gives c = 2, fails p < c and reads second
        // at 2 - 2 = 0, which is 30. An empty first gives c = 0, so p carries over to second
        // unchanged.
        const std::ptrdiff_t c = partCount(first);
        if (p < c) return *std::ranges::next(std::ranges::begin(first), p);
        return *std::ranges::next(std::ranges::begin(second), p - c);
    }

    // Stepping is plain arithmetic on the position. The parts are reached only on dereference,
    // which starts again from the beginning of the part, so a full pass over parts without random
    // access takes quadratic time.
    class Iterator {
    public:
        // The weaker part sets the category: a vector joined to a forward_list is tagged forward
        // only, although the operators below exist for it too.
        static constexpr bool kRandomAccess =
            std::ranges::random_access_range<const First> && std::ranges::random_access_range<const Second>;
        static constexpr bool kBidirectional =
            std::ranges::bidirectional_range<const First> && std::ranges::bidirectional_range<const Second>;
        using iterator_concept =
            std::conditional_t<kRandomAccess, std::random_access_iterator_tag,
                               std::conditional_t<kBidirectional, std::bidirectional_iterator_tag,
                                                  std::forward_iterator_tag>>;
        using iterator_category = iterator_concept;
        using value_type = ConcatenatedCollection::value_type;
        using difference_type = std::ptrdiff_t;
        using reference = ConcatenatedCollection::reference;

        Iterator() = default;
        Iterator(const ConcatenatedCollection* owner, std::ptrdiff_t position) : owner_(owner), position_(position) {}

        reference operator*() const { return (*owner_)[position_]; }
        reference operator[](difference_type n) const { return (*owner_)[position_ + n]; }
        Iterator& operator++() { ++position_; return *this; }
        Iterator operator++(int) { auto copy = *this; ++position_; return copy; }
        Iterator& operator--() { --position_; return *this; }
        Iterator operator--(int) { auto copy = *this; --position_; return copy; }
        Iterator& operator+=(difference_type n) { position_ += n; return *this; }
        Iterator& operator-=(difference_type n) { position_ -= n; return *this; }
        friend Iterator operator+(Iterator i, difference_type n) { return i += n; }
        friend Iterator operator+(difference_type n, Iterator i) { return i += n; }
        friend Iterator operator-(Iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const Iterator& a, const Iterator& b) { return a.position_ - b.position_; }
        // Owners are not compared, so comparing iterators is meaningful only within one
        // collection.
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.position_ == b.position_; }
        friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.position_ <=> b.position_; }

    private:
        const ConcatenatedCollection* owner_ = nullptr;
        std::ptrdiff_t position_ = 0;
    };

    Iterator begin() const { return Iterator(this, 0); }
    // The count is taken at this call; an end iterator obtained earlier does not follow a part
    // that has since changed size.
    Iterator end() const { return Iterator(this, endIndex()); }

    // Compares the parts, not the element lists: [1] + [2, 3] != [1, 2] + [3].
    friend bool operator==(const ConcatenatedCollection& a, const ConcatenatedCollection& b)
        requires std::equality_comparable<First> && std::equality_comparable<Second>
    {
        return a.first == b.first && a.second == b.second;
    }

private:
    template <class Part>
    static std::ptrdiff_t partCount(const Part& part) {
        return static_cast<std::ptrdiff_t>(std::ranges::distance(part));
    }
};

namespace detail {

// Single-pass concatenation of two input ranges; iterate it once.
template <std::ranges::input_range First, std::ranges::input_range Second>
class ConcatenatedSequence : public std::ranges::view_interface<ConcatenatedSequence<First, Second>> {
public:
    using value_type = std::ranges::range_value_t<First>;

    ConcatenatedSequence(First first, Second second) : first_(std::move(first)), second_(std::move(second)) {}

    // After construction and after each step, either inFirst_ is true and it1_ is at an element,
    // or inFirst_ is false and it2_ is set.
    class Iterator {
    public:
        using value_type = ConcatenatedSequence::value_type;
        using difference_type = std::ptrdiff_t;

        explicit Iterator(ConcatenatedSequence* owner) : owner_(owner) { settle(); }

        // Elements of the second range are converted to the first's value type: an int range
        // followed by a double 2.7 yields 2.
        value_type operator*() const { return inFirst_ ? value_type(*it1_) : value_type(**it2_); }
        Iterator& operator++() {
            if (inFirst_) ++it1_; else ++*it2_;
            settle();
            return *this;
        }
        // Returns nothing, because a single-pass range cannot go back to the element an old copy
        // would stand for.
        void operator++(int) { ++*this; }
        friend bool operator==(const Iterator& i, std::default_sentinel_t) { return i.atEnd(); }

    private:
        // The order of the tests matters: it2_ is empty while inFirst_ is true, and the short
        // circuit keeps it from being dereferenced then.
        bool atEnd() const { return !inFirst_ && *it2_ == std::ranges::end(owner_->second_); }
        void settle() {
            // The constructor runs this too, so an empty first range is skipped before anything is
            // read. Calling begin() on the second range waits until here, since on a single-pass
            // range it may already consume input.
            if (inFirst_ && it1_ == std::ranges::end(owner_->first_)) {
                inFirst_ = false;
                it2_.emplace(std::ranges::begin(owner_->second_));
            }
        }
        ConcatenatedSequence* owner_;
        bool inFirst_ = true;
        // This initialiser reads owner_, so owner_ must stay declared before it.
        std::ranges::iterator_t<First> it1_ = std::ranges::begin(owner_->first_);
        std::optional<std::ranges::iterator_t<Second>> it2_;
    };

    Iterator begin() { return Iterator(this); }
    std::default_sentinel_t end() const noexcept { return {}; }

private:
    First first_;
    Second second_;
};

}  // namespace detail

template <std::ranges::forward_range First, std::ranges::forward_range Second>
ConcatenatedCollection<First, Second> concatenated(First first, Second second) {
    return {std::move(first), std::move(second)};
}

// An lvalue that is not itself a view is referenced, not copied, and must outlive the result; an
// rvalue is moved in. Two multi-pass ranges with different element types match neither overload.
template <std::ranges::input_range First, std::ranges::input_range Second>
    requires(!(std::ranges::forward_range<First> && std::ranges::forward_range<Second>))
auto concatenated(First&& first, Second&& second) {
    return detail::ConcatenatedSequence<std::views::all_t<First>, std::views::all_t<Second>>(
        std::views::all(std::forward<First>(first)), std::views::all(std::forward<Second>(second)));
}

}  // namespace nvk

#pragma once
// One presentation slot (a sheet, popover or window of a host view) shared
// by several views: at most one is shown, the others wait in first-come
// order. A view that reached the user interface ("marked") is taken off in
// two phases: dismiss() asks for it to go, finishDismissal() (the report
// that it has gone) shows the next one.
//
// A plain value: the owner keeps it in its state and changes it through a
// binding (PresentationQueueBindings.h). The callbacks are told
// synchronously, inside the operation, and never take part in equality.
// Main thread only; nothing here fails.
//
// Every operation takes its view case by value: a caller may pass an
// element of the queue itself (a waiting view, the shown one), and the
// operation changes the line and the state that argument would refer into.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "nvk/IgnoredEquatable.h"

namespace nvk {

// A type that names the views of one queue: equality and std::hash.
template <class V>
concept PresentationViewCaseType = std::equality_comparable<V> && requires(const V& v) {
    { std::hash<V>{}(v) } -> std::convertible_to<std::size_t>;
};

// The empty view case of presentations without a queue; every value equals
// every other.
struct NoPresentationViewCaseType {
    friend bool operator==(NoPresentationViewCaseType, NoPresentationViewCaseType) noexcept { return true; }
};

// The item of presentations decided by the view case alone; one identity.
struct NoPresentationItem {
    int id() const noexcept { return 0; }
    friend bool operator==(NoPresentationItem, NoPresentationItem) noexcept { return true; }
};

}  // namespace nvk

template <>
struct std::hash<nvk::NoPresentationViewCaseType> {
    std::size_t operator()(nvk::NoPresentationViewCaseType) const noexcept { return 0; }
};
template <>
struct std::hash<nvk::NoPresentationItem> {
    std::size_t operator()(nvk::NoPresentationItem) const noexcept { return 0; }
};

namespace nvk {

// The shown item of a presentation: its identity is the item's.
template <class ViewCase, class Item>
struct PresentationItem {
    ViewCase view;
    Item item;

    PresentationItem(ViewCase v, Item i) : view(std::move(v)), item(std::move(i)) {}
    // The queue-less form: the empty view case and the item.
    static PresentationItem initItemOnly(Item i)
        requires std::same_as<ViewCase, NoPresentationViewCaseType>
    {
        return PresentationItem(ViewCase{}, std::move(i));
    }
    auto id() const { return item.id(); }
    friend bool operator==(const PresentationItem&, const PresentationItem&) = default;
};

template <PresentationViewCaseType ViewCase>
class PresentationQueue {
public:
    using ViewCaseType = ViewCase;
    using Callback = std::function<void(const ViewCase&)>;

    struct PresentedView {
        ViewCase view;
        friend bool operator==(const PresentedView&, const PresentedView&) = default;
    };
    struct DismissingView {
        ViewCase view;
        std::optional<ViewCase> nextPresentation;
        friend bool operator==(const DismissingView&, const DismissingView&) = default;
    };
    struct Idle {
        friend bool operator==(Idle, Idle) noexcept { return true; }
    };
    using State = std::variant<PresentedView, DismissingView, Idle>;

    explicit PresentationQueue(Callback didEnqueue = {}, Callback didPresent = {}, Callback didDismiss = {})
        : didEnqueue_(std::move(didEnqueue)), didPresent_(std::move(didPresent)), didDismiss_(std::move(didDismiss)) {}

    // The waiting line, front first; each view at most once. Few views wait
    // at a time, so a vector with linear search is the ordered set.
    const std::vector<ViewCase>& enqueuedViews() const { return enqueuedViews_; }
    const State& state() const { return state_; }
    const std::unordered_set<ViewCase>& viewsRequiringManualOnDismiss() const { return marked_; }

    std::optional<ViewCase> presentedView() const {
        if (auto* p = std::get_if<PresentedView>(&state_)) return p->view;
        return std::nullopt;
    }
    bool isPresented(const ViewCase& v) const {
        auto* p = std::get_if<PresentedView>(&state_);
        return p && p->view == v;
    }
    template <class Pred>
    bool isPresenting(Pred&& predicate) const {
        auto* p = std::get_if<PresentedView>(&state_);
        return p && predicate(p->view);
    }
    // The write side of isPresenting: false removes the matching views,
    // true does nothing.
    template <class Pred>
    void setPresenting(bool presenting, Pred predicate) {
        if (!presenting) removeAll(std::move(predicate));
    }

    void enqueue(ViewCase v) {
        if (std::holds_alternative<Idle>(state_)) {
            state_ = PresentedView{v};
            tell(didPresent_, v);
        } else if (auto* p = std::get_if<PresentedView>(&state_)) {
            if (!(p->view == v)) append(v);
        } else {
            auto& d = std::get<DismissingView>(state_);
            if (d.nextPresentation && *d.nextPresentation == v) return;
            if (!d.nextPresentation) {
                d.nextPresentation = v;
            } else {
                append(v);
            }
        }
    }

    void present(ViewCase v) {
        if (std::holds_alternative<Idle>(state_)) {
            state_ = PresentedView{v};
            tell(didPresent_, v);
        } else if (auto* p = std::get_if<PresentedView>(&state_)) {
            if (p->view == v) return;
            ViewCase old = p->view;
            putBackAtFront(old);
            if (marked_.contains(old)) {
                state_ = DismissingView{old, v};
            } else {
                state_ = PresentedView{v};
            }
        } else {
            auto& d = std::get<DismissingView>(state_);
            if (d.nextPresentation && *d.nextPresentation == v) return;
            std::optional<ViewCase> old = std::exchange(d.nextPresentation, v);
            if (old) putBackAtFront(*old);
        }
    }

    void dismiss(ViewCase v) {
        if (std::holds_alternative<Idle>(state_)) {
            removeWaiting(v);
        } else if (auto* p = std::get_if<PresentedView>(&state_)) {
            if (!(p->view == v)) {
                removeWaiting(v);
            } else if (marked_.erase(v) > 0) {
                state_ = DismissingView{v, popNext()};
            } else if (auto next = popNext()) {
                state_ = PresentedView{std::move(*next)};
            } else {
                state_ = Idle{};
            }
        } else {
            auto& d = std::get<DismissingView>(state_);
            if (d.view == v) return;
            if (d.nextPresentation && *d.nextPresentation == v) {
                marked_.erase(v);
                d.nextPresentation = popNext();
            } else {
                removeWaiting(v);
            }
        }
    }

    // The dismissal report for v; ignored unless v is the shown or the
    // dismissing view.
    void finishDismissal(ViewCase v) {
        if (auto* p = std::get_if<PresentedView>(&state_); p && p->view == v) {
            tell(didDismiss_, v);
            completeDismissal(popNext());
        } else if (auto* d = std::get_if<DismissingView>(&state_); d && d->view == v) {
            tell(didDismiss_, v);
            completeDismissal(d->nextPresentation);
        }
    }

    template <class Pred>
    void removeAll(Pred predicate) {
        std::erase_if(enqueuedViews_, [&](const ViewCase& w) { return predicate(w); });
        if (auto* p = std::get_if<PresentedView>(&state_)) {
            if (predicate(p->view)) dismiss(p->view);
        } else if (auto* d = std::get_if<DismissingView>(&state_)) {
            if (d->nextPresentation && predicate(*d->nextPresentation)) dismiss(*d->nextPresentation);
        }
    }
    void removeAll() {
        removeAll([](const ViewCase&) { return true; });
    }

    template <class Item>
    void markRequiresManualOnDismiss(const std::optional<PresentationItem<ViewCase, Item>>& item) {
        if (item) marked_.insert(item->view);
    }
    void markRequiresManualOnDismiss(ViewCase v) { marked_.insert(std::move(v)); }

    // The getter of a presentation modifier's item binding.
    template <class Mapping>
    auto presentedItem(const Mapping& mapping) const
        -> std::optional<PresentationItem<ViewCase, typename std::invoke_result_t<const Mapping&, const ViewCase&>::value_type>> {
        if (auto* p = std::get_if<PresentedView>(&state_)) {
            if (auto item = mapping(p->view)) return PresentationItem(p->view, std::move(*item));
        }
        return std::nullopt;
    }
    // Its setter: writing absent drops every view the mapping gives an item
    // for; a present value is ignored (only the queue decides what shows).
    template <class Mapping, class PI>
    void setPresentedItem(const Mapping& mapping, const std::optional<PI>& value) {
        if (value) return;
        removeAll([&](const ViewCase& w) { return itemExists(mapping, w); });
    }
    template <class Mapping>
    static bool itemExists(const Mapping& mapping, const ViewCase& v) {
        return mapping(v).has_value();
    }

    friend bool operator==(const PresentationQueue& a, const PresentationQueue& b) {
        return a.enqueuedViews_ == b.enqueuedViews_ && a.state_ == b.state_ && a.marked_ == b.marked_ &&
               a.didEnqueue_ == b.didEnqueue_ && a.didPresent_ == b.didPresent_ && a.didDismiss_ == b.didDismiss_;
    }

private:
    static void tell(const IgnoredEquatable<Callback>& callback, const ViewCase& v) {
        if (callback.wrappedValue) callback.wrappedValue(v);
    }
    void append(const ViewCase& v) {
        tell(didEnqueue_, v);
        if (!isWaiting(v)) enqueuedViews_.push_back(v);
    }
    std::optional<ViewCase> popNext() {
        if (enqueuedViews_.empty()) return std::nullopt;
        ViewCase front = std::move(enqueuedViews_.front());
        enqueuedViews_.erase(enqueuedViews_.begin());
        return front;
    }
    void completeDismissal(std::optional<ViewCase> next) {
        if (next) {
            ViewCase shown = *next;
            state_ = PresentedView{std::move(*next)};
            tell(didPresent_, shown);
        } else {
            state_ = Idle{};
        }
    }
    bool isWaiting(const ViewCase& v) const {
        return std::find(enqueuedViews_.begin(), enqueuedViews_.end(), v) != enqueuedViews_.end();
    }
    void putBackAtFront(const ViewCase& v) {
        if (!isWaiting(v)) enqueuedViews_.insert(enqueuedViews_.begin(), v);
    }
    void removeWaiting(const ViewCase& v) { std::erase(enqueuedViews_, v); }

    std::vector<ViewCase> enqueuedViews_;
    State state_{Idle{}};
    std::unordered_set<ViewCase> marked_;
    IgnoredEquatable<Callback> didEnqueue_;
    IgnoredEquatable<Callback> didPresent_;
    IgnoredEquatable<Callback> didDismiss_;
};

// A value that holds a queue; the queue itself is one (the property is the
// value). Larger owner models specialise this with their member.
template <class Q>
struct PresentationQueueAccess {
    static auto& queue(Q& owner) { return owner.presentationQueue; }
    static const auto& queue(const Q& owner) { return owner.presentationQueue; }
};
template <class V>
struct PresentationQueueAccess<PresentationQueue<V>> {
    static PresentationQueue<V>& queue(PresentationQueue<V>& q) { return q; }
    static const PresentationQueue<V>& queue(const PresentationQueue<V>& q) { return q; }
};

}  // namespace nvk

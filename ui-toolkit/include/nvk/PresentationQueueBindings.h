#pragma once
// Bindings that drive presentations from a queue held in an owner's value
// (a bare PresentationQueue, or a model with a `presentationQueue` member,
// see PresentationQueueAccess). Each operation reads the whole value
// through the binding, changes the copy and writes it back.

#include <optional>
#include <utility>

#include "nvk/OSAllocatedUnfairLock.h"
#include "nvk/PresentationQueue.h"
#include "nvk/ui/State.h"

namespace nvk {

namespace presentation_queue_detail {

template <class Q>
using ViewCaseOf = typename std::remove_cvref_t<decltype(PresentationQueueAccess<Q>::queue(std::declval<Q&>()))>::ViewCaseType;

template <class Q, class Op>
void update(const ui::Binding<Q>& binding, Op&& op) {
    Q owner = binding.get();
    std::forward<Op>(op)(PresentationQueueAccess<Q>::queue(owner));
    binding.set(std::move(owner));
}

template <class Q, class V>
bool isDismissing(const ui::Binding<Q>& binding, const V& v) {
    Q owner = binding.get();
    const auto& state = PresentationQueueAccess<Q>::queue(owner).state();
    using Queue = PresentationQueue<V>;
    auto* d = std::get_if<typename Queue::DismissingView>(&state);
    return d && d->view == v;
}

}  // namespace presentation_queue_detail

// Reads whether `v` is presented. Writing true presents it; writing false
// dismisses it and counts as its dismissal report: a view left in
// dismissal by that is finished in the same write.
template <class Q>
ui::Binding<bool> isPresentedBinding(ui::Binding<Q> binding, presentation_queue_detail::ViewCaseOf<Q> v) {
    using namespace presentation_queue_detail;
    return ui::Binding<bool>([binding, v] { return PresentationQueueAccess<Q>::queue(binding.get()).isPresented(v); },
                             [binding, v](bool presented) {
                                 if (presented) {
                                     update(binding, [&](auto& q) { q.present(v); });
                                     return;
                                 }
                                 update(binding, [&](auto& q) { q.dismiss(v); });
                                 if (isDismissing(binding, v)) update(binding, [&](auto& q) { q.finishDismissal(v); });
                             });
}

// An item binding for the framework's item presentations: reads the item
// the mapping gives the presented view; writing absent (the user closed
// it) removes every view the mapping gives an item for and reports the
// dismissal of the last view this binding showed. Writing a present value
// is ignored. The memory of the last view is shared by the binding's
// copies and locked, since bindings may be read from any thread.
template <class Q, class Mapping>
auto itemBinding(ui::Binding<Q> binding, Mapping mapping) {
    using namespace presentation_queue_detail;
    using V = ViewCaseOf<Q>;
    using Item = typename std::invoke_result_t<const Mapping&, const V&>::value_type;
    OSAllocatedUnfairLock<std::optional<V>> lastShown;
    return ui::Binding<std::optional<Item>>(
        [binding, mapping, lastShown]() -> std::optional<Item> {
            Q owner = binding.get();
            auto presented = PresentationQueueAccess<Q>::queue(owner).presentedView();
            if (!presented) return std::nullopt;
            auto item = mapping(*presented);
            if (item) lastShown.exchange(presented);
            return item;
        },
        [binding, mapping, lastShown](std::optional<Item> value) {
            if (value) return;
            update(binding, [&](auto& q) { q.removeAll([&](const V& w) { return mapping(w).has_value(); }); });
            // removeAll has just started the dismissal of a marked view (and
            // so taken its mark away): it is finished when it is the one
            // being dismissed, as the Boolean binding does.
            auto shown = lastShown.value();
            if (shown && isDismissing(binding, *shown)) {
                update(binding, [&](auto& q) { q.finishDismissal(*shown); });
            }
        });
}

}  // namespace nvk

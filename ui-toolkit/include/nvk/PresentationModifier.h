#pragma once
// The presentation modifier: shows an optional item over the host view in
// the way a PresentationStyle says, through the host's presenter
// (nvk/ui/Presentation.h), and reports the end of every shown item once
// (PresentationDismissalTracker). Presented content gets a custom dismiss
// action that asks the owner of the item (queue, item binding or flag) to
// dismiss it. Entry points: presentation (an item or a flag) and
// presentationQueue (the views of a PresentationQueue, one at a time).
//
// The modal-window style presents through the modal-window bridge
// (ModalWindowModifier.h), modal for the presenting view's window; the
// independent style shows a window of its own (ModalWindowPresentation)
// with every window option.

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "nvk/ActionReferences.h"
#include "nvk/ModalWindowModifier.h"
#include "nvk/ModalWindowPresentation.h"
#include "nvk/PresentationDismissalTracker.h"
#include "nvk/PresentationQueue.h"
#include "nvk/PresentationStyle.h"
#include "nvk/SizeConstraints.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/GeometryProxy.h"
#include "nvk/ui/Keyboard.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/PlatformVersion.h"
#include "nvk/ui/Presentation.h"
#include "nvk/ui/State.h"

namespace nvk {

[[noreturn]] void presentationFatalError(const char* message);

// A window style's presentation as a host presentation: new content goes
// into the same window, close() is the program's close.
class WindowPresentationHandle final : public ui::PresentationHandle {
public:
    static std::shared_ptr<WindowPresentationHandle> present(ui::View content, IndependentModalWindowPresentationOptions options,
                                                             std::function<void()> didDismiss,
                                                             const ui::WindowShowingKey::Value& show,
                                                             const std::shared_ptr<NSWindow>& modalFor,
                                                             std::optional<ui::EnvironmentValues> environment = std::nullopt);
    void setContent(ui::View content) override;
    void setEnvironment(ui::EnvironmentValues environment) override {
        presentation_->setInheritedEnvironment(std::move(environment));
    }
    void close() override { presentation_->close(); }
    const std::shared_ptr<ModalWindowPresentation>& presentation() const { return presentation_; }

private:
    std::shared_ptr<ModalWindowPresentation> presentation_ = std::make_shared<ModalWindowPresentation>();
    std::function<void()> didDismiss_;
};

template <class V, class I>
struct PresentationStyleViewModifier {
    using Item = PresentationItem<V, I>;
    PresentationStyle style;
    std::function<void(const V&)> dismiss;
    std::function<void(const V&)> onDismiss;
    std::function<void(const std::optional<Item>&)> onItemChange;
    ui::Binding<std::optional<Item>> item;
    std::function<ui::View(const I&)> content;

    // One modal window of the bridge, from its first item to its close:
    // the presentation it reports the end of (the last item shown in it).
    struct ModalWindowTicket {
        std::optional<std::uint64_t> id;
        bool ended = false;
    };

    // The per-identity state: the report tracker and the host's handles.
    struct Slot {
        std::shared_ptr<PresentationDismissalTracker<V>> tracker;
        std::map<std::uint64_t, std::shared_ptr<ui::PresentationHandle>> handles;
        // The modal-window style's presenting controller and open window.
        std::shared_ptr<ModalWindowPresentingViewController> presenting;
        std::shared_ptr<ModalWindowTicket> modalTicket;
        std::optional<Item> shown;
        ui::Rect frame{};
        ui::LayoutDirection direction = ui::LayoutDirection::leftToRight;
        ui::WindowShowingKey::Value showWindow;
        // The host view's environment, which presented content inherits;
        // the revision moves when it is another one.
        ui::EnvironmentValues environment;
        int environmentRevision = 0;
        // Moves with every evaluation of the body: the presenter's body ran
        // again, so an open sheet or popover gets its content anew.
        unsigned bodyRevision = 0;
        // The revision whose content the shown presentation was given.
        unsigned contentRevision = 0;
        ~Slot() {
            // The host view has gone: its presentations close and nothing
            // reports into the state it left.
            tracker.reset();
            auto open = std::move(handles);
            for (auto& [id, handle] : open) handle->close();
            if (presenting) {
                presenting->onDismiss = nullptr;
                presenting->setPresentedViewController(nullptr);
            }
        }
    };

    ui::View body(ui::ViewContext& ctx, ui::View host) const {
        if (std::holds_alternative<PresentationStyle::FullScreenCover>(style.value())) {
            presentationFatalError("fullScreenCover is not available in macOS");
        }
        auto slot = ctx.stateObject<Slot>([] { return std::make_shared<Slot>(); });
        if (!slot->tracker) slot->tracker = std::make_shared<PresentationDismissalTracker<V>>(onDismiss);
        slot->tracker->setOnDismiss(onDismiss);
        auto presenter = ctx.environment<ui::PresentationPresenterKey>();
        slot->showWindow = ctx.environment<ui::WindowShowingKey>();
        slot->direction = ctx.environment<ui::LayoutDirectionKey>();
        if (const auto& env = ctx.environmentValues(); !slot->environment.identical(env)) {
            slot->environment = env;
            ++slot->environmentRevision;
        }
        ++slot->bodyRevision;
        std::weak_ptr<Slot> weak = slot;
        auto self = *this;
        if (auto* modal = std::get_if<PresentationStyle::ModalWindow>(&style.value())) {
            host = withModalWindowBridge(std::move(host), modalWindowBridge(slot, modal->options));
        }
        return std::move(host) |
               ui::onGeometryChange([](const ui::GeometryProxy& p) { return p.frame(ui::CoordinateSpace::global); },
                                    [weak, self](const ui::Rect& r) {
                                        auto s = weak.lock();
                                        if (!s) return;
                                        s->frame = r;
                                        // An open popover follows its anchor.
                                        if (auto anchor = self.popoverAnchor(*s)) {
                                            auto open = s->handles;
                                            for (auto& [id, handle] : open) handle->setAnchor(*anchor);
                                        }
                                    }) |
               ui::onChange<std::optional<Item>>(
                   item.get(),
                   [self, weak, presenter](const std::optional<Item>& old, const std::optional<Item>& now) {
                       if (auto s = weak.lock()) self.itemChanged(s, presenter, old, now);
                   },
                   true) |
               ui::onChange<unsigned>(slot->bodyRevision,
                                      [weak, self](const unsigned&, const unsigned&) {
                                          if (auto s = weak.lock()) self.refreshContent(*s);
                                      }) |
               ui::onChange<int>(slot->environmentRevision, [weak](const int&, const int&) {
                   auto s = weak.lock();
                   if (!s) return;
                   auto open = s->handles;
                   for (auto& [id, handle] : open) handle->setEnvironment(s->environment);
               });
    }

    // Presented content: the caller's, without focus effects, dismissing
    // through the owner; framed by the style's size where it has one.
    ui::View presentedContent(const Item& shown) const {
        ui::View v = content(shown.item) | ui::focusEffectDisabled(true) |
                     customDismissAction([d = dismiss, view = shown.view] { d(view); });
        if (auto size = sizeOf(style)) v = std::move(v) | frameConstraints(*size);
        return v;
    }

private:
    // The modal-window style's bridge for this update. A window's close
    // reports the presentation its ticket names: the user's at once, the
    // program's from the main-executor job the bridge queues.
    ModalWindowBridge modalWindowBridge(const std::shared_ptr<Slot>& slot, const ModalWindowPresentationOptions& options) const {
        if (!slot->presenting) slot->presenting = std::make_shared<ModalWindowPresentingViewController>();
        const auto current = item.get();
        // An item after the last window ended opens the next one.
        if (current && (!slot->modalTicket || slot->modalTicket->ended)) {
            slot->modalTicket = std::make_shared<ModalWindowTicket>();
        }
        auto ticket = slot->modalTicket;
        if (!current) slot->modalTicket.reset();
        ModalWindowBridge bridge;
        bridge.hasItem = current.has_value();
        if (current) bridge.content = [self = *this, shown = *current] { return self.presentedContent(shown); };
        bridge.options = options;
        bridge.environment = slot->environment;
        bridge.presenting = slot->presenting;
        std::weak_ptr<Slot> weak = slot;
        bridge.onDismiss = [weak, ticket, self = *this] {
            if (!ticket) return;
            ticket->ended = true;
            auto s = weak.lock();
            if (s && ticket->id) self.hostDidDismiss(s, *ticket->id);
        };
        return bridge;
    }

    // The shown sheet's or popover's content built from the presenter's
    // current state. The host updates its tree in place, so the content
    // keeps its own state, focus and scroll position. The window styles
    // keep theirs: the modal window's bridge rebuilds it on every update,
    // an independent window takes content only from a new item.
    void refreshContent(Slot& s) const {
        if (!s.shown || !s.tracker || s.tracker->isClosing() || s.contentRevision == s.bodyRevision) return;
        if (!std::holds_alternative<PresentationStyle::Sheet>(style.value()) &&
            !std::holds_alternative<PresentationStyle::Popover>(style.value()))
            return;
        const auto id = s.tracker->currentId();
        if (!id) return;
        auto it = s.handles.find(*id);
        if (it == s.handles.end()) return;
        auto handle = it->second;
        s.contentRevision = s.bodyRevision;
        handle->setContent(presentedContent(*s.shown));
    }

    static std::optional<SizeConstraints> sizeOf(const PresentationStyle& s) {
        return std::visit(
            [](const auto& c) -> std::optional<SizeConstraints> {
                if constexpr (requires { c.size; }) {
                    return c.size;
                } else {
                    return std::nullopt;
                }
            },
            s.value());
    }

    // The popover style's anchor point in the host view's frame; the unit
    // point's x counts from the leading side, so right to left from the
    // right.
    std::optional<ui::Rect> popoverAnchor(const Slot& slot) const {
        auto* p = std::get_if<PresentationStyle::Popover>(&style.value());
        if (!p) return std::nullopt;
        const ui::Rect f = slot.frame;
        const double x = slot.direction == ui::LayoutDirection::rightToLeft ? 1 - p->attachmentAnchor.x : p->attachmentAnchor.x;
        return ui::Rect{f.origin.x + f.size.width * x, f.origin.y + f.size.height * p->attachmentAnchor.y, 0, 0};
    }

    ui::PresentationRequest request(const Slot& slot, const Item& shown) const {
        ui::PresentationRequest r;
        r.content = presentedContent(shown);
        r.environment = slot.environment;
        if (auto* s = std::get_if<PresentationStyle::Sheet>(&style.value())) r.role = s->role;
        if (auto* p = std::get_if<PresentationStyle::Popover>(&style.value())) {
            r.kind = ui::PresentationKind::popover;
            r.anchor = *popoverAnchor(slot);
            // From 15.1 any edge may hold the arrow when none is given;
            // earlier systems need one, the top.
            r.arrowEdge = ui::platformVersionAtLeast(15, 1) ? p->arrowEdge : p->arrowEdge.value_or(ui::Edge::top);
        }
        return r;
    }

    void itemChanged(const std::shared_ptr<Slot>& slot, const std::shared_ptr<ui::PresentationPresenter>& presenter,
                     const std::optional<Item>& old, const std::optional<Item>& now) const {
        if (onItemChange) onItemChange(now);
        auto& tracker = *slot->tracker;
        const bool isPopover = std::holds_alternative<PresentationStyle::Popover>(style.value());
        const auto previous = std::exchange(slot->shown, now);
        // What is presented now is built from this evaluation.
        slot->contentRevision = slot->bodyRevision;
        if (now) {
            const bool isNew = !previous || !(previous->id() == now->id()) || tracker.isClosing() || !tracker.currentId();
            const auto priorId = tracker.currentId();
            const auto id = tracker.itemPresent(now->view, isNew);
            if (std::holds_alternative<PresentationStyle::ModalWindow>(style.value())) {
                // The bridge shows it (another item replaces the content of
                // the same window); the window's close ends this one.
                if (slot->modalTicket) slot->modalTicket->id = id;
                return;
            }
            if (!isNew) {
                if (auto it = slot->handles.find(id); it != slot->handles.end()) it->second->setContent(presentedContent(*now));
                return;
            }
            // Another identity: the host closes the earlier one, whose
            // report is attributed to it.
            if (priorId) closeHandle(*slot, *priorId);
            std::weak_ptr<Slot> weak = slot;
            auto self = *this;
            auto didDismiss = [weak, id, self] {
                if (auto s = weak.lock()) self.hostDidDismiss(s, id);
            };
            if (auto window = windowOptions()) {
                slot->handles[id] = WindowPresentationHandle::present(presentedContent(*now), std::move(*window), didDismiss,
                                                                      slot->showWindow, nullptr, slot->environment);
                return;
            }
            if (!presenter) return;
            slot->handles[id] = presenter->present(request(*slot, *now), didDismiss);
            return;
        }
        if (!old) return;
        const auto id = tracker.currentId();
        tracker.itemAbsent(isPopover);
        if (id) closeHandle(*slot, *id);
    }

    // The independent window style's options; none for the others.
    std::optional<IndependentModalWindowPresentationOptions> windowOptions() const {
        if (auto* w = std::get_if<PresentationStyle::IndependentModalWindow>(&style.value())) return w->options;
        return std::nullopt;
    }

    static void closeHandle(Slot& slot, std::uint64_t id) {
        auto it = slot.handles.find(id);
        if (it == slot.handles.end()) return;
        auto handle = it->second;
        handle->close();
    }

    // The host ended presentation `id`. While its item is still shown the
    // user closed it: the binding goes absent first, as the framework does.
    void hostDidDismiss(const std::shared_ptr<Slot>& slot, std::uint64_t id) const {
        slot->handles.erase(id);
        if (!slot->tracker) return;
        if (slot->tracker->currentId() == id && !slot->tracker->isClosing() && slot->shown) {
            slot->shown.reset();
            item.set(std::nullopt);
        }
        if (slot->tracker) slot->tracker->report(id);
    }
};

// The item form: `item` absent means nothing is shown; a dismiss from the
// content writes absent.
template <class I, class F>
auto presentation(ui::Binding<std::optional<I>> item, PresentationStyle style, std::function<void()> onDismiss, F content) {
    using PI = PresentationItem<NoPresentationViewCaseType, I>;
    ui::Binding<std::optional<PI>> mapped(
        [item]() -> std::optional<PI> {
            auto v = item.get();
            return v ? std::optional(PI::initItemOnly(std::move(*v))) : std::nullopt;
        },
        [item](std::optional<PI> v) { item.set(v ? std::optional<I>(std::move(v->item)) : std::nullopt); });
    return PresentationStyleViewModifier<NoPresentationViewCaseType, I>{
        std::move(style),
        [item](const NoPresentationViewCaseType&) { item.set(std::nullopt); },
        [onDismiss](const NoPresentationViewCaseType&) {
            if (onDismiss) onDismiss();
        },
        nullptr,
        std::move(mapped),
        [content](const I& i) { return ui::View(content(i)); }};
}

// The flag form.
template <class F>
auto presentation(ui::Binding<bool> isPresented, PresentationStyle style, std::function<void()> onDismiss, F content) {
    ui::Binding<std::optional<NoPresentationItem>> item(
        [isPresented]() { return isPresented.get() ? std::optional(NoPresentationItem{}) : std::nullopt; },
        [isPresented](std::optional<NoPresentationItem> v) { isPresented.set(v.has_value()); });
    return presentation<NoPresentationItem>(std::move(item), std::move(style), std::move(onDismiss),
                                            [content](const NoPresentationItem&) { return ui::View(content()); });
}

// The views of a queue, one at a time: the mapping gives the item of each
// view case it shows here (others belong to other modifiers on the queue).
template <class V, class Mapping, class F>
auto presentationQueue(PresentationStyle style, ui::Binding<PresentationQueue<V>> queue, Mapping mapping,
                       std::function<void()> onDismiss, F content) {
    using I = typename std::invoke_result_t<const Mapping&, const V&>::value_type;
    using PI = PresentationItem<V, I>;
    using Q = PresentationQueue<V>;
    auto update = [queue](auto op) {
        Q q = queue.get();
        op(q);
        queue.set(std::move(q));
    };
    ui::Binding<std::optional<PI>> item([queue, mapping] { return queue.get().presentedItem(mapping); },
                                        [update, mapping](std::optional<PI> v) {
                                            update([&](Q& q) { q.setPresentedItem(mapping, v); });
                                        });
    return PresentationStyleViewModifier<V, I>{
        std::move(style),
        [update](const V& v) { update([&](Q& q) { q.dismiss(v); }); },
        [update, onDismiss](const V& v) {
            update([&](Q& q) { q.finishDismissal(v); });
            if (onDismiss) onDismiss();
        },
        [update](const std::optional<PI>& i) { update([&](Q& q) { q.markRequiresManualOnDismiss(i); }); },
        std::move(item),
        [content](const I& i) { return ui::View(content(i)); }};
}

// One view case of a queue.
template <class V, class F>
auto presentationQueue(PresentationStyle style, ui::Binding<PresentationQueue<V>> queue, V view,
                       std::function<void()> onDismiss, F content) {
    return presentationQueue(
        std::move(style), std::move(queue),
        [view](const V& v) { return v == view ? std::optional(NoPresentationItem{}) : std::nullopt; },
        std::move(onDismiss), [content](const NoPresentationItem&) { return ui::View(content()); });
}

// An item-driven popover with an optional arrow edge on every supported
// system version.
template <class I, class F>
auto compatiblePopover(ui::Binding<std::optional<I>> item, ui::UnitPoint attachmentAnchor,
                       std::optional<ui::Edge> arrowEdge, F content) {
    return presentation(std::move(item), PresentationStyle::Popover{attachmentAnchor, arrowEdge}, nullptr,
                        std::move(content));
}

}  // namespace nvk

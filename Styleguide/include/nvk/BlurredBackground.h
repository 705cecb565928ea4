#pragma once
// Blurred backgrounds: the bars' translucent background (the window's
// content beneath, blurred with the header-view material), and a modal over
// a blurred background driven by a publisher of optional items.
//
// blurredBackgroundModal: an item fades the ultra-thin blur in over the
// content and slides the item's view up from the bottom; an absent value
// slides and fades both away and removes them half a second later; an item
// replacing another is animated with the same spring as an arrival. An item
// that arrives within that half second cancels the pending removal and is
// shown; every pending removal is cancelled when the view goes.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "nvk/AnyCancellable.h"
#include "nvk/AnyPublisher.h"
#include "nvk/Executor.h"
#include "nvk/NSVisualEffectView.h"
#include "nvk/Never.h"
#include "nvk/Sink.h"
#include "nvk/ui/Animatable.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/View.h"

namespace nvk {

// The bars' visual-effect view: the header-view material, blended within
// the window, following the window's active state.
class BlurredBackgroundView : public NSVisualEffectView {
public:
    BlurredBackgroundView();
};

// Shows a BlurredBackgroundView through a representable.
struct BlurredBarBackground {
    // Carried for callers; the material looks the same for every value.
    std::optional<double> tintAlpha;
    ui::View body() const;
};

namespace blurred_background {

// The modal's bookkeeping, kept for the modifier's life. A clean-up leaves
// `pendingCleanUps` when it runs or is called off, so only pending ones are
// kept.
struct ModalState {
    std::vector<AnyCancellable> bag;
    std::map<std::uint64_t, std::shared_ptr<ScheduledJob>> pendingCleanUps;
    std::uint64_t nextCleanUp = 0;
    ~ModalState() {
        for (auto& [_, job] : pendingCleanUps) job->cancel();
    }
};

// Shown: an item is held. visible: blur opaque and modal in place. item:
// the held item, whose every change is animated with the first spring.
ui::View modalBody(ui::ViewContext& ctx, ui::View content, std::optional<ui::View> modal, bool visible, ui::WatchedValue item);
// Schedules `job` on the main executor after the dismissal delay.
std::shared_ptr<ScheduledJob> scheduleCleanUp(std::function<void()> job);
void runWithoutAnimationWhen(bool disabled, const std::function<void()>& body);
// Values are handled on the main executor, whatever thread sends them.
void onMain(std::function<void()> job);

}  // namespace blurred_background

template <class Item>
struct BlurredBackgroundModalModifier {
    AnyPublisher<std::optional<Item>, Never> itemPublisher;
    std::function<ui::View(const Item&)> makeModalView;

    ui::View body(ui::ViewContext& ctx, ui::View content) const {
        auto item = ctx.state(std::optional<Item>());
        auto visible = ctx.state(false);
        auto bookkeeping = ctx.stateObject<blurred_background::ModalState>([] { return new blurred_background::ModalState(); });
        std::optional<ui::View> modal;
        if (*item) modal = makeModalView(**item);
        auto subscribe = [publisher = itemPublisher, item, visible, weak = std::weak_ptr(bookkeeping)] {
            auto state = weak.lock();
            if (!state) return;
            state->bag.push_back(sink(publisher, [item, visible, weak](const std::optional<Item>& value) {
                blurred_background::onMain([item, visible, weak, next = value] {
                auto s = weak.lock();
                if (!s) return;
                blurred_background::runWithoutAnimationWhen(!next && !*item, [&] {
                    if (next) {
                        // A dismissal still pending is called off: its clean-up
                        // would remove this item, and the modal shows again.
                        const bool pending = !s->pendingCleanUps.empty();
                        for (auto& [_, job] : s->pendingCleanUps) job->cancel();
                        s->pendingCleanUps.clear();
                        item.set(next);
                        if (pending) visible.set(true);
                        return;
                    }
                    visible.set(false);
                    const std::uint64_t id = s->nextCleanUp++;
                    s->pendingCleanUps.emplace(id, blurred_background::scheduleCleanUp([item, visible, weak, id] {
                        if (auto owner = weak.lock()) owner->pendingCleanUps.erase(id);
                        item.set(std::nullopt);
                        visible.set(true);
                    }));
                });
                });
            }));
        };
        return blurred_background::modalBody(ctx, std::move(content), std::move(modal), visible.get(), ui::watched(item.get())) |
               ui::decorator([subscribe](ui::View v) { return ui::withAppearAction(std::move(v), subscribe, true); });
    }
};

template <class Item>
auto blurredBackgroundModal(AnyPublisher<std::optional<Item>, Never> itemPublisher,
                            std::function<ui::View(const Item&)> makeModalView) {
    return BlurredBackgroundModalModifier<Item>{std::move(itemPublisher), std::move(makeModalView)};
}

}  // namespace nvk

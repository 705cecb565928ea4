/*
 * Runs visual effects that are driven by a counter. Timer ticks raise a count held in view state,
 * and the count selects the modifier that applyChangeEffect puts on the content under the effect's
 * animation. The subscription lives in a state object, so evaluating the body again does not
 * subscribe again.
 */
#include "nvk/ChangeEffect.h"

#include "nvk/Clocks.h"
#include "nvk/Empty.h"
#include "nvk/MainExecutor.h"
#include "nvk/Sink.h"

namespace nvk {

namespace detail {

// Follows the main executor's virtual clock when it uses one. The result is in seconds: 2 whole
// seconds and 5e17 attoseconds give 2.5.
double changeEffectNow() {
    auto& main = MainExecutor::shared();
    Duration d = main.usesVirtualClock() ? main.virtualNow() : ContinuousClock::now().sinceEpoch();
    return static_cast<double>(d.wholeSeconds()) + static_cast<double>(d.attoseconds()) * 1e-18;
}

void runAfterOnMain(double seconds, std::function<void()> job) {
    MainExecutor::shared().enqueueAfter(Duration::seconds(seconds), std::move(job));
}

ui::View applyChangeEffect(ui::View content, const AnyChangeEffect& effect, std::int64_t count) {
    // An effect without a modifier factory leaves the content's look unchanged.
    AnyViewModifier modifier = effect.modifier ? effect.modifier(count) : AnyViewModifier::identity();
    return std::move(content) | ui::animation(effect.animation, std::function<ui::View(ui::View)>(
                                                                    [modifier](ui::View v) { return modifier.body(std::move(v)); }));
}

}  // namespace detail

namespace {
// The tick subscription of one view, chosen again when the flag changes.
struct TickSubscription {
    bool subscribed = false;
    bool enabled = false;
    // Kept only to compare identity with the current timer; it is never dereferenced.
    const RepeatingTimer* timer = nullptr;
    AnyCancellable cancellable;
};
}  // namespace

ui::View RepeatingChangeEffectModifier::body(ui::ViewContext& ctx, ui::View content) const {
    auto count = ctx.state<std::int64_t>(0);
    auto subscription = ctx.stateObject<TickSubscription>([] { return new TickSubscription(); });
    if (!subscription->subscribed || subscription->enabled != isEnabled || subscription->timer != timer.get()) {
        // The old subscription is dropped before the new one starts, so two never raise the count
        // together.
        subscription->cancellable = AnyCancellable();
        // Disabled or without a timer, the empty publisher sends no ticks and the count keeps its
        // last value.
        AnyPublisher<Void, Never> ticks = isEnabled && timer ? timer->ticks() : AnyPublisher<Void, Never>(Empty<Void, Never>());
        subscription->cancellable = sink(ticks, [count](const Void&) { count.set(count.get() + 1); });
        subscription->subscribed = true;
        subscription->enabled = isEnabled;
        subscription->timer = timer.get();
    }
    return detail::applyChangeEffect(std::move(content), effect, count.get());
}

}  // namespace nvk

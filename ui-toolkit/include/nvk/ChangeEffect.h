#pragma once
// Change effects: a view plays a counter-driven modifier when a watched
// value changes (`changeEffect`, with a cooldown and an optional delay)
// or on every tick of a shared timer (`repeatingChangeEffect`). The
// modifier built for a count animates in with the effect's animation,
// scoped to the modifier's own changes.
//
// Factories and the delay copy are named `makeModifier`,
// `modifierNoAnimation` and `delayed`: C++ cannot give a static function
// or method the name of a data member (`modifier`, `delay`).

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "nvk/AnyViewModifier.h"
#include "nvk/RepeatingTimer.h"
#include "nvk/ui/Animatable.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/View.h"

namespace nvk {

struct AnyChangeEffect {
    double cooldown = 0;
    // Exactly 0: the change is checked at once.
    double delay = 0;
    std::function<AnyViewModifier(std::int64_t)> modifier;
    std::optional<ui::Animation> animation{};

    template <class M, class Builder>
    static AnyChangeEffect makeModifier(bool animated, std::optional<ui::Animation> animation, Builder builder,
                                        double cooldown) {
        return AnyChangeEffect{cooldown, 0,
                               [builder = std::move(builder)](std::int64_t count) {
                                   return eraseToAnyViewModifier(M(builder(count)));
                               },
                               animated ? std::move(animation) : std::nullopt};
    }
    template <class M, class Builder>
    static AnyChangeEffect modifierNoAnimation(Builder builder) {
        return makeModifier<M>(false, std::nullopt, std::move(builder), 0);
    }
    AnyChangeEffect delayed(double seconds) const {
        AnyChangeEffect e = *this;
        e.delay = seconds;
        return e;
    }
};

namespace detail {
// Seconds on the clock that change effects compare (the main executor's
// virtual clock when it is in use).
double changeEffectNow();
void runAfterOnMain(double seconds, std::function<void()> job);
// The content with the effect's modifier for `count`, its animation scoped
// to the modifier.
ui::View applyChangeEffect(ui::View content, const AnyChangeEffect& effect, std::int64_t count);
}  // namespace detail

template <std::equality_comparable Value>
struct HighlightChangeModifier {
    Value value;
    AnyChangeEffect effect;
    std::function<bool(const Value&)> isEnabled;

    ui::View body(ui::ViewContext& ctx, ui::View content) const {
        auto changeCount = ctx.state<std::int64_t>(0);
        auto lastUpdate = ctx.state<double>(-std::numeric_limits<double>::infinity());
        ui::View shown = detail::applyChangeEffect(std::move(content), effect, changeCount.get());
        auto check = [changeCount, lastUpdate, enabled = isEnabled, cooldown = effect.cooldown](const Value& old,
                                                                                              const Value& now) {
            if (enabled && !enabled(now)) return;
            if (old == now) return;
            double t = detail::changeEffectNow();
            // Strictly greater: a change exactly `cooldown` after the last one is dropped.
            if (!(t - lastUpdate.get() > cooldown)) return;
            lastUpdate.set(t);
            changeCount.set(changeCount.get() + 1);
        };
        double delay = effect.delay;
        return std::move(shown) | ui::onChange<Value>(value, [check, delay](const Value& old, const Value& now) {
                   if (delay == 0) return check(old, now);
                   detail::runAfterOnMain(delay, [check, old, now] { check(old, now); });
               });
    }
};

struct RepeatingChangeEffectModifier {
    AnyChangeEffect effect;
    std::shared_ptr<const RepeatingTimer> timer;
    bool isEnabled = true;
    ui::View body(ui::ViewContext& ctx, ui::View content) const;
};

template <std::equality_comparable Value>
auto changeEffect(AnyChangeEffect effect, Value value, std::function<bool(const Value&)> isEnabled = nullptr) {
    return HighlightChangeModifier<Value>{std::move(value), std::move(effect), std::move(isEnabled)};
}
inline auto repeatingChangeEffect(AnyChangeEffect effect, std::shared_ptr<const RepeatingTimer> timer, bool isEnabled = true) {
    return RepeatingChangeEffectModifier{std::move(effect), std::move(timer), isEnabled};
}

}  // namespace nvk

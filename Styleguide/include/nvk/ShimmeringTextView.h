#pragma once
// A changing value (typically text still being produced) that, while
// enabled, takes new values over once per update interval and lets a
// horizontal shine sweep across it on each of those ticks; sweeps start at
// most once per 0.33 s. Disabled, new values show at once and nothing
// shines (a running sweep is cut short when `interruptShimmerWhenDisabled`).

#include <cstdint>
#include <functional>
#include <string>

#include "nvk/ChangeEffect.h"
#include "nvk/Duration.h"
#include "nvk/PollingView.h"
#include "nvk/ShineEffect.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/View.h"

namespace nvk {

class AttributableText;

double durationSeconds(Duration d);

template <std::equality_comparable Value>
struct ShimmeringTextView {
    Value value;
    bool enabled = true;
    bool interruptShimmerWhenDisabled = false;
    Duration updateInterval = Duration::milliseconds(1800);
    ui::Color shimmerColor;
    std::function<ui::View(const Value&)> content;

    ui::View body(ui::ViewContext& ctx) const {
        auto tickCounter = ctx.state<std::int64_t>(0);
        const bool on = enabled;
        PollingView<Value> polling(value, on ? updateInterval : Duration::seconds(0), content, [tickCounter, on] {
            if (on) tickCounter.set(tickCounter.get() + 1);
        });
        auto effect = AnyChangeEffect::makeModifier<ShineModifier>(
            on || !interruptShimmerWhenDisabled, ui::Animation::easeInOut(durationSeconds(updateInterval)),
            [color = shimmerColor, on](std::int64_t n) {
                return ShineModifier{color, 0.0, 0.2, 10, [on](double) { return on ? 1.0 : 0.0; },
                                     static_cast<double>(n)};
            },
            0.33);
        return ui::View(std::move(polling)) |
               changeEffect<std::int64_t>(std::move(effect), tickCounter.get(), [on](const std::int64_t&) { return on; });
    }
};

// The text forms: the value is shown with AttributableTextView, no icon.
ui::View shimmeringTextView(const AttributableText& text, bool enabled, bool interruptShimmerWhenDisabled,
                            Duration updateInterval, ui::Color shimmerColor);
// A plain string, polled and swept every 1.8 s, not interrupted.
ui::View shimmeringTextView(std::string text, bool enabled, ui::Color shimmerColor);

}  // namespace nvk

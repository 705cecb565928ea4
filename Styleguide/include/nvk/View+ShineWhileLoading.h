#pragma once
// While a view is loading (IsLoadingKey), a sheen sweeps across it on every
// tick of one shared 1.5-second timer, so all shining views sweep in step.
// After `timeout` on screen (counted from appearance, or from the last
// reset) the sheen stops and one warning naming the applying place goes to
// styleguideLog(); loading turning true again after that resets it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "nvk/Duration.h"
#include "nvk/RepeatingTimer.h"
#include "nvk/SourceLocation.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/View.h"

namespace nvk {

// Whether the views of a subtree are loading; the loading modifier sets it.
struct IsLoadingKey {
    using Value = bool;
    static Value defaultValue() { return false; }
};

// The 1.5-second timer every shining view shares, made on first use.
std::shared_ptr<const RepeatingTimer> sharedShineTimer();

struct ShiningWhileLoadingModifier {
    ui::Color color;
    std::optional<Duration> timeout;
    std::function<double(double)> amplitude;
    SourceLocation location;

    ui::View body(ui::ViewContext& ctx, ui::View content) const;
};

// `location` names the applying place in the time-out warning (the
// caller's: NVK_HERE("function(label:)")).
inline auto shineWhileLoading(ui::Color color, std::optional<Duration> timeout,
                              std::function<double(double)> amplitude, SourceLocation location) {
    return ShiningWhileLoadingModifier{color, timeout, std::move(amplitude), std::move(location)};
}

}  // namespace nvk

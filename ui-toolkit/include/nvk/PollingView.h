#pragma once
// Shows a view built from a changing value, adopting new values only once
// per interval (with a tick callback) on the main executor. A zero
// interval follows the value at once; a negative one counts as zero.
// Until the first adoption the view shows the value it was given.

#include <algorithm>
#include <functional>
#include <optional>

#include "nvk/Async.h"
#include "nvk/Duration.h"
#include "nvk/Error.h"
#include "nvk/Sleep.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/View.h"
#include "nvk/ui/ViewTask.h"

namespace nvk {

template <class Value>
struct PollingView {
    Value value;
    Duration interval;
    std::function<ui::View(const Value&)> content;
    std::function<void()> onTick;

    PollingView(Value v, Duration i, std::function<ui::View(const Value&)> c, std::function<void()> tick = nullptr)
        : value(std::move(v)), interval(std::max(i, Duration::seconds(0))), content(std::move(c)), onTick(std::move(tick)) {}

    ui::View body(ui::ViewContext& ctx) const {
        auto pending = ctx.state(std::optional<Value>{});
        auto visible = ctx.state(std::optional<Value>{});
        bool immediate = interval == Duration::seconds(0);
        auto changed = [pending, visible, immediate](const Value&, const Value& next) {
            pending.set(next);
            if (immediate) visible.set(next);
        };
        auto tick = [pending, visible, interval = interval, onTick = onTick, start = value]() -> Async<void> {
            if (interval > Duration::seconds(0)) {
                while (true) {
                    if (onTick) onTick();
                    visible.set(pending.get() ? *pending.get() : start);
                    try {
                        co_await sleep(interval);
                    } catch (const CancellationError&) {
                        break;
                    }
                }
            } else {
                visible.set(pending.get() ? *pending.get() : start);
            }
        };
        const Value& shown = visible.get() ? *visible.get() : value;
        return content(shown) | ui::onChange<Value>(value, changed) |
               ui::task(ui::ViewId(static_cast<std::int64_t>(interval.totalAttoseconds() / 1000)), TaskPriority::userInitiated,
                        tick);
    }
};

}  // namespace nvk

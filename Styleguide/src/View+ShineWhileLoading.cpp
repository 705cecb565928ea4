/*
 * Runs a shine over content while the environment says it is loading, until a time-out ends it.
 * The hasTimedOut state ties the parts together: runTimeout sets it, body then makes the effect
 * inactive, and the next start of loading clears it. Its value is also the task's id, so clearing
 * it begins a new period.
 */
#include "nvk/View+ShineWhileLoading.h"

#include <string>

#include "nvk/Async.h"
#include "nvk/Error.h"
#include "nvk/ShineEffect.h"
#include "nvk/Sleep.h"
#include "nvk/StyleguideLog.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/ViewTask.h"

namespace nvk {

std::shared_ptr<const RepeatingTimer> sharedShineTimer() {
    // Callers share one timer for the life of the process. Its 1.5 is the same figure that body
    // passes to shineEffect; change them together.
    static const auto* timer = new std::shared_ptr<const RepeatingTimer>(std::make_shared<SharedRepeatingTimer>(1.5));
    return *timer;
}

namespace {

// One time-out period: the flag is set and the place logged once when the
// period ends; a cancelled sleep (the view left, or the flag changed) ends
// silently.
Async<void> runTimeout(ui::State<bool> hasTimedOut, std::optional<Duration> timeout, SourceLocation location) {
    // Setting the flag changes the task's id and starts the task again; this test ends that second
    // run at once.
    if (hasTimedOut.get() || !timeout) co_return;
    try {
        co_await sleep(*timeout);
    } catch (const CancellationError&) {
        co_return;
    }
    hasTimedOut.set(true);
    styleguideLog().warn("Shine modifier timed out in " + location.file + ":" + std::to_string(location.line) + " (" +
                         location.function + ")");
}

}  // namespace

ui::View ShiningWhileLoadingModifier::body(ui::ViewContext& ctx, ui::View content) const {
    auto hasTimedOut = ctx.state(false);
    bool isLoading = ctx.environment<IsLoadingKey>();
    bool active = isLoading && !hasTimedOut.get();
    auto effect = shineEffect(active, color, std::nullopt, amplitude, 1.5);
    auto timeoutTask = [hasTimedOut, timeout = timeout, location = location]() {
        return runTimeout(hasTimedOut, timeout, location);
    };
    return std::move(content) | repeatingChangeEffect(std::move(effect), sharedShineTimer(), active) |
           ui::task(ui::ViewId(hasTimedOut.get()), TaskPriority::userInitiated, std::move(timeoutTask)) |
           ui::onChange<bool>(isLoading, [hasTimedOut](const bool& old, const bool& now) {
               if (!old && now && hasTimedOut.get()) hasTimedOut.set(false);
           });
}

}  // namespace nvk

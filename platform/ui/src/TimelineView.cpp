/*
 * Builds a view whose content is a function of the graph's animation time. Each update passes the
 * dates held on the node to the content function and reconciles the resulting view as the single
 * child. While unpaused, the node stays on the core's animating list, and clock steps invalidate
 * it once the schedule's interval has passed, which leads back to an update.
 */
#include "nvk/ui/TimelineView.h"

#include <algorithm>

#include "nvk/ui/GraphCore.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Node.h"

namespace nvk::ui {

namespace {

struct TimelineState {
    std::optional<double> date;
    std::optional<double> previous;
};

class TimelineDesc final : public ViewDesc {
public:
    TimelineDesc(AnimationTimelineSchedule schedule, std::function<View(const TimelineContext&)> content)
        : schedule_(schedule), content_(std::move(content)) {}
    const void* typeKey() const override {
        static const char key = 0;
        return &key;
    }
    ViewKind kind() const override { return ViewKind::transparent; }
    bool isStructural() const override { return true; }

    void update(Node& node, UpdatePass& pass, const UpdateReason&) const override {
        auto& core = pass.core();
        auto& state = node.dataAs<TimelineState>();
        // A paused timeline keeps showing the date it stopped at.
        if (!state.date || !schedule_.paused) {
            const double now = core.animationTime;
            // Other updates may come between steps. With an interval of 0.5 and a date of 10.0,
            // one at 10.3 rebuilds the content with 10.0, and one at 10.5 moves the date on.
            if (!state.date || now - *state.date >= schedule_.minimumInterval) {
                // A repeat update at the same time, possible with a zero interval, must not
                // overwrite the earlier date with the current one.
                if (state.date != now) state.previous = state.date;
                state.date = now;
            }
        }
        if (!schedule_.paused) {
            core.startAnimating(node);
        } else if (node.isAnimating) {
            // Paused: leave the clock's list now, so the host asks for no frame.
            std::erase_if(core.animating, [&](const std::weak_ptr<Node>& w) { return w.lock().get() == &node; });
            node.isAnimating = false;
        }
        View body = content_(TimelineContext{*state.date, state.previous});
        ++core.bodyEvaluations;
        std::vector<ChildEntry> entries;
        entries.push_back(ChildEntry{body.desc(), node.env, std::nullopt});
        pass.reconcile(node, std::move(entries));
    }
    bool advanceAnimation(Node& node, double now, std::uint64_t) const override {
        if (schedule_.paused) return false;
        auto& state = node.dataAs<TimelineState>();
        // Only invalidates: update() makes the same test and moves the date, so keep the two
        // conditions alike.
        if (!state.date || now - *state.date >= schedule_.minimumInterval) node.invalidate();
        return true;
    }

private:
    AnimationTimelineSchedule schedule_;
    std::function<View(const TimelineContext&)> content_;
};

}  // namespace

View TimelineView(AnimationTimelineSchedule schedule, std::function<View(const TimelineContext&)> content) {
    return View(detail::makeDesc<TimelineDesc>(schedule, std::move(content)));
}

}  // namespace nvk::ui

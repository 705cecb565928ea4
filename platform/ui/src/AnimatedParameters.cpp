/*
 * Keeps a track of moving values in a node's data. An update starts or replaces the track, drawing
 * reads it at the graph's clock, and each tick requests a redraw and drops the track once it has
 * finished.
 */
#include "AnimatedParameters.h"

namespace nvk::ui::detail {

void animateParameters(Node& node, UpdatePass& pass, const std::vector<double>* previous, std::vector<double> target) {
    auto& core = pass.core();
    auto* state = static_cast<ParameterAnimation*>(node.data.get());
    if (!previous || *previous == target) return;
    auto animation = core.activeAnimation();
    if (!animation) {
        if (state) state->track.reset();
        return;
    }
    std::vector<double> from = *previous;
    // An interrupted move goes on from where it is now: a 0 to 1 fade caught at 0.4 starts its new
    // track at 0.4.
    if (state && state->track) from = state->track->valueAt(core.animationTime);
    node.dataAs<ParameterAnimation>().track = AnimationTrack{std::move(from), std::move(target), *animation, core.animationTime};
    core.startAnimating(node);
}

void presentParameters(const Node& node, double* values, std::size_t count) {
    auto* state = static_cast<const ParameterAnimation*>(node.data.get());
    if (!state || !state->track) return;
    auto graph = node.graph.lock();
    if (!graph) return;
    auto v = state->track->valueAt(graph->animationTime);
    for (std::size_t i = 0; i < count && i < v.size(); ++i) values[i] = v[i];
}

bool advanceParameters(Node& node, double now, std::uint64_t stamp) {
    auto* state = static_cast<ParameterAnimation*>(node.data.get());
    if (!state || !state->track) return false;
    // Marked before the finish test, so the tick that drops the track still draws the node at its
    // targets.
    node.markDrawChanged(stamp);
    if (!state->track->finishedAt(now)) return true;
    state->track.reset();
    return false;
}

}  // namespace nvk::ui::detail

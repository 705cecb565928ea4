#pragma once
// Drawing parameters of a description (opacity, a transform) that move to
// new values under the update's animation instead of jumping.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "nvk/ui/Animation.h"
#include "nvk/ui/GraphCore.h"
#include "nvk/ui/Node.h"

namespace nvk::ui::detail {

struct ParameterAnimation {
    std::optional<AnimationTrack> track;
};

// Call from update with the previous and the new parameters (none when
// the node is new): the presented values move to the new ones when the
// update animates, and jump otherwise.
void animateParameters(Node& node, UpdatePass& pass, const std::vector<double>* previous, std::vector<double> target);
// Overwrites `values` (the targets) with the presented ones while moving.
void presentParameters(const Node& node, double* values, std::size_t count);
// Clock tick: the node draws again; false once the values arrived.
bool advanceParameters(Node& node, double now, std::uint64_t stamp);

}  // namespace nvk::ui::detail

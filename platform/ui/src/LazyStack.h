#pragma once
// Between the lazily built stack of lists and the scroll view that shows it.

#include <optional>

#include "nvk/ui/Geometry.h"
#include "nvk/ui/Node.h"
#include "nvk/ui/ViewId.h"

namespace nvk::ui::detail {

// Where a lazy stack puts the row with this id (window points, estimated
// for rows not built yet); none when the node is no lazy stack or has no
// such row.
std::optional<Rect> lazyItemRect(const Node& node, const ViewId& id);

}  // namespace nvk::ui::detail

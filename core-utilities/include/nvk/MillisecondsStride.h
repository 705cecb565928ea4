#pragma once
// schedulerStride (the original's Milliseconds.schedulerStride): a whole
// count of milliseconds as the interval the reactive-stream operators take
// for scheduling on an executor (debounce, throttle, delay), which is an
// nvk::Duration here. Exact over the whole range of Milliseconds.

#include "nvk/Duration.h"
#include "nvk/Milliseconds.h"

namespace nvk {

constexpr Duration schedulerStride(Milliseconds milliseconds) { return Duration::milliseconds(milliseconds.value); }

}  // namespace nvk

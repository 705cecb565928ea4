#pragma once
// Tells whether content (text, typically) fits within a number of lines at
// its current width: two hidden copies, one with the line limit and one
// without, are measured behind it, and `onChange` gets true when the
// unlimited copy is no taller (within half a point). It is called after
// each height change once both heights are known, so it may repeat a
// result. A new `sizingViewId` rebuilds the copies; the last heights stay
// until the new copies report.

#include <cstdint>
#include <functional>

#include "nvk/ui/View.h"

namespace nvk {

ui::View withLineLimitFitReader(ui::View content, std::int64_t lineLimit, std::int64_t sizingViewId,
                                std::function<void(bool)> onChange);
inline auto readLineLimitFit(std::int64_t lineLimit, std::int64_t sizingViewId, std::function<void(bool)> onChange) {
    return ui::decorator([=](ui::View c) { return withLineLimitFitReader(std::move(c), lineLimit, sizingViewId, onChange); });
}

}  // namespace nvk

#pragma once
// Builds content from one environment value, so a view builder can read
// it without a view of its own. Rebuilt when the key's value changes.

#include <functional>

#include "nvk/ui/View.h"

namespace nvk {

template <ui::EnvironmentKey K>
struct EnvironmentReader {
    std::function<ui::View(const typename K::Value&)> content;
    ui::View body(ui::ViewContext& ctx) const { return content(ctx.environment<K>()); }
};

}  // namespace nvk

#pragma once
// A stack whose direction is a value. It is one view whatever the
// direction (an AnyLayout of the platform stacks), so its children keep
// their identity and state when the direction changes. An absent spacing
// is the default spacing.

#include <optional>
#include <vector>

#include "nvk/ui/Layout.h"

namespace nvk {

struct ConfigurableAxis {
    enum class Kind { horizontal, vertical };
    Kind kind = Kind::vertical;
    ui::VerticalAlignment verticalAlignment{};      // for horizontal
    ui::HorizontalAlignment horizontalAlignment{};  // for vertical

    static ConfigurableAxis horizontal(ui::VerticalAlignment a) { return {Kind::horizontal, a, {}}; }
    static ConfigurableAxis vertical(ui::HorizontalAlignment a) { return {Kind::vertical, {}, a}; }
    static ConfigurableAxis horizontalCentered() { return horizontal(ui::VerticalAlignment::center); }
    static ConfigurableAxis verticalCentered() { return vertical(ui::HorizontalAlignment::center); }
    friend bool operator==(const ConfigurableAxis&, const ConfigurableAxis&) = default;
};

struct ConfigurableAxisStack {
    ConfigurableAxis axis;
    std::optional<double> spacing{};
    ui::View content;
    ui::View body() const;
};

}  // namespace nvk

#pragma once
// Progress indicators: a determinate bar (value of total) or an
// indeterminate spinner, with an optional label and current-value label.
// The control size (ControlSizeKey) sets the bar's thickness and the
// spinner's diameter; the tint (TintKey, else the accent colour) colours
// the filled part. `progressViewStyle` picks linear or circular for both
// forms.

#include <optional>
#include <string>

#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/View.h"

namespace nvk::ui {

enum class ProgressViewStyle { automatic, linear, circular };

struct ProgressViewStyleKey {
    using Value = ProgressViewStyle;
    static Value defaultValue() { return ProgressViewStyle::automatic; }
};
inline auto progressViewStyle(ProgressViewStyle s) { return environment<ProgressViewStyleKey>(s); }

struct ProgressViewOptions {
    // Absent: indeterminate.
    std::optional<double> value{};
    double total = 1;
    View label{};
    View currentValueLabel{};
};

View ProgressView(ProgressViewOptions options = {});
inline View ProgressView(std::optional<double> value, double total = 1) {
    return ProgressView(ProgressViewOptions{value, total, View(), View()});
}

// The bar's thickness and the spinner's diameter per control size.
double progressBarThickness(ControlSize size);
double progressSpinnerDiameter(ControlSize size);

}  // namespace nvk::ui

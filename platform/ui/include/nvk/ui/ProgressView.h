#pragma once
// Progress indicators: a determinate bar (value of total) or an
// indeterminate spinner, with an optional label and current-value label.
// The control size (ControlSizeKey) sets the bar's thickness and the
// spinner's diameter; the tint (TintKey, else the accent colour) colours
// the filled part. `progressViewStyle` picks linear or circular for both
// forms.

#include <concepts>
#include <memory>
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

// A style of its own: builds the progress view from its configuration.
// Progress views inside that body take the built-in look again.
struct ProgressViewStyleConfiguration {
    // Absent: indeterminate. Not clamped.
    std::optional<double> fractionCompleted;
    View label;
    View currentValueLabel;
};
class CustomProgressViewStyle {
public:
    virtual ~CustomProgressViewStyle() = default;
    virtual View makeBody(ViewContext& ctx, const ProgressViewStyleConfiguration& configuration) const = 0;
};
struct CustomProgressViewStyleKey {
    using Value = std::shared_ptr<const CustomProgressViewStyle>;
    static Value defaultValue() { return nullptr; }
};

// The innermost setting wins, a built-in look or a custom style.
inline auto progressViewStyle(ProgressViewStyle s) {
    return decorator([s](View c) {
        return environmentWriter(std::move(c), [s](EnvironmentValues& env) {
            env.set<ProgressViewStyleKey>(s);
            env.set<CustomProgressViewStyleKey>(nullptr);
        });
    });
}
inline auto progressViewStyle(std::shared_ptr<const CustomProgressViewStyle> style) {
    return environment<CustomProgressViewStyleKey>(std::move(style));
}
template <class S>
    requires std::derived_from<S, CustomProgressViewStyle>
auto progressViewStyle(S style) {
    return progressViewStyle(std::shared_ptr<const CustomProgressViewStyle>(std::make_shared<S>(std::move(style))));
}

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

#pragma once
// The progress indicator of the UI library: the platform progress view at
// control size small by default, optionally tinted with an accent colour.
// What it looks like (bar or spinner) follows from the initializer and any
// progress-view style applied outside; this view decides only the control
// size and the tint. A value type: the modifier-style members return a
// changed copy.
//
//   NVKProgressView(progress, 1.0) | progressViewStyle(ProgressViewStyle::linear) | frame({.height = 4})
//   NVKProgressView().accentColor(Color::white)

#include <concepts>
#include <optional>
#include <string>

#include "nvk/ui/Color.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/ProgressView.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/View.h"

namespace nvk {

class NVKProgressView {
public:
    // Indeterminate.
    NVKProgressView() : NVKProgressView(FromView{}, ui::ProgressView()) {}
    // A ready platform progress view, stored unchanged.
    static NVKProgressView fromProgressView(ui::View progressView) { return {FromView{}, std::move(progressView)}; }
    // Indeterminate, labelled.
    static NVKProgressView withLabel(ui::View label) {
        return {FromView{}, ui::ProgressView({.value = std::nullopt, .total = 1, .label = std::move(label)})};
    }
    // Indeterminate, titled.
    explicit NVKProgressView(std::string title)
        : NVKProgressView(FromView{}, ui::ProgressView({.value = std::nullopt, .total = 1, .label = ui::Text(std::move(title))})) {}

    // Determinate (indeterminate when the value is absent). Values outside
    // 0...total are passed through to the platform progress view.
    template <std::floating_point V>
    NVKProgressView(std::optional<V> value, V total)
        : NVKProgressView(FromView{}, ui::ProgressView(toDouble(value), static_cast<double>(total))) {}
    template <std::floating_point V>
    NVKProgressView(V value, V total) : NVKProgressView(std::optional<V>(value), total) {}
    template <std::floating_point V>
    NVKProgressView(std::optional<V> value, V total, ui::View label, ui::View currentValueLabel = ui::View())
        : NVKProgressView(FromView{}, ui::ProgressView({.value = toDouble(value), .total = static_cast<double>(total),
                                                        .label = std::move(label),
                                                        .currentValueLabel = std::move(currentValueLabel)})) {}
    template <std::floating_point V>
    NVKProgressView(std::string title, std::optional<V> value, V total)
        : NVKProgressView(value, total, ui::Text(std::move(title))) {}

    NVKProgressView accentColor(std::optional<ui::Color> color) const {
        NVKProgressView copy = *this;
        copy.accentColor_ = color;
        return copy;
    }
    NVKProgressView controlSize(ui::ControlSize size) const {
        NVKProgressView copy = *this;
        copy.controlSize_ = size;
        return copy;
    }

    const ui::View& progressView() const { return progressView_; }
    const std::optional<ui::Color>& accentColor() const { return accentColor_; }
    ui::ControlSize controlSize() const { return controlSize_; }

    ui::View body() const;

private:
    struct FromView {};
    NVKProgressView(FromView, ui::View progressView) : progressView_(std::move(progressView)) {}
    template <class V>
    static std::optional<double> toDouble(std::optional<V> v) {
        if (!v) return std::nullopt;
        return static_cast<double>(*v);
    }

    ui::View progressView_;
    std::optional<ui::Color> accentColor_;
    ui::ControlSize controlSize_ = ui::ControlSize::small;
};

}  // namespace nvk

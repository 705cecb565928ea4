#pragma once
// A top-to-bottom gradient whose blend follows an easing curve: `steps` + 1
// colours sampled along the curve and mixed perceptually (from 15.0; before,
// the plain two-colour gradient).

#include <cstdint>

#include "nvk/ui/UnitCurve.h"
#include "nvk/ui/View.h"

namespace nvk {

struct CurvedGradient {
    ui::Color start;
    ui::Color end;
    ui::UnitCurve curve = ui::UnitCurve::linear();
    std::int64_t steps = 0;

    ui::View body() const;
    friend bool operator==(const CurvedGradient&, const CurvedGradient&) = default;
};

}  // namespace nvk

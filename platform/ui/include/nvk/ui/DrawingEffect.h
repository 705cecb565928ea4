#pragma once
// A transform and an opacity computed from an animatable value when the
// content is drawn (the original's geometry effects): while the value moves,
// a frame draws the content again under new parameters, but neither the
// enclosing body nor the content is evaluated or laid out again.
//
//   Rectangle{}.fill(band) | drawingEffect({progress}, [](const std::vector<double>& v, Size size) {
//       return DrawingEffect{Affine::translation(v[0] * size.width, 0), 1 - v[0]};
//   });

#include <functional>
#include <vector>

#include "nvk/ui/DisplayList.h"
#include "nvk/ui/Geometry.h"
#include "nvk/ui/View.h"

namespace nvk::ui {

struct DrawingEffect {
    // In the content's own coordinates: the origin at its frame's
    // top-leading corner.
    Affine transform;
    double opacity = 1;
};

using DrawingEffectFunction = std::function<DrawingEffect(const std::vector<double>&, Size)>;

// `value` moves to each new value under the update's animation, as
// `animatableValue`'s does; `effect` sees the presented value and the
// content's size each time the content is drawn. An effect with opacity 0
// (or less) draws nothing. Other than a normal `blend` composites the
// content as one layer with that blend mode at the effect's opacity, as
// `blendMode` outside it would, for one offscreen layer instead of two.
View withDrawingEffect(View content, std::vector<double> value, DrawingEffectFunction effect,
                       BlendMode blend = BlendMode::normal);
inline auto drawingEffect(std::vector<double> value, DrawingEffectFunction effect, BlendMode blend = BlendMode::normal) {
    return decorator([value = std::move(value), effect = std::move(effect), blend](View c) {
        return withDrawingEffect(std::move(c), value, effect, blend);
    });
}

}  // namespace nvk::ui

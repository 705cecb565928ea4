#pragma once
// A type-erased insettable shape: draws the wrapped shape's path in a
// rectangle and insets it, erasing the inset shape again, so insets of
// insets stay erased. It has no animatable data. Its two functions are
// free of actor isolation and may be called from any thread.

#include <functional>
#include <utility>

#include "nvk/ui/Shapes.h"

namespace nvk {

class AnyInsettableShape : public ui::ShapeViews<AnyInsettableShape> {
public:
    template <ui::InsettableShape S>
        requires(!std::same_as<S, AnyInsettableShape>)
    AnyInsettableShape(S shape)  // NOLINT: implicit like the original's initializer
        : _path([shape](ui::Rect r) { return shape.path(r); }),
          _inset([shape](double amount) { return AnyInsettableShape(shape.inset(amount)); }) {}

    ui::Path path(ui::Rect rect) const { return _path(rect); }
    AnyInsettableShape inset(double amount) const { return _inset(amount); }

    std::function<ui::Path(ui::Rect)> _path;
    std::function<AnyInsettableShape(double)> _inset;
};

}  // namespace nvk

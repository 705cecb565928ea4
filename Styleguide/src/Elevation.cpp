/*
 * Defines four shadow levels with a modifier that applies them, plus the shared fade animation and
 * transition. Each level holds a primary shadow and sometimes a secondary one, and is built once
 * and returned by reference. The modifier reads only those two values, so a level can be changed
 * here without touching its users.
 */
#include "nvk/Elevation.h"

#include "nvk/ui/Effects.h"

namespace nvk {

namespace {
const ui::Color& black5() {
    static const ui::Color c = ui::Color::black.opacity(0.05);
    return c;
}
const ui::Color& black10() {
    static const ui::Color c = ui::Color::black.opacity(0.1);
    return c;
}
}  // namespace

std::optional<ui::Animation> styleguideFadeAnimation() { return ui::Animation::easeInOut(0.2); }
ui::AnyTransition styleguideFadeTransition() { return ui::AnyTransition::opacity().animation(styleguideFadeAnimation()); }

const Elevation& Elevation::NorvIK::level1() {
    static const Elevation e{{black5(), 16, 0, 4}, std::nullopt};
    return e;
}
const Elevation& Elevation::NorvIK::level2() {
    static const Elevation e{{black10(), 15, 0, 10}, Shadow{black10(), 6, 0, 4}};
    return e;
}
const Elevation& Elevation::NorvIK::level3() {
    static const Elevation e{{black10(), 10, 0, 8}, Shadow{black10(), 25, 0, 20}};
    return e;
}
const Elevation& Elevation::NorvIK::level4() {
    static const Elevation e{{black10(), 25, 0, 20}, std::nullopt};
    return e;
}

ui::View ElevationModifier::body(ui::View content) const {
    const auto& p = elevation.primary;
    // A level without a secondary shadow gets a clear one of zero radius, so the same chain of
    // modifiers serves every level.
    Elevation::Shadow s = elevation.secondary.value_or(Elevation::Shadow{ui::Color::clear, 0, 0, 0});
    return std::move(content) | ui::shadow(p.color, p.radius, p.x, p.y) | ui::shadow(s.color, s.radius, s.x, s.y);
}

}  // namespace nvk

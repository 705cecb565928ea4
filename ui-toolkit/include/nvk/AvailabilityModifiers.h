#pragma once
// Newer presentation features asked for unconditionally: each wrapper
// checks the platform level when its body is evaluated and applies the
// feature or its fallback. The layer stands for 15.1, so glass (26) is off
// unless a test raises the level; the glass drawn at 26 is a translucent
// fill of the shape (the platform material has no counterpart here).

#include <any>
#include <optional>

#include "nvk/ui/Color.h"
#include "nvk/ui/ScrollView.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Toolbar.h"
#include "nvk/ui/View.h"

namespace nvk {

struct GlassIfAvailable {
    enum class Kind { regular, clear, identity };
    Kind kind = Kind::regular;
    std::optional<ui::Color> tint{};
    bool isInteractive = true;

    static const GlassIfAvailable regular;
    static const GlassIfAvailable clear;
    static const GlassIfAvailable identity;
    friend bool operator==(const GlassIfAvailable&, const GlassIfAvailable&) = default;
};
inline const GlassIfAvailable GlassIfAvailable::regular{Kind::regular, std::nullopt, true};
inline const GlassIfAvailable GlassIfAvailable::clear{Kind::clear, std::nullopt, true};
inline const GlassIfAvailable GlassIfAvailable::identity{Kind::identity, std::nullopt, true};

struct ListSectionSpacingIfAvailable {
    enum class Kind { custom, standard, compact };
    Kind kind = Kind::standard;
    double spacing = 0;
    static ListSectionSpacingIfAvailable custom(double s) { return {Kind::custom, s}; }
};

ui::View glassEffectIfAvailable(ui::View content, std::optional<GlassIfAvailable> glass, ui::AnyShape shape);
ui::View shapeBackgroundBeforeGlass(ui::View content, ui::Color style, ui::AnyShape shape);
// From 15: hidden shows the icons of labels alone, visible their titles and
// icons; automatic leaves the label style as it is.
ui::View labelsVisibilityIfAvailable(ui::View content, ui::Visibility visibility);
inline auto labelsVisibilityIfAvailable(ui::Visibility visibility) {
    return ui::decorator([visibility](ui::View c) { return labelsVisibilityIfAvailable(std::move(c), visibility); });
}

// Toolbar content with its shared-background visibility, from 26; the
// content unchanged before.
struct SharedBackgroundVisibility {
    ui::ToolbarContent content;
    ui::Visibility visibility = ui::Visibility::automatic;
    ui::ToolbarContent body() const;
};
inline ui::ToolbarContent sharedBackgroundVisibilityIfAvailable(ui::ToolbarContent content, ui::Visibility visibility) {
    return SharedBackgroundVisibility{std::move(content), visibility}.body();
}
ui::View looseLineHeightIfAvailable(ui::View content);
ui::View scrollTargetBehaviorAlwaysByOne(ui::View content);
ui::View scrollViewBounceIfNeeded(ui::View content);
ui::View listSectionSpacingIfAvailable(ui::View content, ListSectionSpacingIfAvailable spacing,
                                       ui::EdgeSet edges = ui::EdgeSet::all());
ui::View matchedTransitionSourceIfAvailable(ui::View content, std::optional<ui::ViewId> id, std::any ns,
                                            std::optional<ui::RoundedRectangle> clipShape);

// The glass drawn at level 26: the kind's fill, the tint over it.
ui::Color glassFill(const GlassIfAvailable& glass);

}  // namespace nvk

#pragma once
// A full-height sheet drawn inside the host view's bounds, sliding up from
// the bottom over an optional black scrim (0.32 when fully shown), dragged
// down to dismiss (OverlaySheetModel.h holds the rules). Presentation
// follows the isPresented binding; onDismiss runs once a dismissal ends.

#include <functional>
#include <optional>

#include "nvk/OverlaySheetModel.h"
#include "nvk/ui/State.h"
#include "nvk/ui/View.h"

namespace nvk {

struct OverlaySheetOptions {
    std::function<void()> onDismiss{};
    std::optional<OverlaySheetScrollState> scrollState{};
    bool showsScrim = true;
    std::optional<ui::Binding<double>> presentationProgress{};
    std::optional<ui::Binding<double>> dragTranslation{};
};

ui::View overlaySheet(ui::View host, ui::Binding<bool> isPresented, OverlaySheetOptions options, ui::View content);
inline auto overlaySheet(ui::Binding<bool> isPresented, OverlaySheetOptions options, ui::View content) {
    return ui::decorator([=](ui::View host) { return overlaySheet(std::move(host), isPresented, options, content); });
}

}  // namespace nvk

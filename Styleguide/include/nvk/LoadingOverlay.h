#pragma once
// Lays a view over content while the environment says loading (it reads
// IsLoadingKey, never sets it), optionally hiding the content meanwhile:
// hidden content keeps its place and size and leaves accessibility.

#include <functional>

#include "nvk/ui/Alignment.h"
#include "nvk/ui/View.h"

namespace nvk {

struct LoadingOverlay {
    bool hidesContentWhenLoading = false;
    ui::Alignment alignment = ui::Alignment::center;
    // Built once, when the modifier is made.
    ui::View overlay;
    ui::View body(ui::ViewContext& ctx, ui::View content) const;
};

inline LoadingOverlay loadingOverlay(bool hidesContentWhenLoading, ui::Alignment alignment,
                                     const std::function<ui::View()>& overlay) {
    return LoadingOverlay{hidesContentWhenLoading, alignment, overlay()};
}

}  // namespace nvk

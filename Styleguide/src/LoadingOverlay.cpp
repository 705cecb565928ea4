/*
 * Lays an overlay on content while the environment says it is loading, optionally making the
 * content transparent and hidden from accessibility without removing it.
 */
#include "nvk/LoadingOverlay.h"

#include "nvk/View+ShineWhileLoading.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/Modifiers.h"

namespace nvk {

ui::View LoadingOverlay::body(ui::ViewContext& ctx, ui::View content) const {
    bool loading = ctx.environment<IsLoadingKey>();
    bool hide = hidesContentWhenLoading && loading;
    return std::move(content) | ui::accessibilityHidden(hide) | ui::opacity(hide ? 0 : 1) |
           ui::overlay(ui::If(loading, loading ? overlay : ui::View()), alignment);
}

}  // namespace nvk

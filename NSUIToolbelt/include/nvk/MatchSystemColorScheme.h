#pragma once
// matchSystemColorScheme(): the content uses the colour scheme the
// application's key window shows (light while there is none), following it
// when the appearance changes: each reported change reads the key window
// again and, when the scheme differs from the one in use, stores it on the
// next main-executor turn, so the content changes two turns after AppKit's
// report. The scheme follows whichever window is key at the change, which
// need not be the one holding the content. Main thread only.

#include "nvk/NSWindow.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/View.h"

#include <optional>

namespace nvk {

// Dark when the appearance matches dark aqua before aqua.
bool isDark(const NSAppearance& appearance);
// Absent without a content view; else dark or light by the content view's
// effective appearance.
std::optional<ui::ColorScheme> contentColorScheme(const NSWindow& window);

struct MatchSystemColorSchemeModifier {
    // The state's initial value: the key window's scheme when made.
    std::optional<ui::ColorScheme> colorScheme;
    ui::View body(ui::ViewContext& ctx, ui::View content) const;
};

MatchSystemColorSchemeModifier matchSystemColorScheme();

}  // namespace nvk

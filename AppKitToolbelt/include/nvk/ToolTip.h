#pragma once
// Tooltips on declarative views: `view | toolTip("Copy")` lays a plain
// AppKit view over the view (centred, as large as it) whose toolTip is the
// text, so the host shows the tip while the pointer rests over the view.
// The covering view takes no presses: clicks, drags and hovering reach the
// view beneath. An absent text adds an empty overlay and no tip. Main
// thread only.

#include <optional>
#include <string>

#include "nvk/ui/View.h"

namespace nvk {

ui::View withToolTip(ui::View content, std::optional<std::string> toolTip);

inline auto toolTip(std::optional<std::string> text) {
    return ui::decorator([t = std::move(text)](ui::View c) { return withToolTip(std::move(c), t); });
}
inline auto toolTip(std::string text) { return toolTip(std::optional<std::string>(std::move(text))); }
inline auto toolTip(const char* text) { return toolTip(std::optional<std::string>(text)); }

}  // namespace nvk

#pragma once
// Content drawn over AppKit text views (a drawn sheet, its scrim) marks its
// frame as covering them: a window host that shows real editing widgets
// above its drawing (NSTextInputSurface) hides the widgets of the text
// views drawn before it there, which then draw their own text, so nothing
// shows through the covering content. Drawing is otherwise unchanged.
//
//   layers | coversTextInput(isShown)
//
// The flag keeps the view's identity whether or not it covers.

#include "nvk/ui/View.h"

namespace nvk::ui {

View coveringTextInput(View content, bool covers);
inline auto coversTextInput(bool covers = true) {
    return decorator([covers](View content) { return coveringTextInput(std::move(content), covers); });
}

}  // namespace nvk::ui

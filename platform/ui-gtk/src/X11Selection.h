#pragma once
// Whether another program holds an X selection, asked of the X server
// (main thread, where GDK runs). Xlib stays in X11Selection.cpp: its macros
// would clash with the other files of a batch.

typedef struct _GdkClipboard GdkClipboard;

namespace nvk::ui {

// True when the clipboard's display is X11 and its selection (CLIPBOARD, or
// PRIMARY for the display's primary clipboard) has an owner now.
bool x11SelectionHasOwner(GdkClipboard* clipboard);

}  // namespace nvk::ui

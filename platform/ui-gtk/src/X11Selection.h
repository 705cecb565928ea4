#pragma once
// Whether another program holds an X selection, asked of the X server
// (main thread, where GDK runs). Xlib stays in X11Selection.cpp: its macros
// would clash with the other files of a batch.

typedef struct _GdkClipboard GdkClipboard;

namespace nvk::ui {

// The X window that owns the clipboard's selection now (CLIPBOARD, or
// PRIMARY for the display's primary clipboard); 0 when none owns it or the
// display is not X11.
unsigned long x11SelectionOwner(GdkClipboard* clipboard);

}  // namespace nvk::ui

#pragma once
// Accessibility elements of the desktop's applications, read through
// AT-SPI (libatspi). The platform's attribute names map onto AT-SPI:
//   "AXRole" / "AXSubrole"      the AT-SPI role, in the platform's strings (a
//                               text box of several lines "AXTextArea", of
//                               one "AXTextField")
//   "AXTitle", "AXDescription"  name, description; "AXIdentifier" the id
//   "AXChildren", "AXParent", "AXWindows" (an application's frames and dialogs)
//   "AXValue"                   the text (Text), else the number (Value)
//   "AXNumberOfCharacters", "AXSelectedTextRange", "AXSelectedText" and
//   "AXStringForRange"          Text, in characters
//   "AXPosition", "AXSize"      Component extents in screen coordinates
//   "AXFocusedUIElement"        the focused descendant of an application
// Writes: "AXValue" (editable text) and "AXFocused" (grab focus); other
// attributes are unsupported. AT-SPI has no window numbers, so
// _AXUIElementGetWindow fails. libatspi is not thread-safe: use these
// elements from one thread at a time. A synchronous call into our own
// process's tree would wait for a main loop that is blocked on it; read
// our own windows from another process.

#include "nvk/AXUIElement.h"

#include <sys/types.h>

typedef struct _AtspiAccessible AtspiAccessible;

namespace nvk {

// The application element of a running process, or none when the process
// has no accessible application on the bus (or there is no bus).
std::optional<AXUIElement> AXUIElementCreateApplication(pid_t pid);

// Wraps an AT-SPI object (a reference is taken).
AXUIElement makeATSPIElement(AtspiAccessible* accessible);

}  // namespace nvk

#pragma once
// A popover shown without its anchor arrow and, optionally, without the
// window's show and hide animation. Applied to the content inside a
// popover: when that content lands in its window, the window and the
// popover behind its content view controller are reconfigured. Content in
// an ordinary window changes at most that window's animation. Main thread
// only.

#include <memory>

#include "nvk/NSWindow.h"
#include "nvk/ui/View.h"

namespace nvk {

struct FloatingPopoverViewModifier {
    bool animates = true;

    ui::View body(ui::View content) const;
    // Without `animates` the window stops animating; a popover behind the
    // window's content view controller hides its anchor. Absent objects
    // skip their step.
    static void configurePopoverWindow(const std::shared_ptr<NSWindow>& window, bool animates);
};

inline auto floatingPopover(bool animates) {
    return ui::decorator([animates](ui::View c) { return FloatingPopoverViewModifier{animates}.body(std::move(c)); });
}

}  // namespace nvk

#pragma once
// A view floated over its parent that the user drags anywhere inside it
// (DraggableOverlayModel.h holds the rules). With `canMinimize` it can be
// pushed off the leading or trailing side, where a narrow tab replaces it
// until tapped. The committed centre is the caller's binding, written only
// when a drag ends, when the tab is tapped and by the keyboard and reader
// below. Subviews of the overlay marked `draggableOverlayHandle()` take
// the drag over from the whole overlay while at least one of them is on
// screen.
// Without a pointer: the overlay is a Tab stop before its own controls,
// whose arrow keys move it 10 points within the parent (mirrored right to
// left); with `canMinimize` an arrow towards a side it stops at parks it
// off that side, and its tab, which then takes the keyboard, brings it
// back on Space or the arrow away from the side. On the accessibility tree
// it is a group named `accessibilityLabel` ("Overlay" when empty) whose
// value says where it is, with the named actions "Minimize to the left"
// and "Minimize to the right"; minimised, its tab carries that value and
// the action "Show". Main thread only.

#include <functional>
#include <optional>
#include <string>

#include "nvk/ui/GeometryReader.h"
#include "nvk/ui/Gesture.h"
#include "nvk/ui/State.h"
#include "nvk/ui/View.h"

namespace nvk {

// Whether the overlay's committed location is minimized, for its subtree.
struct DraggableOverlayIsMinimizedKey {
    using Value = bool;
    static Value defaultValue() { return false; }
};
// The drag gesture a handle carries, when it carries one.
struct DraggableOverlayGestureProviderKey {
    using Value = std::function<std::optional<ui::Gesture>()>;
    static Value defaultValue() {
        return [] { return std::optional<ui::Gesture>(); };
    }
};
// Registers (true) or unregisters (false) a visible handle.
struct DraggableOverlayHandleAttachmentKey {
    using Value = std::function<void(bool)>;
    static Value defaultValue() {
        return [](bool) {};
    }
};

ui::View draggableOverlay(ui::View parent, bool canMinimize, ui::SafeAreaRegions ignoredSafeAreaRegions,
                          ui::Binding<ui::Point> location, ui::View overlay, std::string accessibilityLabel = {});
inline auto draggableOverlay(bool canMinimize, ui::SafeAreaRegions ignoredSafeAreaRegions, ui::Binding<ui::Point> location,
                             ui::View overlay, std::string accessibilityLabel = {}) {
    return ui::decorator([=](ui::View parent) {
        return draggableOverlay(std::move(parent), canMinimize, ignoredSafeAreaRegions, location, overlay,
                                accessibilityLabel);
    });
}

ui::View draggableOverlayHandle(ui::View content);
inline auto draggableOverlayHandle() {
    return ui::decorator([](ui::View c) { return draggableOverlayHandle(std::move(c)); });
}

}  // namespace nvk

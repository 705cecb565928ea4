/*
 * Calls changed_ only when the anchor flag takes a new value.
 */
#include "nvk/NSPopover.h"

namespace nvk {

void NSPopover::setShouldHideAnchor(bool hide) {
    if (shouldHideAnchor_ == hide) return;
    shouldHideAnchor_ = hide;
    if (changed_) changed_();
}

}  // namespace nvk

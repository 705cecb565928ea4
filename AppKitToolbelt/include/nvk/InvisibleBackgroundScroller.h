#pragma once
// A scroller that draws its knob but no track behind it, may show as an
// overlay scroller, and reports each change of the desktop's preferred
// scroller style (NSScroller::preferredScrollerStyleDidChangeNotification
// on the default centre) to onStyleChanged while it lives. Main thread
// only.

#include "nvk/NSScrollView.h"
#include "nvk/NotificationCenter.h"

#include <functional>
#include <memory>

namespace nvk {

class InvisibleBackgroundScroller : public NSScroller {
public:
    static std::shared_ptr<InvisibleBackgroundScroller> make(Rect frame = {});
    explicit InvisibleBackgroundScroller(Rect frame = {});

    // Called with the scroller on every style change; none at creation.
    std::function<void(NSScroller&)> onStyleChanged;

    bool isCompatibleWithOverlayScrollers() const override { return true; }
    void drawKnobSlotInRect(Rect, bool) override {}
    void handleScrollerStyleChange();

private:
    // Ends with the scroller, so a released scroller is not called.
    NotificationObservation styleObservation_;
};

}  // namespace nvk

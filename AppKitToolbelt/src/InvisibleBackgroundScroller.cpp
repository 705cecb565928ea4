/*
 * Forwards changes of the system's preferred scroller style to an optional callback.
 */
#include "nvk/InvisibleBackgroundScroller.h"

namespace nvk {

std::shared_ptr<InvisibleBackgroundScroller> InvisibleBackgroundScroller::make(Rect frame) {
    return std::make_shared<InvisibleBackgroundScroller>(frame);
}

InvisibleBackgroundScroller::InvisibleBackgroundScroller(Rect frame)
    : NSScroller(frame),
      styleObservation_(NotificationCenter::defaultCenter().addObserver(
          std::string(NSScroller::preferredScrollerStyleDidChangeNotification), nullptr,
          [this](const Notification&) { handleScrollerStyleChange(); })) {}

void InvisibleBackgroundScroller::handleScrollerStyleChange() {
    if (onStyleChanged) onStyleChanged(*this);
}

}  // namespace nvk

#pragma once
// A PlatformAgnosticScrollView that declares itself fit for responsive
// (asynchronous) scrolling: it adds no state and draws nothing of its own,
// so the scrolling machinery may move its content without asking it. The
// GTK stand-in always scrolls that way; the class answer is kept for code
// that asks before choosing a scroll view. Main thread only.

#include "nvk/PlatformAgnosticScrollView.h"

#include <memory>

namespace nvk {

class ResponsiveScrollingScrollView final : public PlatformAgnosticScrollView {
public:
    static std::shared_ptr<ResponsiveScrollingScrollView> make(Rect frame = {}) {
        auto view = std::make_shared<ResponsiveScrollingScrollView>(frame);
        view->tile();
        return view;
    }
    explicit ResponsiveScrollingScrollView(Rect frame = {}) : PlatformAgnosticScrollView(frame) {}

    static constexpr bool isCompatibleWithResponsiveScrolling() { return true; }
};

}  // namespace nvk

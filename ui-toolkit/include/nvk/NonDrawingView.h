#pragma once
// The invisible AppKit base view: it draws nothing (not even through its
// superclass), so whatever lies behind it stays visible. The utility views
// that only listen (the window finder, the window interaction view, the
// dismantle placeholder) derive from it. Main thread only.

#include "nvk/NSView.h"

#include <memory>

namespace nvk {

class NonDrawingView : public NSView {
public:
    static std::shared_ptr<NonDrawingView> make(Rect frame = {}) { return std::make_shared<NonDrawingView>(frame); }
    explicit NonDrawingView(Rect frame = {}) : NSView(frame) {}
    void drawRect(Rect) override {}
};

}  // namespace nvk

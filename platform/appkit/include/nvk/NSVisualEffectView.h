#pragma once
// A view whose background is a material: the content beneath it blurred
// and tinted (within-window blending, drawn with the view layer's
// materials), or, for behind-window blending, the window's background under
// the same tint, since the desktop behind a window is not readable here.
// An inactive view (state inactive, or following the window's active state
// in a window that is not key) draws the plain window background, as the
// platform does. An emphasized selection material is the accent colour.
// Subviews draw over the material. Main thread only.

#include "nvk/NSView.h"

#include <memory>

namespace nvk {

class NSVisualEffectView : public NSView {
public:
    enum class Material {
        appearanceBased = 0,
        titlebar = 3,
        selection = 4,
        menu = 5,
        popover = 6,
        sidebar = 7,
        headerView = 10,
        sheet = 11,
        windowBackground = 12,
        hudWindow = 13,
        fullScreenUI = 15,
        toolTip = 17,
        contentBackground = 18,
        underWindowBackground = 21,
        underPageBackground = 22,
    };
    enum class BlendingMode { behindWindow = 0, withinWindow = 1 };
    enum class State { followsWindowActiveState = 0, active = 1, inactive = 2 };

    static std::shared_ptr<NSVisualEffectView> make(Rect frame = {});
    explicit NSVisualEffectView(Rect frame = {}) : NSView(frame) {}

    Material material() const { return material_; }
    void setMaterial(Material material);
    BlendingMode blendingMode() const { return blending_; }
    void setBlendingMode(BlendingMode mode);
    State state() const { return state_; }
    void setState(State state);
    bool isEmphasized() const { return emphasized_; }
    void setEmphasized(bool emphasized);
    // Whether the material shows as active now.
    bool isActive() const;

    void drawRect(Rect dirtyRect) override;

private:
    Material material_ = Material::appearanceBased;
    BlendingMode blending_ = BlendingMode::behindWindow;
    State state_ = State::followsWindowActiveState;
    bool emphasized_ = false;
};

}  // namespace nvk

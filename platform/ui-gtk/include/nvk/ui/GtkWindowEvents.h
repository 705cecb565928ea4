#pragma once
// What a GTK window tells the AppKit layer beyond drawing, for one host:
//  - every event of the window, before its widgets see it, becomes the
//    application's current event (NSEvent) and goes through the local event
//    monitors, which may consume it (a capture-phase controller on the
//    window): keys, buttons and wheel steps, and pointer motion and
//    crossings too, so that hit tests that ask for the current event (an
//    overlay that takes only wheel steps) see the event at hand;
//  - the last press is kept so that a window drag can start from it
//    (gdk_toplevel_begin_move);
//  - mapping and unmapping report the window's occlusion (GTK 4.8 has no
//    suspended state: a mapped window that is not minimised counts as
//    shown);
//  - the window's control-active state and scene phase, derived from the
//    window models' key and occlusion states (without a model, from the
//    GTK window's mapped and active states), and reported (coalesced to
//    one idle turn) when they change.
// Main thread only.

#include "nvk/NSEvent.h"
#include "nvk/NotificationCenter.h"
#include "nvk/ui/WindowState.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkEventController GtkEventController;
typedef struct _GdkEvent GdkEvent;
typedef struct _GdkDevice GdkDevice;

namespace nvk {
class NSWindow;
}

namespace nvk::ui {

class GtkWindowEvents {
public:
    // content: the widget whose coordinates are the window's content
    // (bottom-left origin for events, as AppKit's window coordinates).
    GtkWindowEvents(GtkWindow* window, GtkWidget* content, std::function<void()> stateChanged);
    ~GtkWindowEvents();
    GtkWindowEvents(const GtkWindowEvents&) = delete;
    GtkWindowEvents& operator=(const GtkWindowEvents&) = delete;

    void attach(const std::shared_ptr<NSWindow>& model);
    const std::weak_ptr<NSWindow>& model() const { return model_; }

    // Starts moving the window with the pointer from the last press.
    void beginWindowDrag();

    ControlActiveState controlActiveState() const;
    ScenePhase scenePhase() const;

    // The event of a GDK event (keys, buttons, scroll, motion, crossing),
    // none for others.
    std::optional<NSEvent> eventFromGdk(GdkEvent* event);

private:
    static int captured(GtkEventController*, GdkEvent* event, void* self);
    void scheduleStateCheck();

    GtkWindow* window_;
    GtkWidget* content_;
    std::function<void()> stateChanged_;
    std::weak_ptr<NSWindow> model_;
    GtkEventController* capture_ = nullptr;
    std::vector<NotificationObservation> observations_;
    unsigned long mapHandler_ = 0;
    unsigned long unmapHandler_ = 0;
    unsigned long activeHandler_ = 0;
    unsigned stateIdle_ = 0;
    ControlActiveState lastControl_ = ControlActiveState::inactive;
    ScenePhase lastPhase_ = ScenePhase::background;
    // The last press: for window drags and click counting.
    struct Press {
        GdkDevice* device = nullptr;
        unsigned button = 0;
        double surfaceX = 0, surfaceY = 0;
        std::uint32_t time = 0;
        int clickCount = 0;
    } press_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace nvk::ui

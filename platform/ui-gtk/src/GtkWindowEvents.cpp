#include "nvk/ui/GtkWindowEvents.h"

#include <gtk/gtk.h>

#include <cmath>

#include "nvk/ContainedCall.h"
#include "nvk/NSApplication.h"
#include "nvk/NSWindow.h"

namespace nvk::ui {

namespace {
// Points a wheel click scrolls, as the drawing area's scroll input does.
constexpr double kWheelPoints = 40;

// The key value of the pressed key without modifiers (its first level in
// the event's layout), so a key has one key code whatever is held: Shift-Tab
// arrives as ISO_Left_Tab and Shift+1 as exclam, both still their keys.
guint unmodifiedKeyval(GdkEvent* event) {
    guint keyval = 0;
    GdkDisplay* display = gdk_event_get_display(event);
    if (display && gdk_display_translate_key(display, gdk_key_event_get_keycode(event), GdkModifierType(0),
                                             static_cast<int>(gdk_key_event_get_layout(event)), &keyval, nullptr,
                                             nullptr, nullptr)) {
        return keyval;
    }
    return gdk_key_event_get_keyval(event);
}

NSEventType buttonEventType(unsigned button, bool down) {
    if (button == GDK_BUTTON_PRIMARY) return down ? NSEventType::leftMouseDown : NSEventType::leftMouseUp;
    if (button == GDK_BUTTON_SECONDARY) return down ? NSEventType::rightMouseDown : NSEventType::rightMouseUp;
    return down ? NSEventType::otherMouseDown : NSEventType::otherMouseUp;
}
}  // namespace

GtkWindowEvents::GtkWindowEvents(GtkWindow* window, GtkWidget* content, std::function<void()> stateChanged)
    : window_(window), content_(content), stateChanged_(std::move(stateChanged)) {
    capture_ = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(capture_, GTK_PHASE_CAPTURE);
    g_signal_connect(capture_, "event", G_CALLBACK(contained<&GtkWindowEvents::captured>()), this);
    gtk_widget_add_controller(GTK_WIDGET(window_), capture_);
    // Occlusion: GTK 4.8 reports no suspended state, so a window counts as
    // shown while it is mapped (and, in the model, not minimised).
    // A window without a model takes its states from GTK's own (mapped,
    // active), so these report to it as well.
    auto mapped = contained([](GtkWidget*, gpointer self) {
        auto* events = static_cast<GtkWindowEvents*>(self);
        if (auto model = events->model_.lock()) model->backendDidChangeOcclusion(true);
        events->scheduleStateCheck();
    });
    auto unmapped = contained([](GtkWidget*, gpointer self) {
        auto* events = static_cast<GtkWindowEvents*>(self);
        if (auto model = events->model_.lock()) model->backendDidChangeOcclusion(false);
        events->scheduleStateCheck();
    });
    mapHandler_ = g_signal_connect(window_, "map", G_CALLBACK(mapped), this);
    unmapHandler_ = g_signal_connect(window_, "unmap", G_CALLBACK(unmapped), this);
    activeHandler_ = g_signal_connect(window_, "notify::is-active", G_CALLBACK(contained([](GObject*, GParamSpec*, gpointer self) {
                                          static_cast<GtkWindowEvents*>(self)->scheduleStateCheck();
                                      })),
                                      this);
}

namespace {
// Whether any of the application's GTK windows has the keyboard focus.
bool anyGtkWindowActive() {
    GListModel* toplevels = gtk_window_get_toplevels();
    const guint n = g_list_model_get_n_items(toplevels);
    for (guint i = 0; i < n; ++i) {
        auto* w = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
        const bool active = gtk_window_is_active(w);
        g_object_unref(w);
        if (active) return true;
    }
    return false;
}
}  // namespace

GtkWindowEvents::~GtkWindowEvents() {
    *alive_ = false;
    if (stateIdle_) g_source_remove(stateIdle_);
    g_signal_handler_disconnect(window_, mapHandler_);
    g_signal_handler_disconnect(window_, unmapHandler_);
    g_signal_handler_disconnect(window_, activeHandler_);
    g_signal_handlers_disconnect_by_data(capture_, this);
    gtk_widget_remove_controller(GTK_WIDGET(window_), capture_);
}

void GtkWindowEvents::attach(const std::shared_ptr<NSWindow>& model) {
    model_ = model;
    observations_.clear();
    auto app = model->application();
    if (!app) return;
    // Any window's key or visibility change may change this one's state
    // (another window taking key status leaves this one active, not key).
    std::weak_ptr<bool> alive = alive_;
    for (auto name : {NSWindow::didBecomeKeyNotification, NSWindow::didResignKeyNotification,
                      NSWindow::didChangeOcclusionStateNotification, NSWindow::isVisibleDidChangeNotification}) {
        observations_.push_back(app->notificationCenter().addObserver(std::string(name), nullptr,
                                                                      [this, alive](const Notification&) {
                                                                          if (alive.lock()) scheduleStateCheck();
                                                                      }));
    }
    lastControl_ = controlActiveState();
    lastPhase_ = scenePhase();
}

ControlActiveState GtkWindowEvents::controlActiveState() const {
    auto model = model_.lock();
    if (!model) {
        if (gtk_window_is_active(window_)) return ControlActiveState::key;
        return anyGtkWindowActive() ? ControlActiveState::active : ControlActiveState::inactive;
    }
    if (model->isKeyWindow()) return ControlActiveState::key;
    auto app = model->application();
    return app && app->keyWindow() ? ControlActiveState::active : ControlActiveState::inactive;
}

ScenePhase GtkWindowEvents::scenePhase() const {
    auto model = model_.lock();
    if (!model) {
        // No window model (a sheet, a window shown straight from a view):
        // shown while mapped, active while the application has the focus.
        if (!gtk_widget_get_mapped(GTK_WIDGET(window_))) return ScenePhase::background;
        return anyGtkWindowActive() ? ScenePhase::active : ScenePhase::inactive;
    }
    if (!model->occlusionState().contains(NSWindowOcclusionState::visible)) return ScenePhase::background;
    auto app = model->application();
    // The application is active while one of its windows has the focus.
    return app && app->keyWindow() ? ScenePhase::active : ScenePhase::inactive;
}

void GtkWindowEvents::scheduleStateCheck() {
    // Focus moving between two windows resigns one before the other becomes
    // key; one check after both keeps the passing state out.
    if (stateIdle_) return;
    // Ahead of the next frame, so the frame shows the new state.
    stateIdle_ = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        contained([](gpointer data) -> gboolean {
            auto* self = static_cast<GtkWindowEvents*>(data);
            self->stateIdle_ = 0;
            auto control = self->controlActiveState();
            auto phase = self->scenePhase();
            if (control == self->lastControl_ && phase == self->lastPhase_) return G_SOURCE_REMOVE;
            self->lastControl_ = control;
            self->lastPhase_ = phase;
            if (self->stateChanged_) self->stateChanged_();
            return G_SOURCE_REMOVE;
        }),
        this, nullptr);
}

void GtkWindowEvents::beginWindowDrag() {
    GtkNative* native = GTK_NATIVE(window_);
    GdkSurface* surface = gtk_native_get_surface(native);
    if (!surface || !GDK_IS_TOPLEVEL(surface) || !press_.device) return;
    gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), press_.device, static_cast<int>(press_.button), press_.surfaceX,
                            press_.surfaceY, press_.time);
}

std::optional<NSEvent> GtkWindowEvents::eventFromGdk(GdkEvent* event) {
    const GdkEventType kind = gdk_event_get_event_type(event);
    const double timestamp = gdk_event_get_time(event) / 1000.0;
    const auto flags = NSEvent::modifierFlagsFromGdk(gdk_event_get_modifier_state(event));
    auto model = model_.lock();
    if (kind == GDK_KEY_PRESS || kind == GDK_KEY_RELEASE) {
        const guint keyval = gdk_key_event_get_keyval(event);
        // Keys the table does not name carry no key code of their own.
        const std::uint16_t code = NSEvent::keyCodeFromGdkKeyval(unmodifiedKeyval(event)).value_or(0xFFFF);
        char text[8] = {};
        if (gunichar c = gdk_keyval_to_unicode(keyval); c && !g_unichar_iscntrl(c)) g_unichar_to_utf8(c, text);
        NSEventModifierFlags all{flags.rawValue | NSEvent::impliedFlagsForKeyCode(code)};
        return NSEvent::keyEvent(kind == GDK_KEY_PRESS ? NSEventType::keyDown : NSEventType::keyUp, code, text, all, model,
                                 timestamp);
    }
    const bool crossing = kind == GDK_ENTER_NOTIFY || kind == GDK_LEAVE_NOTIFY;
    if (kind != GDK_BUTTON_PRESS && kind != GDK_BUTTON_RELEASE && kind != GDK_SCROLL && kind != GDK_MOTION_NOTIFY &&
        !crossing)
        return std::nullopt;
    // Window coordinates: the content's, from its bottom-left corner.
    double sx = 0, sy = 0, nx = 0, ny = 0;
    gdk_event_get_position(event, &sx, &sy);
    gtk_native_get_surface_transform(GTK_NATIVE(window_), &nx, &ny);
    double cx = 0, cy = 0;
    if (!gtk_widget_translate_coordinates(GTK_WIDGET(window_), content_, sx - nx, sy - ny, &cx, &cy)) cx = sx, cy = sy;
    const Point location{cx, gtk_widget_get_height(content_) - cy};
    if (crossing) {
        return NSEvent::mouseEvent(kind == GDK_ENTER_NOTIFY ? NSEventType::mouseEntered : NSEventType::mouseExited,
                                   location, flags, 0, model, timestamp);
    }
    if (kind == GDK_MOTION_NOTIFY) {
        // Motion with a button held is a drag of that button.
        const auto state = gdk_event_get_modifier_state(event);
        NSEventType type = NSEventType::mouseMoved;
        if (state & GDK_BUTTON1_MASK) type = NSEventType::leftMouseDragged;
        else if (state & GDK_BUTTON3_MASK) type = NSEventType::rightMouseDragged;
        else if (state & (GDK_BUTTON2_MASK | GDK_BUTTON4_MASK | GDK_BUTTON5_MASK)) type = NSEventType::otherMouseDragged;
        return NSEvent::mouseEvent(type, location, flags, 0, model, timestamp);
    }
    if (kind == GDK_SCROLL) {
        double dx = 0, dy = 0;
        switch (gdk_scroll_event_get_direction(event)) {
            case GDK_SCROLL_UP: dy = -1; break;
            case GDK_SCROLL_DOWN: dy = 1; break;
            case GDK_SCROLL_LEFT: dx = -1; break;
            case GDK_SCROLL_RIGHT: dx = 1; break;
            case GDK_SCROLL_SMOOTH: gdk_scroll_event_get_deltas(event, &dx, &dy); break;
        }
        if (gdk_scroll_event_get_unit(event) == GDK_SCROLL_UNIT_WHEEL) dx *= kWheelPoints, dy *= kWheelPoints;
        NSEvent e = NSEvent::mouseEvent(NSEventType::scrollWheel, location, flags, 0, model, timestamp);
        // AppKit's deltas are positive when the content moves down.
        e.setScrollingDelta(-dx, -dy);
        return e;
    }
    const unsigned button = gdk_button_event_get_button(event);
    const bool down = kind == GDK_BUTTON_PRESS;
    if (down) {
        // Click counting with the desktop's double-click time and distance.
        int doubleTime = 400, doubleDistance = 5;
        g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &doubleTime, "gtk-double-click-distance",
                     &doubleDistance, nullptr);
        const std::uint32_t time = gdk_event_get_time(event);
        const bool repeat = press_.clickCount > 0 && press_.button == button && time - press_.time <= std::uint32_t(doubleTime) &&
                            std::hypot(sx - press_.surfaceX, sy - press_.surfaceY) <= doubleDistance;
        press_.clickCount = repeat ? press_.clickCount + 1 : 1;
        press_.device = gdk_event_get_device(event);
        press_.button = button;
        press_.surfaceX = sx;
        press_.surfaceY = sy;
        press_.time = time;
    }
    NSEvent e = NSEvent::mouseEvent(buttonEventType(button, down), location, flags, press_.clickCount, model, timestamp);
    e.setButtonNumber(NSEvent::buttonNumberFromGdk(button));
    return e;
}

int GtkWindowEvents::captured(GtkEventController*, GdkEvent* gdkEvent, void* data) {
    auto* self = static_cast<GtkWindowEvents*>(data);
    auto event = self->eventFromGdk(gdkEvent);
    if (!event) return GDK_EVENT_PROPAGATE;
    auto model = self->model_.lock();
    auto app = model ? model->application() : NSApplication::shared();
    if (!app) return GDK_EVENT_PROPAGATE;
    app->setCurrentEvent(*event);
    auto passed = NSEvent::runLocalMonitors(*event);
    if (!passed) return GDK_EVENT_STOP;
    // What the widgets now handle is the event as the monitors passed it.
    app->setCurrentEvent(std::move(*passed));
    return GDK_EVENT_PROPAGATE;
}

}  // namespace nvk::ui

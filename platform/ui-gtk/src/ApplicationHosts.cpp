#include "ApplicationHosts.h"

#include <gtk/gtk.h>

#include <memory>

#include "nvk/ContainedCall.h"
#include "nvk/NSAlert.h"
#include "nvk/NSApplication.h"
#include "nvk/NSEvent.h"
#include "nvk/NSScreen.h"
#include "nvk/NSScrollView.h"
#include "nvk/NSWindow.h"
#include "nvk/QLPreviewPanel.h"
#include "nvk/ui/GdkScreens.h"
#include "nvk/ui/GtkAlertPresenter.h"
#include "nvk/ui/GtkPreviewWindow.h"

namespace nvk::ui {

namespace {

constexpr const char* kWatched = "nvk-application-hosts";

bool anyToplevelActive() {
    GListModel* toplevels = gtk_window_get_toplevels();
    bool active = false;
    for (guint i = 0; i < g_list_model_get_n_items(toplevels) && !active; ++i) {
        auto* w = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
        active = gtk_window_is_active(w);
        g_object_unref(w);
    }
    return active;
}

// Focus moving between two of the application's windows leaves one before
// the other gains it: one check after both keeps the application active
// throughout, without a resign and a become in between.
guint activationIdle = 0;

void scheduleActivationCheck() {
    if (activationIdle) return;
    activationIdle = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        contained([](gpointer) -> gboolean {
            activationIdle = 0;
            NSApplication::shared()->setActive(anyToplevelActive());
            return G_SOURCE_REMOVE;
        }),
        nullptr, nullptr);
}

// The modifier a modifier key sets; none for other keys and for Caps Lock,
// which the X server turns on at a press and off at a later release.
GdkModifierType modifierOfKey(guint keyval) {
    switch (keyval) {
        case GDK_KEY_Shift_L:
        case GDK_KEY_Shift_R: return GDK_SHIFT_MASK;
        case GDK_KEY_Control_L:
        case GDK_KEY_Control_R: return GDK_CONTROL_MASK;
        case GDK_KEY_Alt_L:
        case GDK_KEY_Alt_R:
        case GDK_KEY_Meta_L:
        case GDK_KEY_Meta_R: return GDK_ALT_MASK;
        case GDK_KEY_Super_L:
        case GDK_KEY_Super_R: return GDK_SUPER_MASK;
        case GDK_KEY_Hyper_L:
        case GDK_KEY_Hyper_R: return GDK_HYPER_MASK;
        default: return GdkModifierType(0);
    }
}

// The modifiers once the event has happened. A key event carries the
// state from before its key (X11's), so a modifier key's own press or
// release is added or taken away here.
GdkModifierType modifiersAfter(GdkEvent* event) {
    GdkModifierType state = gdk_event_get_modifier_state(event);
    const GdkEventType kind = gdk_event_get_event_type(event);
    if (kind != GDK_KEY_PRESS && kind != GDK_KEY_RELEASE) return state;
    const GdkModifierType own = modifierOfKey(gdk_key_event_get_keyval(event));
    return kind == GDK_KEY_PRESS ? GdkModifierType(state | own) : GdkModifierType(state & ~own);
}

// The pointer's place on the screens and the keyboard's modifiers, from
// every event a window of the application receives, before its widgets.
// (Read, the pointer's place is asked of the display; see
// installApplicationHosts.)
gboolean eventSeen(GtkEventController*, GdkEvent* event, gpointer) {
    const GdkEventType kind = gdk_event_get_event_type(event);
    NSEvent::setCurrentModifierFlags(NSEvent::modifierFlagsFromGdk(modifiersAfter(event)));
    switch (kind) {
        case GDK_MOTION_NOTIFY:
        case GDK_BUTTON_PRESS:
        case GDK_BUTTON_RELEASE:
        case GDK_SCROLL:
        case GDK_ENTER_NOTIFY:
        case GDK_LEAVE_NOTIFY:
        case GDK_TOUCH_BEGIN:
        case GDK_TOUCH_UPDATE:
        case GDK_TOUCH_END: break;
        default: return GDK_EVENT_PROPAGATE;
    }
    double x = 0, y = 0;
    if (!gdk_event_get_position(event, &x, &y)) return GDK_EVENT_PROPAGATE;
    if (auto point = x11ScreenPoint(gdk_event_get_surface(event), x, y)) NSEvent::setMouseLocation(*point);
    return GDK_EVENT_PROPAGATE;
}

void watchToplevel(GtkWindow* window) {
    if (g_object_get_data(G_OBJECT(window), kWatched)) return;
    g_object_set_data(G_OBJECT(window), kWatched, GINT_TO_POINTER(1));
    g_signal_connect(window, "notify::is-active",
                     G_CALLBACK(contained([](GObject*, GParamSpec*, gpointer) { scheduleActivationCheck(); })), nullptr);
    GtkEventController* events = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(events, GTK_PHASE_CAPTURE);
    g_signal_connect(events, "event", G_CALLBACK(contained<&eventSeen>()), nullptr);
    gtk_widget_add_controller(GTK_WIDGET(window), events);
}

void watchToplevels() {
    GListModel* toplevels = gtk_window_get_toplevels();
    auto added = contained([](GListModel* list, guint position, guint removed, guint count, gpointer) {
        for (guint i = position; i < position + count; ++i) {
            auto* w = static_cast<GtkWindow*>(g_list_model_get_item(list, i));
            watchToplevel(w);
            g_object_unref(w);
        }
        // A window that goes may have been the active one.
        if (removed > 0) scheduleActivationCheck();
    });
    g_signal_connect(toplevels, "items-changed", G_CALLBACK(added), nullptr);
    added(toplevels, 0, 0, g_list_model_get_n_items(toplevels), nullptr);
}

// A window may be on another screen, or its screen scaled differently,
// once the monitors change: each window reads its screen again.
void monitorsChanged() {
    for (const auto& window : NSApplication::shared()->windows()) window->backendDidChangeFrame(window->frame());
}

void watchMonitors() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return;
    GListModel* monitors = gdk_display_get_monitors(display);
    auto changed = contained([](GListModel* list, guint position, guint, guint count, gpointer) {
        for (guint i = position; i < position + count; ++i) {
            auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(list, i));
            g_signal_connect(monitor, "notify", G_CALLBACK(contained([](GObject*, GParamSpec*, gpointer) { monitorsChanged(); })),
                             nullptr);
            g_object_unref(monitor);
        }
        monitorsChanged();
    });
    g_signal_connect(monitors, "items-changed", G_CALLBACK(changed), nullptr);
    changed(monitors, 0, 0, g_list_model_get_n_items(monitors), nullptr);
}

}  // namespace

void installApplicationHosts() {
    NSScreen::setSource(std::make_shared<GdkScreenSource>());
    // Where the pointer is when asked, also outside the application's
    // windows (events report it only inside them).
    NSEvent::setMouseLocationQuery(&x11PointerLocation);
    // The modifier keys likewise, also while another program has the
    // keyboard (events report them only to the focused window).
    NSEvent::setCurrentModifierFlagsQuery([]() -> std::optional<NSEventModifierFlags> {
        if (auto state = x11ModifierState()) return NSEvent::modifierFlagsFromGdk(*state);
        return std::nullopt;
    });
    watchMonitors();
    NSAlert::setPresenter(GtkAlertPresenter::make({}));
    QLPreviewPanel::setBackendFactory(+[]() -> std::shared_ptr<QLPreviewPanelBackend> { return GtkPreviewWindow::make(); });
    // The desktop's overlay-scrolling key, followed for the process's life.
    static ScrollerStyleSetting* scrollerStyle = new ScrollerStyleSetting();
    (void)scrollerStyle;
    watchToplevels();
}

}  // namespace nvk::ui

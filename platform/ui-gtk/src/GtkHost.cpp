#include "nvk/ui/GtkHost.h"
#include "nvk/ui/GdkPasteboard.h"
#include "nvk/ui/GtkThemeAppearance.h"

#include "ApplicationHosts.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>

#include "nvk/ContainedCall.h"
#include "nvk/DesktopAppearance.h"
#include "nvk/Error.h"
#include "nvk/MainExecutor.h"
#include "nvk/NSApplication.h"
#include "nvk/NSView.h"
#include "nvk/NSWindow.h"
#include "nvk/ui/GdkScreens.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/CursorQuery.h"
#include "nvk/ui/NSViewRepresentable.h"
#include "nvk/ui/NSHostingView.h"
#include "nvk/ui/HostingWindow.h"
#include "nvk/ui/WindowState.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Gesture.h"
#include "nvk/ui/Keyboard.h"
#include "nvk/ui/OpenURL.h"
#include "nvk/ui/ReduceMotion.h"
#include "nvk/ui/Renderer.h"
#include "nvk/ui/ToolTipQuery.h"

#include "OpenedByKeyboard.h"

namespace nvk::ui {

namespace {
constexpr const char* kDomain = "nvk.ui.GtkHost";
// Layout may report geometry changes that invalidate views again.
constexpr int kMaxLayoutRounds = 8;
// The strip over the content's top edge that holds the window controls
// and drags the window when the title bar is hidden.
constexpr int kTitlebarHeight = 32;
// Points per wheel click, the frame period of a fling, its slow-down time
// constant (seconds) and the speed (points per second) where it stops.
constexpr double kWheelStep = 40;
constexpr unsigned kKineticFrameMs = 16;
constexpr double kKineticTimeConstant = 0.325;
constexpr double kKineticStopSpeed = 20;

// The desktop's preference, through the application's effective appearance.
bool prefersDark() { return NSApplication::shared()->effectiveAppearance().isDarkAppearance(); }
// The view layer's key for a GDK key value; none for bare modifiers.
// Control is the shortcut key (the "command" modifier).
std::optional<KeyPressEvent> keyPressFromGdk(guint keyval, GdkModifierType state) {
    KeyPressEvent k;
    unsigned mods = 0;
    if (state & GDK_SHIFT_MASK) mods |= static_cast<unsigned>(EventModifiers::shift);
    if (state & GDK_CONTROL_MASK) mods |= static_cast<unsigned>(EventModifiers::control);
    if (state & GDK_ALT_MASK) mods |= static_cast<unsigned>(EventModifiers::option);
    k.modifiers = static_cast<EventModifiers>(mods);
    switch (keyval) {
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter: k.key = KeyEquivalent::returnKey(); return k;
        case GDK_KEY_Escape: k.key = KeyEquivalent::escape(); return k;
        case GDK_KEY_Tab:
        case GDK_KEY_ISO_Left_Tab: k.key = KeyEquivalent::tab(); return k;
        case GDK_KEY_space: k.key = {"space"}; return k;
        case GDK_KEY_BackSpace:
        case GDK_KEY_Delete: k.key = {"delete"}; return k;
        case GDK_KEY_Up: k.key = {"up"}; return k;
        case GDK_KEY_Down: k.key = {"down"}; return k;
        case GDK_KEY_Left: k.key = {"left"}; return k;
        case GDK_KEY_Right: k.key = {"right"}; return k;
        case GDK_KEY_Home:
        case GDK_KEY_KP_Home: k.key = {"home"}; return k;
        case GDK_KEY_End:
        case GDK_KEY_KP_End: k.key = {"end"}; return k;
        default: break;
    }
    gunichar c = gdk_keyval_to_unicode(gdk_keyval_to_lower(keyval));
    if (c == 0 || g_unichar_iscntrl(c)) return std::nullopt;
    char utf8[8] = {};
    g_unichar_to_utf8(c, utf8);
    k.key = {utf8};
    return k;
}

// The button of a press on the any-button gesture; signals emitted without
// an event (accessibility actions, tests) count as the secondary button.
unsigned otherButton(GtkGestureClick* gesture) {
    unsigned button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
    return button == 0 ? GDK_BUTTON_SECONDARY : button;
}

}  // namespace

bool initializeGtk() {
    static bool ok = [] {
        if (!gtk_init_check()) return false;
        // The general pasteboard is the desktop clipboard from now on.
        GdkPasteboardBackend::installOnGeneralPasteboard();
        installApplicationHosts();
        // A window the application shows (NSApplication::showWindow) gets a
        // host of its own, also when it is the program's first window.
        NSApplication::shared()->setWindowShowing(&GtkHost::showWindowModel);
        return true;
    }();
    return ok;
}

void GtkHost::CursorState::show() {
    const std::string& wanted = appKit ? *appKit : declared;
    if (wanted == name) return;
    name = wanted;
    if (!area) return;
    GdkCursor* c = gdk_cursor_new_from_name(name.c_str(), nullptr);
    gtk_widget_set_cursor(area, c);
    if (c) g_object_unref(c);
}

// Timed gestures (long press) recognise while the pointer rests.
void GtkHost::startPointerTimer() {
    if (pointerTimer_) return;
    auto* weak = new std::weak_ptr<GtkHost>(weak_from_this());
    pointerTimer_ = g_timeout_add_full(
        G_PRIORITY_DEFAULT, 50,
        contained([](gpointer data) -> gboolean {
            auto h = static_cast<std::weak_ptr<GtkHost>*>(data)->lock();
            if (!h) return G_SOURCE_REMOVE;
            h->graph_.pointerTick();
            h->scheduleRefresh();
            if (h->graph_.isTrackingPointer()) return G_SOURCE_CONTINUE;
            h->pointerTimer_ = 0;
            return G_SOURCE_REMOVE;
        }),
        weak, [](gpointer p) { delete static_cast<std::weak_ptr<GtkHost>*>(p); });
}

// The hooks around a window's content: its toolbar items go into the
// window's header bar.
View GtkHost::withWindowHooks(View root, const std::shared_ptr<std::weak_ptr<GtkHost>>& cell) {
    return std::move(root) | onPreferenceChange<ToolbarItemsKey>([cell](const std::vector<ToolbarItem>& items) {
               if (auto h = cell->lock()) h->toolbarItemsChanged(items);
           }) |
           onPreferenceChange<ToolbarVisibilityKey>([cell](const ToolbarVisibilityKey::Value& visibility) {
               auto h = cell->lock();
               if (!h) return;
               h->toolbarHiddenByContent_ = hidesWindowToolbar(visibility);
               h->applyToolbarShown();
           });
}

std::shared_ptr<GtkHost> GtkHost::make(View root, Options options) {
    auto cell = std::make_shared<std::weak_ptr<GtkHost>>();
    auto host = std::shared_ptr<GtkHost>(new GtkHost(withWindowHooks(std::move(root), cell), std::move(options)));
    *cell = host;
    host->build();
    return host;
}

void GtkHost::setRootView(View root) {
    graph_.setRoot(withWindowHooks(std::move(root), std::make_shared<std::weak_ptr<GtkHost>>(weak_from_this())));
}

void GtkHost::toolbarItemsChanged(const std::vector<ToolbarItem>& items) {
    if (closed_) return;
    // The old items' hosts go while their widgets are still in the bar.
    toolbarItemHosts_.clear();
    for (GtkWidget* w : toolbarItemWidgets_) gtk_header_bar_remove(GTK_HEADER_BAR(headerBar_), w);
    toolbarItemWidgets_.clear();
    if (items.empty()) {
        if (headerBar_) gtk_header_bar_set_title_widget(GTK_HEADER_BAR(headerBar_), nullptr);
        auto model = model_.lock();
        if (!model || !model->toolbar()) setToolbarShown(false);
        return;
    }
    setToolbarShown(true);
    Options itemOptions;
    itemOptions.resizability = WindowResizability::contentSize;
    itemOptions.background = std::nullopt;
    itemOptions.colorScheme = graph_.environment().get<ColorSchemeKey>();
    itemOptions.layoutDirection = graph_.environment().get<LayoutDirectionKey>();
    itemOptions.fontFamily = options_.fontFamily;
    std::vector<std::pair<ToolbarSlot, GtkWidget*>> made;
    for (const auto& item : items) {
        auto host = make(item.content, itemOptions);
        GtkWidget* w = host->takeContent();
        gtk_widget_set_valign(w, GTK_ALIGN_CENTER);
        gtk_widget_set_halign(w, GTK_ALIGN_CENTER);
        toolbarItemHosts_.push_back(host);
        made.emplace_back(toolbarSlot(item.placement), w);
    }
    // Trailing items packed from the end, so they read in the given order.
    for (auto& [slot, w] : made) {
        if (slot == ToolbarSlot::leading) gtk_header_bar_pack_start(GTK_HEADER_BAR(headerBar_), w);
        if (slot == ToolbarSlot::title) gtk_header_bar_set_title_widget(GTK_HEADER_BAR(headerBar_), w);
    }
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        if (it->first == ToolbarSlot::trailing) gtk_header_bar_pack_end(GTK_HEADER_BAR(headerBar_), it->second);
    }
    for (auto& [slot, w] : made) {
        toolbarItemWidgets_.push_back(w);
        g_object_unref(w);
    }
}

GtkHost::GtkHost(View root, Options options) : options_(std::move(options)), graph_(std::move(root)) {
    graph_.setClock([this] { return eventTime_ ? *eventTime_ : PointerEventClock::steadyNow(); });
    // Made once per process, on the main thread: it feeds the application's
    // appearance from the desktop's setting.
    if (!options_.colorScheme) DesktopAppearance::shared();
    graph_.setEnvironment(environment());
}

EnvironmentValues GtkHost::environment() const {
    EnvironmentValues env = options_.inheritedEnvironment.value_or(EnvironmentValues{});
    if (!options_.inheritedEnvironment) {
        env.set<ColorSchemeKey>(options_.colorScheme.value_or(prefersDark() ? ColorScheme::dark : ColorScheme::light));
        env.set<FontFamilyKey>(options_.fontFamily);
        env.set<LayoutDirectionKey>(options_.layoutDirection.value_or(systemLayoutDirection()));
        // The desktop's animation switch is the user's wish for motion.
        gboolean animations = TRUE;
        if (GtkSettings* settings = gtk_settings_get_default())
            g_object_get(settings, "gtk-enable-animations", &animations, nullptr);
        env.set<AccessibilityReduceMotionKey>(!animations);
    }
    env.set<DisplayScaleKey>(area_ ? static_cast<double>(gtk_widget_get_scale_factor(area_)) : 1.0);
    env.set<MenuPresenterKey>(menus_);
    env.set<FileExportPresenterKey>(exports_);
    env.set<PresentationPresenterKey>(presentations_);
    env.set<WindowShowingKey>(&GtkHost::showWindowModel);
    if (windowEvents_) {
        env.set<HostingWindowKey>(windowEvents_->model());
        env.set<ControlActiveStateKey>(windowEvents_->controlActiveState());
        env.set<ScenePhaseKey>(windowEvents_->scenePhase());
    }
    env.set<CursorKey>([cursor = cursor_](const std::string& name) {
        cursor->declared = name;
        cursor->show();
    });
    // An inherited open-URL action is the presenting view's (its window's,
    // or one its ancestors installed).
    if (options_.inheritedEnvironment) return env;
    // Links may come from text the system did not write (translations,
    // server messages): only web and mail URLs reach the desktop's handler.
    GtkWindow* window = window_;
    env.set<OpenURLKey>(OpenURLAction([window](const std::string& url) {
        if (!isOpenableBySystem(url)) return OpenURLAction::Result::discarded;
        gtk_show_uri(window, url.c_str(), GDK_CURRENT_TIME);
        return OpenURLAction::Result::handled;
    }));
    return env;
}

namespace {
// The application's active window other than `window`, or null.
GtkWindow* activeWindowBesides(GtkWindow* window) {
    GListModel* toplevels = gtk_window_get_toplevels();
    GtkWindow* found = nullptr;
    for (guint i = 0; i < g_list_model_get_n_items(toplevels) && !found; ++i) {
        auto* w = GTK_WINDOW(g_list_model_get_item(toplevels, i));
        if (w != window && gtk_window_is_active(w)) found = w;
        g_object_unref(w);  // the list keeps it
    }
    return found;
}
}  // namespace

void GtkHost::setInheritedEnvironment(EnvironmentValues environment) {
    if (closed_) return;
    options_.inheritedEnvironment = std::move(environment);
    graph_.setEnvironment(this->environment());
    applyAppearance();
    scheduleRefresh();
}

void GtkHost::applyAppearance() {
    const ColorScheme scheme = graph_.environment().get<ColorSchemeKey>();
    GtkThemeAppearance::apply(GTK_WIDGET(window_), scheme);
    // The toolbar items sit in this window's header bar, in its scheme.
    for (const auto& item : toolbarItemHosts_) {
        if (item->options_.colorScheme == scheme) continue;
        item->options_.colorScheme = scheme;
        item->graph_.setEnvironment(item->environment());
        item->scheduleRefresh();
    }
}

void GtkHost::build() {
    const GtkAccessibleRole role = options_.role == Options::Role::dialog ? GTK_ACCESSIBLE_ROLE_DIALOG
                                   : options_.role == Options::Role::alert ? GTK_ACCESSIBLE_ROLE_ALERT
                                                                           : GTK_ACCESSIBLE_ROLE_WINDOW;
    window_ = GTK_WINDOW(g_object_new(GTK_TYPE_WINDOW, "accessible-role", role, nullptr));
    g_object_ref_sink(window_);
    exports_ = std::make_shared<GtkFileExportPresenter>(window_);
    presentations_ = std::make_shared<GtkPresentationPresenter>(weak_from_this());
    gtk_window_set_title(window_, options_.title.c_str());
    area_ = gtk_drawing_area_new();
    gtk_widget_set_focusable(area_, TRUE);
    // The content fills the window; a hidden title bar lays the window's
    // controls and drag area over its top edge (setTitlebarHidden).
    overlay_ = gtk_overlay_new();
    gtk_overlay_set_child(GTK_OVERLAY(overlay_), area_);
    gtk_window_set_child(window_, overlay_);
    accessibilityLayer_ = gtk_fixed_new();
    gtk_widget_set_can_target(accessibilityLayer_, FALSE);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), accessibilityLayer_);
    mirror_ = std::make_unique<AccessibilityMirror>(
        makeGtkAccessibilitySink(
            accessibilityLayer_, area_,
            [weakHost = weak_from_this()](std::size_t index) {
                if (auto h = weakHost.lock(); h && !h->closed_ && h->mirror_->activate(index)) h->scheduleRefresh();
            },
            [weakHost = weak_from_this()](std::size_t index, double value) {
                if (auto h = weakHost.lock(); h && !h->closed_ && h->mirror_->adjust(index, value)) h->scheduleRefresh();
            }));
    // Editing widgets are overlays of their own, above the accessibility
    // layer, so they take the pointer where they are and nowhere else.
    textInputs_ = std::make_shared<GtkTextInputLayer>(overlay_);
    textInputs_->setLeftKeyHandler([weakHost = weak_from_this()](Rect field, GtkTextInputLayer::KeyLeft how) {
        auto h = weakHost.lock();
        return h && !h->closed_ && h->keyLeftByTextView(field, how);
    });
    textInputs_->setWidgetsChangedHandler([weakHost = weak_from_this()] {
        if (auto h = weakHost.lock(); h && !h->closed_) h->updateMirror();
    });
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area_), contained<&GtkHost::draw>(), this, nullptr);
    cursor_->area = area_;

    // Signal handlers hold the host weakly; they are disconnected by
    // destroying the window in the destructor.
    auto* weak = new std::weak_ptr<GtkHost>(weak_from_this());
    g_object_set_data_full(G_OBJECT(area_), "nvk-host", weak,
                           [](gpointer p) { delete static_cast<std::weak_ptr<GtkHost>*>(p); });

    motion_ = gtk_event_controller_motion_new();
    g_signal_connect(motion_, "motion", G_CALLBACK(contained([](GtkEventControllerMotion* c, double x, double y, gpointer data) {
                         if (auto h = static_cast<std::weak_ptr<GtkHost>*>(data)->lock()) {
                             h->prepareForInput();
                             h->pointer_.x = x;
                             h->pointer_.y = y;
                             if (Point{x, y} == h->lastPointer_ && h->graph_.isTrackingPointer()) return;
                             h->lastPointer_ = Point(Point{x, y});
                             h->motionHistory(GTK_EVENT_CONTROLLER(c), {x, y});
                             auto at = h->atEventTime(GTK_EVENT_CONTROLLER(c));
                             h->graph_.pointerMoved({x, y});
                             h->cursor_->appKit = appKitCursorAt(h->graph_, {x, y});
                             h->cursor_->show();
                             h->scheduleRefresh();
                         }
                     })),
                     weak);
    g_signal_connect(motion_, "leave", G_CALLBACK(contained([](GtkEventControllerMotion*, gpointer data) {
                         if (auto h = static_cast<std::weak_ptr<GtkHost>*>(data)->lock()) {
                             h->cursor_->appKit.reset();
                             h->graph_.pointerExited();
                             h->cursor_->show();
                             h->scheduleRefresh();
                         }
                     })),
                     weak);
    gtk_widget_add_controller(area_, motion_);

    // Tooltips of the drawn views (an AppKit view's toolTip), shown by GTK
    // once the pointer rests.
    gtk_widget_set_has_tooltip(area_, TRUE);
    g_signal_connect(area_, "query-tooltip",
                     G_CALLBACK(contained([](GtkWidget*, int x, int y, gboolean keyboard, GtkTooltip* tooltip, gpointer data) -> gboolean {
                         auto h = static_cast<std::weak_ptr<GtkHost>*>(data)->lock();
                         if (!h || keyboard) return FALSE;
                         auto tip = toolTipAt(h->graph_, {static_cast<double>(x), static_cast<double>(y)});
                         if (!tip || tip->empty() || !g_utf8_validate(tip->data(), static_cast<gssize>(tip->size()), nullptr))
                             return FALSE;
                         gtk_tooltip_set_text(tooltip, tip->c_str());
                         return TRUE;
                     })),
                     weak);

    scroll_ = gtk_event_controller_scroll_new(
        static_cast<GtkEventControllerScrollFlags>(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES | GTK_EVENT_CONTROLLER_SCROLL_KINETIC));
    g_signal_connect(scroll_, "scroll-begin", G_CALLBACK(contained([](GtkEventControllerScroll*, gpointer data) {
                         if (auto h = static_cast<std::weak_ptr<GtkHost>*>(data)->lock()) {
                             h->stopKinetic(true);
                             h->touchpadGesture_ = true;
                             h->scrollBy(0, 0, ScrollPhase::began);
                         }
                     })),
                     weak);
    g_signal_connect(scroll_, "scroll", G_CALLBACK(contained([](GtkEventControllerScroll* c, double dx, double dy, gpointer data) -> gboolean {
                         auto h = static_cast<std::weak_ptr<GtkHost>*>(data)->lock();
                         if (!h) return FALSE;
                         if (gtk_event_controller_scroll_get_unit(c) == GDK_SCROLL_UNIT_WHEEL) {
                             h->stopKinetic(true);
                             h->scrollBy(dx * kWheelStep, dy * kWheelStep, ScrollPhase::none);
                         } else {
                             h->scrollBy(dx, dy, h->touchpadGesture_ ? ScrollPhase::changed : ScrollPhase::none);
                         }
                         return TRUE;
                     })),
                     weak);
    g_signal_connect(scroll_, "scroll-end", G_CALLBACK(contained([](GtkEventControllerScroll*, gpointer data) {
                         auto h = static_cast<std::weak_ptr<GtkHost>*>(data)->lock();
                         if (!h || !h->touchpadGesture_) return;
                         // A fling follows at once as "decelerate"; without one the
                         // gesture ends on the next idle turn.
                         auto* w = new std::weak_ptr<GtkHost>(h);
                         g_idle_add_full(
                             G_PRIORITY_DEFAULT,
                             contained([](gpointer p) -> gboolean {
                                 auto host = static_cast<std::weak_ptr<GtkHost>*>(p)->lock();
                                 if (host && host->touchpadGesture_ && !host->kineticSource_) {
                                     host->touchpadGesture_ = false;
                                     host->scrollBy(0, 0, ScrollPhase::ended);
                                 }
                                 return G_SOURCE_REMOVE;
                             }),
                             w, [](gpointer p) { delete static_cast<std::weak_ptr<GtkHost>*>(p); });
                     })),
                     weak);
    g_signal_connect(scroll_, "decelerate", G_CALLBACK(contained([](GtkEventControllerScroll*, double vx, double vy, gpointer data) {
                         if (auto h = static_cast<std::weak_ptr<GtkHost>*>(data)->lock(); h && h->touchpadGesture_)
                             h->startKinetic(vx, vy);
                     })),
                     weak);
    gtk_widget_add_controller(area_, scroll_);

    // A primary press lasts from the click gesture's press to the release,
    // however long it is held and however far it travels: GTK's click
    // "stopped" (the double-click time ran out, or the pointer left the
    // click's travel limit) ends only GTK's click counting. The drag gesture
    // below follows the same press to its end; whichever of the two sees the
    // release first delivers it. A cancelled sequence (a grab taken away)
    // cancels the press: buttons do not fire and a drag springs back
    // without ending; so does the window going away mid-press.
    click_ = gtk_gesture_click_new();
    g_signal_connect(click_, "pressed", G_CALLBACK(contained([](GtkGestureClick* g, int, double x, double y, gpointer data) {
                         if (auto h = static_cast<std::weak_ptr<GtkHost>*>(data)->lock()) {
                             auto at = h->atEventTime(GTK_EVENT_CONTROLLER(g), true);
                             h->primaryPress({x, y});
                         }
                     })),
                     weak);
    g_signal_connect(click_, "released", G_CALLBACK(contained([](GtkGestureClick* g, int, double x, double y, gpointer data) {
                         if (auto h = static_cast<std::weak_ptr<GtkHost>*>(data)->lock()) {
                             auto at = h->atEventTime(GTK_EVENT_CONTROLLER(g));
                             h->primaryRelease({x, y});
                         }
                     })),
                     weak);
    gtk_widget_add_controller(area_, GTK_EVENT_CONTROLLER(click_));

    drag_ = gtk_gesture_drag_new();
    g_signal_connect(drag_, "drag-update", G_CALLBACK(contained([](GtkGestureDrag* g, double dx, double dy, gpointer data) {
                         auto h = static_cast<std::weak_ptr<GtkHost>*>(data)->lock();
                         if (!h || !h->primaryPressed_) return;
                         double x = 0;
                         double y = 0;
                         gtk_gesture_drag_get_start_point(g, &x, &y);
                         Point p = Point(Point{x + dx, y + dy});
                         if (p == h->lastPointer_) return;
                         h->lastPointer_ = p;
                         h->pointer_ = p;
                         h->motionHistory(GTK_EVENT_CONTROLLER(g), p);
                         auto at = h->atEventTime(GTK_EVENT_CONTROLLER(g));
                         h->graph_.pointerMoved(p);
                         h->scheduleRefresh();
                     })),
                     weak);
    g_signal_connect(drag_, "drag-end", G_CALLBACK(contained([](GtkGestureDrag* g, double dx, double dy, gpointer data) {
                         auto h = static_cast<std::weak_ptr<GtkHost>*>(data)->lock();
                         if (!h) return;
                         double x = 0;
                         double y = 0;
                         gtk_gesture_drag_get_start_point(g, &x, &y);
                         auto at = h->atEventTime(GTK_EVENT_CONTROLLER(g));
                         h->primaryRelease({x + dx, y + dy});
                     })),
                     weak);
    for (GtkGesture* gesture : {click_, drag_}) {
        g_signal_connect(gesture, "cancel", G_CALLBACK(contained([](GtkGesture*, GdkEventSequence*, gpointer data) {
                             if (auto h = static_cast<std::weak_ptr<GtkHost>*>(data)->lock()) h->primaryCancel();
                         })),
                         weak);
    }
    gtk_widget_add_controller(area_, GTK_EVENT_CONTROLLER(drag_));

    // The secondary button: an embedded AppKit view takes it; a press none
    // takes is the content's secondary click. The other buttons are the
    // any-button gesture's below, so each press reaches a view once.
    secondaryClick_ = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(secondaryClick_), GDK_BUTTON_SECONDARY);
    g_signal_connect(secondaryClick_, "pressed", G_CALLBACK(contained([](GtkGestureClick* g, int, double x, double y, gpointer data) {
                         auto h = static_cast<std::weak_ptr<GtkHost>*>(data)->lock();
                         if (!h) return;
                         unsigned button = otherButton(g);
                         if (button == GDK_BUTTON_PRIMARY) return;
                         h->prepareForInput();
                         h->graph_.pointerMoved({x, y});
                         if (!h->graph_.otherButton({x, y}, NSEvent::buttonNumberFromGdk(button), true) &&
                             button == GDK_BUTTON_SECONDARY)
                             h->graph_.secondaryClick({x, y});
                         h->scheduleRefresh();
                     })),
                     weak);
    g_signal_connect(secondaryClick_, "released", G_CALLBACK(contained([](GtkGestureClick* g, int, double x, double y, gpointer data) {
                         auto h = static_cast<std::weak_ptr<GtkHost>*>(data)->lock();
                         unsigned button = otherButton(g);
                         if (!h || button == GDK_BUTTON_PRIMARY) return;
                         h->graph_.otherButton({x, y}, NSEvent::buttonNumberFromGdk(button), false);
                         h->scheduleRefresh();
                     })),
                     weak);
    gtk_widget_add_controller(area_, GTK_EVENT_CONTROLLER(secondaryClick_));

    otherClick_ = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(otherClick_), 0);
    g_signal_connect(otherClick_, "pressed", G_CALLBACK(contained([](GtkGestureClick* g, int, double x, double y, gpointer data) {
                         if (auto h = static_cast<std::weak_ptr<GtkHost>*>(data)->lock())
                             h->otherButtonChanged(gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(g)), {x, y}, true);
                     })),
                     weak);
    g_signal_connect(otherClick_, "released", G_CALLBACK(contained([](GtkGestureClick* g, int, double x, double y, gpointer data) {
                         if (auto h = static_cast<std::weak_ptr<GtkHost>*>(data)->lock())
                             h->otherButtonChanged(gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(g)), {x, y}, false);
                     })),
                     weak);
    gtk_widget_add_controller(area_, GTK_EVENT_CONTROLLER(otherClick_));

    keys_ = gtk_event_controller_key_new();
    g_signal_connect(keys_, "key-pressed",
                     G_CALLBACK(contained([](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer data) -> gboolean {
                         auto h = static_cast<std::weak_ptr<GtkHost>*>(data)->lock();
                         if (!h || !h->contentHoldsKeyboard()) return FALSE;
                         auto key = keyPressFromGdk(keyval, state);
                         return key && h->keyPressed(*key) ? TRUE : FALSE;
                     })),
                     weak);
    // Read above the content and the accessibility layer: the widget of
    // the focused control holds GTK's focus for screen readers.
    gtk_widget_add_controller(overlay_, keys_);
    // GTK hands the keyboard back to the content's own widget when a menu
    // or popover over it closes: the focused control's widget takes it
    // again, so readers hear the control that opened it. Later: GTK is
    // still inside the popover's hiding, and a pending refresh moves the
    // mirror's focus first.
    GtkEventController* focus = gtk_event_controller_focus_new();
    g_signal_connect(focus, "notify::is-focus", G_CALLBACK(contained([](GtkEventControllerFocus* c, GParamSpec*, gpointer data) {
                         if (!gtk_event_controller_focus_is_focus(c)) return;
                         g_idle_add_full(
                             G_PRIORITY_DEFAULT_IDLE + 1,
                             contained([](gpointer d) -> gboolean {
                                 if (auto h = static_cast<std::weak_ptr<GtkHost>*>(d)->lock(); h && !h->closed_)
                                     h->focusControlWidget();
                                 return G_SOURCE_REMOVE;
                             }),
                             new std::weak_ptr<GtkHost>(*static_cast<std::weak_ptr<GtkHost>*>(data)),
                             [](gpointer d) { delete static_cast<std::weak_ptr<GtkHost>*>(d); });
                     })),
                     weak);
    gtk_widget_add_controller(area_, focus);
    menus_->attach(area_);
    // A new window state goes into the frame being prepared, not a later one.
    windowEvents_ = std::make_unique<GtkWindowEvents>(window_, area_, [weakHost = weak_from_this()] {
        if (auto h = weakHost.lock()) {
            h->graph_.setEnvironment(h->environment());
            h->refresh();
        }
    });
    graph_.setEnvironment(environment());

    g_signal_connect(area_, "resize", G_CALLBACK(contained([](GtkDrawingArea*, int width, int height, gpointer data) {
                         if (auto h = static_cast<std::weak_ptr<GtkHost>*>(data)->lock()) {
                             h->syncContentPlaceholder();
                             h->refresh();
                             h->contentResized(width, height);
                         }
                     })),
                     weak);
    g_signal_connect(window_, "close-request", G_CALLBACK(contained([](GtkWindow*, gpointer data) -> gboolean {
                         auto h = static_cast<std::weak_ptr<GtkHost>*>(data)->lock();
                         if (!h) return FALSE;
                         if (auto model = h->model_.lock()) {
                             model->backendDidRequestClose();
                             return TRUE;  // the model closes us
                         }
                         if (h->closeRequest_) {
                             auto handler = h->closeRequest_;
                             handler();
                             return TRUE;  // the handler closes us
                         }
                         return FALSE;
                     })),
                     weak);
    g_signal_connect(window_, "notify::is-active", G_CALLBACK(contained([](GObject*, GParamSpec*, gpointer data) {
                         auto h = static_cast<std::weak_ptr<GtkHost>*>(data)->lock();
                         if (!h) return;
                         if (auto model = h->model_.lock()) model->backendDidChangeKey(gtk_window_is_active(h->window_));
                     })),
                     weak);
    g_signal_connect(window_, "unmap", G_CALLBACK(contained([](GtkWidget*, gpointer data) {
                         if (auto h = static_cast<std::weak_ptr<GtkHost>*>(data)->lock()) h->primaryCancel();
                     })),
                     weak);
    // Minimized and suspended states live on the toplevel surface, which
    // exists only while the window is realized.
    g_signal_connect(window_, "realize", G_CALLBACK(contained([](GtkWidget*, gpointer data) {
                         auto h = static_cast<std::weak_ptr<GtkHost>*>(data)->lock();
                         if (!h) return;
                         GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(h->window_));
                         if (!surface || !GDK_IS_TOPLEVEL(surface)) return;
                         h->surface_ = surface;
                         h->frameWatch_ = std::make_unique<X11FrameWatch>(h->window_, [weak = h->weak_from_this()](Rect frame) {
                             auto host = weak.lock();
                             if (!host || host->closed_) return;
                             if (auto model = host->model_.lock()) model->backendDidChangeFrame(frame);
                         });
                         h->surfaceStateHandler_ = g_signal_connect(
                             surface, "notify::state", G_CALLBACK(contained([](GObject* object, GParamSpec*, gpointer d) {
                                 if (auto host = static_cast<std::weak_ptr<GtkHost>*>(d)->lock())
                                     host->surfaceStateChanged(gdk_toplevel_get_state(GDK_TOPLEVEL(object)));
                             })),
                             data);
                     })),
                     weak);
    g_signal_connect(window_, "unrealize", G_CALLBACK(contained([](GtkWidget*, gpointer data) {
                         if (auto h = static_cast<std::weak_ptr<GtkHost>*>(data)->lock()) h->disconnectSurface();
                     })),
                     weak);
    // GTK's own widgets (controls, header bar, popovers, text widgets) in
    // the scheme the content draws in.
    GtkThemeAppearance::followApplication();
    applyAppearance();
    if (!options_.colorScheme) {
        appearanceObservation_ = NotificationCenter::defaultCenter().addObserver(
            std::string(NSApplication::didChangeEffectiveAppearanceNotification), NSApplication::shared(),
            [weakHost = weak_from_this()](const Notification&) {
                if (auto h = weakHost.lock()) {
                    h->graph_.setEnvironment(h->environment());
                    h->applyAppearance();
                    h->scheduleRefresh();
                }
            });
    }
    // The desktop's animation switch (reduce motion) is read again when it
    // changes.
    if (GtkSettings* settings = gtk_settings_get_default()) {
        animationsSettings_ = settings;
        animationsHandler_ = g_signal_connect_data(
            settings, "notify::gtk-enable-animations", G_CALLBACK(contained([](GObject*, GParamSpec*, gpointer data) {
                auto h = static_cast<std::weak_ptr<GtkHost>*>(data)->lock();
                if (!h || h->closed_) return;
                h->graph_.setEnvironment(h->environment());
                h->scheduleRefresh();
            })),
            new std::weak_ptr<GtkHost>(weak_from_this()),
            [](gpointer p, GClosure*) { delete static_cast<std::weak_ptr<GtkHost>*>(p); }, GConnectFlags{});
    }

    graph_.setNeedsUpdateHandler([weakHost = weak_from_this()] {
        if (auto h = weakHost.lock()) h->scheduleRefresh();
    });
    setResizability(options_.resizability);
    refresh();
}

GtkHost::~GtkHost() {
    if (animationsHandler_) g_signal_handler_disconnect(animationsSettings_, animationsHandler_);
    g_clear_weak_pointer(&keyBefore_);
    if (activationSource_) g_source_remove(activationSource_);
    if (presentations_) presentations_->hostWillClose();
    toolbarItemHosts_.clear();
    textInputs_.reset();
    windowEvents_.reset();
    if (pointerTimer_) g_source_remove(pointerTimer_);
    cursor_->area = nullptr;
    menus_->attach(nullptr);
    if (exports_) exports_->detach();
    disconnectSurface();
    if (kineticSource_) g_source_remove(kineticSource_);
    graph_.setNeedsUpdateHandler(nullptr);
    if (tickCallback_ && area_) gtk_widget_remove_tick_callback(area_, tickCallback_);
    if (window_) {
        gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area_), nullptr, nullptr, nullptr);
        gtk_window_destroy(window_);
        g_object_unref(window_);
    }
    if (titlebarPlaceholder_) g_object_unref(titlebarPlaceholder_);
    if (headerBar_) g_object_unref(headerBar_);
    if (contentTaken_) g_object_unref(area_);
}

void GtkHost::scrollBy(double dx, double dy, ScrollPhase phase) {
    prepareForInput();
    graph_.scroll(pointer_, ScrollEvent{dx, dy, phase});
    scheduleRefresh();
}

void GtkHost::primaryPress(Point location) {
    prepareForInput();
    primaryPressed_ = true;
    pointer_ = location;
    graph_.pointerMoved(location);
    graph_.pointerDown(location);
    startPointerTimer();
    scheduleRefresh();
}

GtkHost::EventTimeGuard GtkHost::atEventTime(GtkEventController* controller, bool press) {
    EventTimeGuard guard{this, eventTime_};
    eventTime_ = eventClock_.time(gtk_event_controller_get_current_event_time(controller), PointerEventClock::steadyNow(), press);
    return guard;
}

void GtkHost::motionHistory(GtkEventController* controller, Point location) {
    GdkEvent* event = gtk_event_controller_get_current_event(controller);
    double ex = 0;
    double ey = 0;
    if (!event || gdk_event_get_event_type(event) != GDK_MOTION_NOTIFY || !gdk_event_get_position(event, &ex, &ey)) return;
    guint count = 0;
    GdkTimeCoord* history = gdk_event_get_history(event, &count);
    EventTimeGuard guard{this, eventTime_};
    for (guint i = 0; i < count; ++i) {
        const GdkTimeCoord& c = history[i];
        if (!(c.flags & GDK_AXIS_FLAG_X) || !(c.flags & GDK_AXIS_FLAG_Y)) continue;
        eventTime_ = eventClock_.time(c.time, PointerEventClock::steadyNow());
        graph_.pointerMoved({location.x + c.axes[GDK_AXIS_X] - ex, location.y + c.axes[GDK_AXIS_Y] - ey});
    }
    g_free(history);
}

void GtkHost::primaryRelease(Point location) {
    if (!primaryPressed_) return;
    primaryPressed_ = false;
    prepareForInput();
    graph_.pointerUp(location);
    scheduleRefresh();
}

void GtkHost::primaryCancel() {
    if (!primaryPressed_) return;
    primaryPressed_ = false;
    prepareForInput();
    graph_.pointerCancelled();
    scheduleRefresh();
}

bool GtkHost::keyPressed(const KeyPressEvent& key) {
    // The content first: its key handlers, Tab and the focused control,
    // then its shortcuts (a cancel action's Escape among them).
    prepareForInput();
    bool handled = graph_.keyDown(key);
    // An Escape no view took runs the frontmost escape action.
    const bool escape = key.key == KeyEquivalent::escape() && key.modifiers == EventModifiers::none;
    if (!handled && escape) handled = graph_.performAccessibilityEscape();
    if (auto hosted = hostedContent_.lock(); hosted && !handled) {
        handled = hosted->graph().keyDown(key) || (escape && hosted->graph().performAccessibilityEscape());
    }
    scheduleRefresh();
    return handled;
}

bool GtkHost::keyLeftByTextView(Rect field, GtkTextInputLayer::KeyLeft how) {
    prepareForInput();
    bool handled = false;
    if (how == GtkTextInputLayer::KeyLeft::escape) {
        // The window's escape chain, as for an Escape the content had.
        const KeyPressEvent escape{KeyEquivalent::escape(), EventModifiers::none};
        handled = graph_.keyDown(escape) || graph_.performAccessibilityEscape();
    } else if (how == GtkTextInputLayer::KeyLeft::submit) {
        // Return as the content has it: the default action.
        GtkWidget* had = gtk_root_get_focus(GTK_ROOT(window_));
        handled = keyPressed({KeyEquivalent::returnKey(), EventModifiers::none});
        // Editing ended: the content takes the keyboard back, unless the
        // action gave it elsewhere (a sheet, another window).
        if (handled && gtk_root_get_focus(GTK_ROOT(window_)) == had) gtk_widget_grab_focus(area_);
    } else {
        GtkWidget* had = gtk_root_get_focus(GTK_ROOT(window_));
        handled = graph_.moveFocusFrom(field.center(), how == GtkTextInputLayer::KeyLeft::previous);
        // The content takes the keyboard back; the mirror gives it to the
        // newly focused control's widget. A field focus reached took it itself.
        if (handled && gtk_root_get_focus(GTK_ROOT(window_)) == had) gtk_widget_grab_focus(area_);
    }
    scheduleRefresh();
    return handled;
}

void GtkHost::updateMirror() {
    auto elements = graph_.accessibilityElements();
    textInputs_->presentEditors(elements);
    mirror_->update(std::move(elements));
}

void GtkHost::focusControlWidget() {
    if (!gtk_widget_is_focus(area_)) return;
    const auto& mirrored = mirror_->elements();
    for (std::size_t i = 0; i < mirrored.size(); ++i) {
        if (!mirrored[i].isFocused || mirrored[i].isHidden) continue;
        mirror_->sink().update(i, mirrored[i], AccessibilityMirror::focus);
        break;
    }
}

bool GtkHost::contentHoldsKeyboard() const {
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window_));
    if (contentTaken_) {
        GtkRoot* root = gtk_widget_get_root(area_);
        focus = root ? gtk_root_get_focus(root) : nullptr;
    }
    return focus == area_ || (focus && gtk_widget_get_parent(focus) == accessibilityLayer_);
}

void GtkHost::startKinetic(double vx, double vy) {
    stopKinetic(false);
    kineticVX_ = vx;
    kineticVY_ = vy;
    kineticTime_ = g_get_monotonic_time();
    auto* w = new std::weak_ptr<GtkHost>(weak_from_this());
    kineticSource_ = g_timeout_add_full(
        G_PRIORITY_DEFAULT, kKineticFrameMs,
        contained([](gpointer p) -> gboolean {
            auto h = static_cast<std::weak_ptr<GtkHost>*>(p)->lock();
            if (!h) return G_SOURCE_REMOVE;
            std::int64_t now = g_get_monotonic_time();
            double dt = static_cast<double>(now - h->kineticTime_) / 1e6;
            h->kineticTime_ = now;
            // Exponential slow-down, as the platform's flings do.
            double decay = std::exp(-dt / kKineticTimeConstant);
            h->scrollBy(h->kineticVX_ * dt, h->kineticVY_ * dt, ScrollPhase::changed);
            h->kineticVX_ *= decay;
            h->kineticVY_ *= decay;
            if (std::hypot(h->kineticVX_, h->kineticVY_) > kKineticStopSpeed) return G_SOURCE_CONTINUE;
            h->kineticSource_ = 0;
            h->touchpadGesture_ = false;
            h->scrollBy(0, 0, ScrollPhase::ended);
            return G_SOURCE_REMOVE;
        }),
        w, [](gpointer p) { delete static_cast<std::weak_ptr<GtkHost>*>(p); });
}

void GtkHost::stopKinetic(bool endGesture) {
    if (kineticSource_) g_source_remove(kineticSource_);
    kineticSource_ = 0;
    if (endGesture && touchpadGesture_) {
        touchpadGesture_ = false;
        scrollBy(0, 0, ScrollPhase::ended);
    }
}

void GtkHost::attach(const std::shared_ptr<NSWindow>& window) {
    model_ = window;
    windowEvents_->attach(window);
    window->setBackend(shared_from_this());
    // The drawn content stands in the model as a content view of its size,
    // so what reads the window's content bounds reads the content's.
    if (!window->contentView()) {
        contentPlaceholder_ = NSView::make();
        window->setContentView(contentPlaceholder_);
        syncContentPlaceholder();
    }
    graph_.setEnvironment(environment());
}

void GtkHost::otherButtonChanged(unsigned button, Point location, bool down) {
    // The primary and secondary buttons have gestures of their own.
    if (button == GDK_BUTTON_PRIMARY || button == GDK_BUTTON_SECONDARY) return;
    prepareForInput();
    graph_.otherButton(location, NSEvent::buttonNumberFromGdk(button), down);
    scheduleRefresh();
}

void GtkHost::syncContentPlaceholder() {
    auto model = model_.lock();
    if (!contentPlaceholder_ || !model || model->contentView() != contentPlaceholder_) return;
    const Rect bounds{0, 0, static_cast<double>(gtk_widget_get_width(area_)), static_cast<double>(gtk_widget_get_height(area_))};
    if (bounds.width() > 0 && bounds.height() > 0 && contentPlaceholder_->frame() != bounds) contentPlaceholder_->setFrame(bounds);
}

void GtkHost::beginWindowDrag() {
    if (!closed_) windowEvents_->beginWindowDrag();
}

GtkWidget* GtkHost::takeContent() {
    if (contentTaken_) return nullptr;
    contentTaken_ = true;
    // Kept until the host goes: its container may go first.
    g_object_ref(area_);
    g_object_ref(overlay_);
    gtk_window_set_child(window_, nullptr);
    return overlay_;
}

void GtkHost::setBackground(std::optional<Color> background) {
    options_.background = background;
    if (area_) gtk_widget_queue_draw(area_);
}

namespace {

// One CSS class per radius in whole points, loaded once for the display.
std::string cornerRadiusClass(int radius) {
    static std::set<int> loaded;
    std::string name = "nvk-radius-" + std::to_string(radius);
    if (loaded.insert(radius).second) {
        GtkCssProvider* provider = gtk_css_provider_new();
        const std::string css = "window." + name + ", window." + name + " > * { border-radius: " + std::to_string(radius) + "px; }";
        gtk_css_provider_load_from_data(provider, css.c_str(), -1);
        gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(provider),
                                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(provider);
    }
    return name;
}

}  // namespace

void GtkHost::setCornerRadius(std::optional<double> radius) {
    if (radius) radius = std::clamp(*radius, 0.0, 200.0);
    if (radius == cornerRadius_) return;
    if (cornerRadius_) gtk_widget_remove_css_class(GTK_WIDGET(window_), cornerRadiusClass(static_cast<int>(std::lround(*cornerRadius_))).c_str());
    cornerRadius_ = radius;
    if (radius) gtk_widget_add_css_class(GTK_WIDGET(window_), cornerRadiusClass(static_cast<int>(std::lround(*radius))).c_str());
}

void GtkHost::setToolbarShown(bool shown) {
    toolbarWanted_ = shown;
    applyToolbarShown();
}

void GtkHost::applyToolbarShown() {
    if (closed_) return;
    const bool shown = toolbarWanted_ && !toolbarHiddenByContent_;
    // Made when wanted even while hidden: the items live in it.
    if (toolbarWanted_ && !headerBar_) {
        headerBar_ = gtk_header_bar_new();
        g_object_ref_sink(headerBar_);
    }
    // The header bar wins over a hidden title bar (a window model's
    // usual look): its items (a pushed screen's Back) must stay reachable.
    // It brings the window's controls; without it a hidden title bar has
    // the strip over the content.
    GtkWidget* titlebar = shown ? headerBar_ : titlebarHidden_ ? titlebarPlaceholder_ : nullptr;
    if (gtk_window_get_titlebar(window_) != titlebar) gtk_window_set_titlebar(window_, titlebar);
    if (controls_) gtk_widget_set_visible(controls_, titlebarHidden_ && !shown);
}

void GtkHost::show(bool makeKey) {
    if (closed_ || contentTaken_) return;
    // A window the program opens maps with a fresh user time, so the
    // window manager focuses it as it appears.
    const bool appearing = !gtk_widget_get_visible(GTK_WIDGET(window_));
    if (makeKey && appearing) {
        gtk_widget_realize(GTK_WIDGET(window_));
        presentationTime(window_);
    }
    gtk_widget_set_visible(GTK_WIDGET(window_), TRUE);
    if (pendingFrame_ && setX11WindowFrame(window_, *pendingFrame_)) pendingFrame_.reset();
    if (level_ > 0) setX11WindowAbove(window_, true);
    if (makeKey) takeKeyboard();
}

void GtkHost::takeKeyboard() {
    // The keyboard goes back where it was when this window goes.
    // Already active (ordered front again), it keeps the one it took the
    // keyboard from.
    GtkWindow* before = activeWindowBesides(window_);
    if (before || !gtk_window_is_active(window_)) g_set_weak_pointer(&keyBefore_, before);
    gtk_window_present_with_time(window_, presentationTime(window_));
    // A request sent before the window manager took the window is lost (it
    // may take it some time after GDK counts it mapped): asked again a few
    // times while it appears, until it is active.
    if (activationSource_) g_source_remove(activationSource_);
    activationAttempts_ = 0;
    if (!watchingActivation_) {
        // Once the window had the keyboard, asking again could only take it
        // back from where it went since.
        watchingActivation_ = true;
        g_signal_connect_data(window_, "notify::is-active", G_CALLBACK(contained([](GtkWindow* w, GParamSpec*, gpointer p) {
                                  auto h = static_cast<std::weak_ptr<GtkHost>*>(p)->lock();
                                  if (!h || !gtk_window_is_active(w) || !h->activationSource_) return;
                                  g_source_remove(h->activationSource_);
                                  h->activationSource_ = 0;
                              })),
                              new std::weak_ptr<GtkHost>(weak_from_this()),
                              [](gpointer p, GClosure*) { delete static_cast<std::weak_ptr<GtkHost>*>(p); }, GConnectFlags(0));
    }
    activationSource_ = g_timeout_add_full(
        G_PRIORITY_DEFAULT, kActivationRetryMs,
        contained([](gpointer p) -> gboolean {
            auto h = static_cast<std::weak_ptr<GtkHost>*>(p)->lock();
            if (!h) return G_SOURCE_REMOVE;
            // Another window took the keyboard meanwhile: it stays there.
            GtkWindow* other = activeWindowBesides(h->window_);
            const bool done = h->closed_ || gtk_window_is_active(h->window_) || (other && other != h->keyBefore_) ||
                              !gtk_widget_get_visible(GTK_WIDGET(h->window_)) || ++h->activationAttempts_ > kActivationRetries;
            if (done) {
                h->activationSource_ = 0;
                return G_SOURCE_REMOVE;
            }
            gtk_window_present_with_time(h->window_, presentationTime(h->window_));
            return G_SOURCE_CONTINUE;
        }),
        new std::weak_ptr<GtkHost>(weak_from_this()), [](gpointer p) { delete static_cast<std::weak_ptr<GtkHost>*>(p); });
}

void GtkHost::returnKeyboard() {
    GtkWindow* before = keyBefore_;
    g_clear_weak_pointer(&keyBefore_);
    if (!gtk_window_is_active(window_) || !before || !gtk_widget_get_visible(GTK_WIDGET(before))) return;
    gtk_window_present_with_time(before, presentationTime(before));
}

void GtkHost::setFrame(Rect frame) {
    if (closed_) return;
    gtk_window_set_default_size(window_, int(frame.width()), int(frame.height()));
    if (options_.resizability == WindowResizability::automatic) {
        // The content's minimum follows the model's size.
        options_.size = frame.size;
        gtk_widget_set_size_request(area_, int(frame.width()), int(frame.height()));
    }
    if (!setX11WindowFrame(window_, frame)) pendingFrame_ = frame;
}

void GtkHost::setLevel(int level) {
    level_ = level;
    if (!closed_) setX11WindowAbove(window_, level > 0);
}

void GtkHost::setFullScreen(bool fullScreen) {
    if (closed_) return;
    if (fullScreen) {
        gtk_window_fullscreen(window_);
    } else {
        gtk_window_unfullscreen(window_);
    }
}

bool GtkHost::setMaximized(bool maximized) {
    if (closed_) return false;
    // The window manager's own maximize: a size alone would leave the
    // window unmaximized to the manager, and Wayland ignores the position.
    if (maximized) {
        gtk_window_maximize(window_);
    } else {
        gtk_window_unmaximize(window_);
    }
    return true;
}

void GtkHost::setSheetParent(WindowBackend* parent) {
    if (closed_) return;
    auto* host = dynamic_cast<GtkHost*>(parent);
    gtk_window_set_transient_for(window_, host && !host->closed_ ? host->window_ : nullptr);
    gtk_window_set_modal(window_, parent != nullptr);
    // A sheet has no frame of its own; a window that stops being one gets
    // back the decoration it had.
    constexpr const char* kDecorated = "nvk-decorated-before-sheet";
    // Without a frame a sheet would melt into its parent (same background,
    // no shadow without a compositor): a hairline border and, where a
    // compositor draws it, a shadow set it apart.
    static const bool sheetStyle = [] {
        GtkCssProvider* provider = gtk_css_provider_new();
        gtk_css_provider_load_from_data(provider,
                                        "window.nvk-sheet { border: 1px solid alpha(black, 0.35); "
                                        "box-shadow: 0 6px 24px alpha(black, 0.35); }",
                                        -1);
        gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(provider),
                                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(provider);
        return true;
    }();
    (void)sheetStyle;
    if (parent) {
        gtk_widget_add_css_class(GTK_WIDGET(window_), "nvk-sheet");
    } else {
        gtk_widget_remove_css_class(GTK_WIDGET(window_), "nvk-sheet");
    }
    if (parent) {
        if (!g_object_get_data(G_OBJECT(window_), kDecorated))
            g_object_set_data(G_OBJECT(window_), kDecorated, GINT_TO_POINTER(gtk_window_get_decorated(window_) ? 2 : 1));
        gtk_window_set_decorated(window_, FALSE);
    } else if (auto before = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(window_), kDecorated))) {
        gtk_window_set_decorated(window_, before == 2);
        g_object_set_data(G_OBJECT(window_), kDecorated, nullptr);
    }
}

void GtkHost::setModalParent(WindowBackend* parent) {
    if (closed_) return;
    auto* host = dynamic_cast<GtkHost*>(parent);
    gtk_window_set_transient_for(window_, host && !host->closed_ ? host->window_ : nullptr);
    gtk_window_set_modal(window_, host != nullptr);
    if (host && !host->closed_) host->modalChildren_.push_back(weak_from_this());
}

namespace {

// The window's content view, filling the window's content (its own size
// where nothing is proposed).
struct ContentViewOf {
    std::shared_ptr<NSView> view;
    std::shared_ptr<NSView> makeNSView(NSViewRepresentableContext<ContentViewOf>&) const { return view; }
    void updateNSView(NSView&, NSViewRepresentableContext<ContentViewOf>&) const {}
    std::optional<Size> sizeThatFits(ProposedViewSize proposal, NSView& v, NSViewRepresentableContext<ContentViewOf>&) const {
        const Size own = v.intrinsicContentSize();
        return Size{proposal.width.value_or(std::max(0.0, own.width)), proposal.height.value_or(std::max(0.0, own.height))};
    }
};

}  // namespace

void GtkHost::showWindowModel(const std::shared_ptr<NSWindow>& window, const std::shared_ptr<NSWindow>& modalFor) {
    if (!window || window->isClosed()) return;
    Options options;
    options.size = window->frame().size;
    options.title = window->title();
    options.resizability = WindowResizability::automatic;
    // A window modal for another is a dialog to a screen reader, named by its title.
    if (modalFor) options.role = Options::Role::dialog;
    auto host = make(EmptyView(), options);
    std::shared_ptr<GtkHost> parent = modalFor ? std::dynamic_pointer_cast<GtkHost>(modalFor->backend()) : nullptr;
    if (parent) host->setModalParent(parent.get());
    host->attach(window);
    // The content view comes in once the host stands for its window, so it
    // never leaves the window on the way: its controller would hear it
    // disappear (a modal window's presenter takes that for its close).
    if (auto content = window->contentView()) {
        host->hostedContent_ = std::dynamic_pointer_cast<NSHostingView>(content);
        host->graph_.setRoot(representable(ContentViewOf{content}));
        host->refresh();
    }
    // A modal window opened from the keyboard takes it on its first
    // control, with its ring, as a sheet does.
    if (modalFor && openedByKeyboard(parent.get())) host->keyPressed({KeyEquivalent::tab()});
}

void GtkHost::hide() {
    if (closed_) return;
    returnKeyboard();
    gtk_widget_set_visible(GTK_WIDGET(window_), FALSE);
}

void GtkHost::close() {
    if (closed_) return;
    closed_ = true;
    returnKeyboard();
    gtk_widget_set_visible(GTK_WIDGET(window_), FALSE);
    // A window modal for this one goes with it, closed as its window model
    // closes (so its presenter hears the close); nothing is left modal for
    // a window that is gone.
    auto children = std::exchange(modalChildren_, {});
    for (const auto& weak : children) {
        auto child = weak.lock();
        if (!child || child->closed_ || gtk_window_get_transient_for(child->window_) != window_) continue;
        if (auto model = child->model_.lock()) {
            model->close();
        } else {
            child->close();
        }
    }
    // So do its sheets and popovers, each reported once.
    if (presentations_) presentations_->hostDidClose();
}

void GtkHost::setMiniaturized(bool miniaturized) {
    if (closed_) return;
    if (miniaturized) {
        gtk_window_minimize(window_);
    } else {
        gtk_window_unminimize(window_);
    }
}

void GtkHost::surfaceStateChanged(unsigned state) {
    if (state & GDK_TOPLEVEL_STATE_MINIMIZED) primaryCancel();
    auto model = model_.lock();
    if (!model) return;
    model->backendDidChangeMiniaturized((state & GDK_TOPLEVEL_STATE_MINIMIZED) != 0);
    model->backendDidChangeMaximized((state & GDK_TOPLEVEL_STATE_MAXIMIZED) != 0);
#if GTK_CHECK_VERSION(4, 12, 0)
    model->backendDidChangeOcclusion((state & GDK_TOPLEVEL_STATE_SUSPENDED) == 0);
#endif
}

void GtkHost::contentResized(int width, int height) {
    // On X11 the frame watch reports moves and sizes together.
    if (closed_ || (frameWatch_ && frameWatch_->isActive()) || width <= 0 || height <= 0) return;
    auto model = model_.lock();
    if (!model) return;
    model->backendDidChangeFrame({model->frame().origin, {double(width), double(height)}});
}

void GtkHost::disconnectSurface() {
    frameWatch_.reset();
    if (surface_ && surfaceStateHandler_) g_signal_handler_disconnect(surface_, surfaceStateHandler_);
    surface_ = nullptr;
    surfaceStateHandler_ = 0;
}

void GtkHost::setTitle(const std::string& title) {
    options_.title = title;
    gtk_window_set_title(window_, title.c_str());
}

void GtkHost::setTitlebarHidden(bool hidden) {
    // A hidden title bar: the content reaches the top edge and there is no
    // title text, but the window keeps its controls and can still be
    // dragged by its top edge. The window draws its own frame (an empty
    // title bar) and lays a drag handle with the controls over the content.
    if (hidden && !controls_) {
        // Without a compositor GTK frames a window that draws its own
        // decorations with a solid resize border; this window is framed by
        // its content alone, as with a hidden title bar elsewhere.
        static GtkCssProvider* frameStyle = [] {
            GtkCssProvider* provider = gtk_css_provider_new();
            gtk_css_provider_load_from_data(provider,
                                            "window.nvk-hidden-titlebar.solid-csd "
                                            "{ margin: 0; padding: 0; border: none; border-radius: 0; box-shadow: none; }",
                                            -1);
            gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(provider),
                                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
            return provider;
        }();
        (void)frameStyle;
        gtk_widget_add_css_class(GTK_WIDGET(window_), "nvk-hidden-titlebar");
        titlebarPlaceholder_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        g_object_ref_sink(titlebarPlaceholder_);
        gtk_widget_set_visible(titlebarPlaceholder_, FALSE);

        controls_ = gtk_window_handle_new();
        gtk_widget_set_valign(controls_, GTK_ALIGN_START);
        gtk_widget_set_hexpand(controls_, TRUE);
        gtk_widget_set_size_request(controls_, -1, kTitlebarHeight);
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_widget_set_margin_start(row, 6);
        gtk_widget_set_margin_end(row, 6);
        gtk_widget_set_margin_top(row, 4);
        GtkWidget* start = gtk_window_controls_new(GTK_PACK_START);
        GtkWidget* end = gtk_window_controls_new(GTK_PACK_END);
        gtk_widget_set_hexpand(start, TRUE);
        gtk_widget_set_halign(start, GTK_ALIGN_START);
        gtk_widget_set_halign(end, GTK_ALIGN_END);
        gtk_box_append(GTK_BOX(row), start);
        gtk_box_append(GTK_BOX(row), end);
        gtk_window_handle_set_child(GTK_WINDOW_HANDLE(controls_), row);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), controls_);
    }
    gtk_window_set_decorated(window_, TRUE);
    titlebarHidden_ = hidden;
    applyToolbarShown();
}

void GtkHost::setResizability(WindowResizability resizability) {
    options_.resizability = resizability;
    gtk_window_set_resizable(window_, resizability != WindowResizability::contentSize);
    refresh();
}

void GtkHost::prepareForInput() {
    // A state change since the last frame (a click's own action, say) has
    // not been laid out yet: pointer input goes to what the state shows
    // now, not to the previous frame's layout.
    if (graph_.needsUpdate() || graph_.needsLayout()) refresh();
}

void GtkHost::scheduleRefresh() {
    if (refreshScheduled_) return;
    refreshScheduled_ = true;
    // Coalesces the invalidations of one main-loop turn into one update,
    // layout and redraw, on the main thread.
    auto* weak = new std::weak_ptr<GtkHost>(weak_from_this());
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        contained([](gpointer data) -> gboolean {
            if (auto h = static_cast<std::weak_ptr<GtkHost>*>(data)->lock()) h->refresh();
            return G_SOURCE_REMOVE;
        }),
        weak, [](gpointer data) { delete static_cast<std::weak_ptr<GtkHost>*>(data); });
}

void GtkHost::refresh() {
    refreshScheduled_ = false;
    if (!area_) return;
    // Changes start their animations at the frame clock's time of now.
    if (!tickCallback_) graph_.setAnimationTime(static_cast<double>(g_get_monotonic_time()) / 1e6);
    for (int i = 0; i < kMaxLayoutRounds; ++i) {
        graph_.update();
        Size size{static_cast<double>(gtk_widget_get_width(area_)), static_cast<double>(gtk_widget_get_height(area_))};
        if (options_.resizability != WindowResizability::automatic) {
            Size content = options_.resizability == WindowResizability::contentSize ? cappedIdealSize()
                                                                                     : graph_.sizeThatFits(ProposedViewSize::zero());
            Size request = content;
            if (options_.resizability == WindowResizability::contentSize) {
                // Content that can take other sizes makes a window the user
                // can resize: it opens at the content's ideal size and may
                // then go down to the content's least size.
                // Until its first frame the window keeps to its request, which
                // may still shrink (a sheet learns its parent after it is made).
                flexible_ = userSizable();
                const bool resizable = flexible_ && framesDrawn_ > 0;
                if (resizable != static_cast<bool>(gtk_window_get_resizable(window_)))
                    gtk_window_set_resizable(window_, resizable);
                if (resizable) {
                    const Size least = graph_.sizeThatFits(ProposedViewSize::zero());
                    request = {std::min(least.width, content.width), std::min(least.height, content.height)};
                }
            }
            gtk_widget_set_size_request(area_, static_cast<int>(std::ceil(request.width)),
                                        static_cast<int>(std::ceil(request.height)));
            if (size.width <= 0 || size.height <= 0) size = content;
        } else if (size.width <= 0 || size.height <= 0) {
            size = options_.size;
            gtk_widget_set_size_request(area_, static_cast<int>(size.width), static_cast<int>(size.height));
        }
        if (!graph_.needsLayout() && size == graph_.size()) break;
        graph_.layout(size);
        if (!graph_.needsUpdate()) break;
    }
    updateMirror();
    gtk_widget_queue_draw(area_);
    if (graph_.isAnimating()) startAnimationTicks();
}

Size GtkHost::contentLimit() const {
    // Inside the screen the window is on (a sheet: its parent's; the first
    // one before either is shown), less room for the window's frame and the
    // desktop's panels. A sheet may be larger than its parent, as content
    // with a minimum size would otherwise be cut; it is centred over it.
    GtkWindow* parent = gtk_window_get_transient_for(window_);
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkMonitor* monitor = nullptr;
    if (GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(parent ? parent : window_)))
        monitor = gdk_display_get_monitor_at_surface(display, surface);
    GListModel* monitors = gdk_display_get_monitors(display);
    if (!monitor && g_list_model_get_n_items(monitors) > 0) {
        monitor = GDK_MONITOR(g_list_model_get_item(monitors, 0));
        g_object_unref(monitor);  // the list keeps it
    }
    if (!monitor) return {1e6, 1e6};
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(monitor, &geometry);
    constexpr double kFrameRoom = 64;
    return {std::max(200.0, geometry.width - kFrameRoom), std::max(150.0, geometry.height - kFrameRoom)};
}

Size GtkHost::cappedIdealSize() {
    // Wider than the limit: measured again at the limit's width, so text
    // wraps and the content grows downwards instead; taller: cut to the
    // limit (scrolling content scrolls, the rest is laid out smaller).
    const Size limit = contentLimit();
    Size size = graph_.sizeThatFits(ProposedViewSize::unspecified());
    if (size.width > limit.width) size = graph_.sizeThatFits(ProposedViewSize{limit.width, std::nullopt});
    return {std::min(size.width, limit.width), std::min(size.height, limit.height)};
}

bool GtkHost::userSizable() {
    // Hosts whose content sits in another widget (toolbar items, popovers)
    // follow their content; so does content of one fixed size.
    if (contentTaken_) return false;
    const Size least = graph_.sizeThatFits(ProposedViewSize::zero());
    const Size most = graph_.sizeThatFits(ProposedViewSize::infinity());
    return most.width > least.width + 0.5 || most.height > least.height + 0.5;
}

void GtkHost::startAnimationTicks() {
    if (tickCallback_ || !area_) return;
    tickCallback_ = gtk_widget_add_tick_callback(area_, contained<&GtkHost::animationTick>(), this, nullptr);
}

int GtkHost::animationTick(GtkWidget*, GdkFrameClock* clock, void* data) {
    auto* host = static_cast<GtkHost*>(data);
    host->graph_.setAnimationTime(static_cast<double>(gdk_frame_clock_get_frame_time(clock)) / 1e6);
    host->refresh();
    if (host->graph_.isAnimating()) return G_SOURCE_CONTINUE;
    // Nothing moves: no more frames until the next change.
    host->tickCallback_ = 0;
    return G_SOURCE_REMOVE;
}

void GtkHost::draw(GtkDrawingArea*, cairo_t* cr, int width, int height, void* data) {
    auto* host = static_cast<GtkHost*>(data);
    Size size{static_cast<double>(width), static_cast<double>(height)};
    if (host->graph_.needsLayout() || host->graph_.size() != size) {
        host->graph_.layout(size);
        host->updateMirror();
    }
    if (host->options_.background) {
        RGBA bg = host->options_.background->resolve(host->graph_.environment().get<ColorSchemeKey>());
        cairo_set_source_rgba(cr, bg.red, bg.green, bg.blue, bg.alpha);
        cairo_paint(cr);
    }
    host->textInputs_->beginFrame();
    {
        NSTextInputSurface::Scope scope(*host->textInputs_, cr);
        renderDisplayList(host->graph_.render(), cr, /*tiles=*/true);
    }
    host->textInputs_->endFrame();
    // The window has its first size: a resizable one may now go smaller.
    if (++host->framesDrawn_ == 1 && host->flexible_) host->scheduleRefresh();
}

void GtkHost::saveScreenshot(const std::string& path, bool withWidgets) const {
    int w = gtk_widget_get_width(area_), h = gtk_widget_get_height(area_);
    GtkNative* native = gtk_widget_get_native(area_);
    GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
    if (w <= 0 || h <= 0 || !renderer) throw Error(kDomain, 1, "the window is not realised");
    GtkSnapshot* snapshot = gtk_snapshot_new();
    if (withWidgets) {
        for (GtkWidget* c = gtk_widget_get_first_child(overlay_); c; c = gtk_widget_get_next_sibling(c))
            gtk_widget_snapshot_child(overlay_, c, snapshot);
    } else {
        gtk_widget_snapshot_child(overlay_, area_, snapshot);
    }
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    if (!node) throw Error(kDomain, 2, "nothing was drawn");
    graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(w), static_cast<float>(h));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
    gsk_render_node_unref(node);
    bool ok = gdk_texture_save_to_png(texture, path.c_str());
    g_object_unref(texture);
    if (!ok) throw Error(kDomain, 3, "cannot write " + path);
}

// MARK: - Main executor source

namespace {

struct ExecutorSource {
    GSource base;
};

gboolean sourcePrepare(GSource*, gint* timeout) {
    auto& main = MainExecutor::shared();
    // A nested loop run from inside a main-executor job (a modal alert)
    // leaves the executor's jobs for after that job: it runs one at a time.
    if (main.isCurrent()) {
        *timeout = -1;
        return FALSE;
    }
    if (main.pendingJobCount() > 0) {
        *timeout = 0;
        return TRUE;
    }
    if (auto next = main.timeUntilNextTimer()) {
        auto ms = next->milliseconds();
        if (ms <= 0) {
            *timeout = 0;
            return TRUE;
        }
        *timeout = static_cast<gint>(std::min<std::int64_t>(ms + 1, 1 << 30));
        return FALSE;
    }
    *timeout = -1;
    return FALSE;
}

gboolean sourceCheck(GSource* s) {
    gint timeout = 0;
    return sourcePrepare(s, &timeout);
}

gboolean sourceDispatch(GSource*, GSourceFunc, gpointer) {
    MainExecutor::shared().runUntilIdle();
    return G_SOURCE_CONTINUE;
}

GSourceFuncs kFuncs = {sourcePrepare, sourceCheck, sourceDispatch, nullptr, nullptr, nullptr};
GSource* gSource = nullptr;

}  // namespace

void MainExecutorGLibSource::install() {
    if (gSource) return;
    gSource = g_source_new(&kFuncs, sizeof(ExecutorSource));
    g_source_set_name(gSource, "nvk.main");
    g_source_attach(gSource, g_main_context_default());
    // Wakes the loop from any thread when a job or timer is added.
    MainExecutor::shared().setWakeUpHandler([] { g_main_context_wakeup(g_main_context_default()); });
}

void MainExecutorGLibSource::uninstall() {
    if (!gSource) return;
    MainExecutor::shared().setWakeUpHandler(nullptr);
    g_source_destroy(gSource);
    g_source_unref(gSource);
    gSource = nullptr;
}

bool runMainLoopUntil(const std::function<bool()>& done, double timeoutSeconds) {
    // Blocks in the loop between events; a timeout source ends the wait.
    bool expired = false;
    guint timer = g_timeout_add_full(
        G_PRIORITY_HIGH, static_cast<guint>(std::max(0.0, timeoutSeconds) * 1000),
        contained([](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        }),
        &expired, nullptr);
    bool met = false;
    while (!(met = done()) && !expired) g_main_context_iteration(nullptr, TRUE);
    if (!expired) g_source_remove(timer);
    // The condition as it stood when the wait ended: asking again could see
    // a state that has moved on since (a window manager's second configure).
    return met || done();
}

}  // namespace nvk::ui

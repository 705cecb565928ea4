#include "nvk/ui/GtkPresentationPresenter.h"

#include <gtk/gtk.h>

#include <string>
#include <utility>

#include "nvk/ContainedCall.h"
#include "nvk/NSPopover.h"
#include "nvk/NSViewController.h"
#include "nvk/NSWindow.h"
#include "nvk/ui/GdkScreens.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/Keyboard.h"
#include "nvk/ui/Navigation.h"
#include "nvk/ui/ViewGraph.h"

#include "OpenedByKeyboard.h"

namespace nvk::ui {

class GtkPresentationPresenter::Sheet final : public PresentationHandle, public std::enable_shared_from_this<Sheet> {
public:
    std::shared_ptr<GtkHost> host;
    std::function<void()> didDismiss;
    // The presenting window's height, which detents are measured in.
    double available = 800;
    std::optional<Color> requestedBackground;
    std::optional<double> requestedRadius;
    std::string requestedTitle;
    // The content's navigation title, which names a sheet whose content
    // gives it no title of its own.
    std::optional<std::string> navigationTitle;
    View shownContent;
    // The presenting host's drawing area, whose resizes change `available`.
    GWeakRef parentArea{};
    gulong resizeHandler = 0;

    void setContent(View next) override {
        if (!host) return;
        shownContent = std::move(next);
        host->setRootView(withDismiss(shownContent));
        host->refresh();
    }
    void setEnvironment(EnvironmentValues environment) override {
        if (host) host->setInheritedEnvironment(std::move(environment));
    }
    void close() override { end(); }
    // Ends it once: the window closes, then the report unless `report`
    // is false (the presenting host is going).
    void end(bool report = true) {
        auto keepAlive = shared_from_this();
        auto closing = std::exchange(host, nullptr);
        if (!closing) return;
        stopFollowingParent();
        if (centreSource) g_source_remove(std::exchange(centreSource, 0));
        closing->setCloseRequestHandler(nullptr);
        closing->close();
        auto done = std::exchange(didDismiss, nullptr);
        if (report && done) done();
    }
    void followParent(GtkWidget* area) {
        g_weak_ref_set(&parentArea, area);
        resizeHandler = g_signal_connect_data(
            area, "resize", G_CALLBACK(contained([](GtkDrawingArea*, int, int height, gpointer data) {
                if (auto s = static_cast<std::weak_ptr<Sheet>*>(data)->lock()) s->parentResized(height);
            })),
            new std::weak_ptr<Sheet>(weak_from_this()),
            [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<Sheet>*>(data); }, GConnectFlags(0));
    }
    void stopFollowingParent() {
        if (GObject* area = static_cast<GObject*>(g_weak_ref_get(&parentArea))) {
            if (resizeHandler) g_signal_handler_disconnect(area, resizeHandler);
            g_object_unref(area);
        }
        resizeHandler = 0;
        g_weak_ref_set(&parentArea, nullptr);
    }
    // Centred over the parent whenever the sheet is shown or changes size,
    // once GTK has laid it out (a later main-loop turn).
    unsigned centreSource = 0;
    void centreLater() {
        if (centreSource || !host) return;
        centreSource = g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            contained([](gpointer data) -> gboolean {
                if (auto s = static_cast<std::weak_ptr<Sheet>*>(data)->lock()) {
                    s->centreSource = 0;
                    if (s->host) {
                        if (GtkWindow* parent = gtk_window_get_transient_for(s->host->window()))
                            centreX11WindowOver(s->host->window(), parent);
                    }
                }
                return G_SOURCE_REMOVE;
            }),
            new std::weak_ptr<Sheet>(weak_from_this()), [](gpointer data) { delete static_cast<std::weak_ptr<Sheet>*>(data); });
    }
    void centreWhenPlaced() {
        auto follow = [this](GtkWidget* widget, const char* signal, GCallback callback) {
            g_signal_connect_data(widget, signal, callback, new std::weak_ptr<Sheet>(weak_from_this()),
                                  [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<Sheet>*>(data); },
                                  GConnectFlags(0));
        };
        follow(GTK_WIDGET(host->window()), "map", G_CALLBACK(contained([](GtkWidget*, gpointer data) {
                   if (auto s = static_cast<std::weak_ptr<Sheet>*>(data)->lock()) s->centreLater();
               })));
        follow(host->drawingArea(), "resize", G_CALLBACK(contained([](GtkDrawingArea*, int, int, gpointer data) {
                   if (auto s = static_cast<std::weak_ptr<Sheet>*>(data)->lock()) s->centreLater();
               })));
    }
    // Detent heights follow the presenting window's height.
    void parentResized(int height) {
        if (!host || height <= 0 || height == available) return;
        available = height;
        host->setRootView(withDismiss(shownContent));
        host->refresh();
    }
    // Escape that no view took: the content's escape action (an overlay
    // sheet inside), else the user's close.
    bool escape() {
        if (!host) return false;
        auto keep = host;
        if (keep->graph().performAccessibilityEscape()) {
            keep->refresh();
            return true;
        }
        end();
        return true;
    }
    void listenForEscape() {
        GtkEventController* keys = gtk_event_controller_key_new();
        gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_BUBBLE);
        g_signal_connect_data(
            keys, "key-pressed",
            G_CALLBACK(contained([](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer data) -> gboolean {
                const auto mods = state & (GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK);
                if (keyval != GDK_KEY_Escape || mods) return FALSE;
                auto s = static_cast<std::weak_ptr<Sheet>*>(data)->lock();
                return s && s->escape() ? TRUE : FALSE;
            })),
            new std::weak_ptr<Sheet>(weak_from_this()),
            [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<Sheet>*>(data); }, GConnectFlags(0));
        gtk_widget_add_controller(GTK_WIDGET(host->window()), keys);
    }
    View withDismiss(View content) {
        std::weak_ptr<Sheet> weak = weak_from_this();
        return sheetContainer(std::move(content) | environment<DismissActionKey>(DismissAction([weak] {
                                  if (auto s = weak.lock()) s->end();
                              })) | onPreferenceChange<NavigationTitleKey>([weak](const std::optional<std::string>& title) {
                                  auto s = weak.lock();
                                  if (!s) return;
                                  s->navigationTitle = title;
                                  s->applyTitle();
                              }),
                              available, [weak](const SheetConfiguration& c) {
                                  if (auto s = weak.lock()) s->configure(c);
                              });
    }
    SheetConfiguration configuration;
    // What the content asks of its sheet wins over the request.
    void configure(const SheetConfiguration& c) {
        configuration = c;
        if (!host) return;
        host->setBackground(c.background ? c.background : requestedBackground.value_or(Color::windowBackground));
        host->setCornerRadius(c.cornerRadius ? *c.cornerRadius : requestedRadius);
        applyTitle();
    }
    // The window's name on the bus: the content's presentationTitle, else
    // the title asked for, else the content's navigation title; else none.
    void applyTitle() {
        if (!host) return;
        std::string title = requestedTitle;
        if (configuration.title) title = *configuration.title;
        else if (title.empty() && navigationTitle) title = *navigationTitle;
        const char* shown = gtk_window_get_title(host->window());
        if (title != (shown ? shown : "")) host->setTitle(title);
    }
    ~Sheet() override {
        if (centreSource) g_source_remove(centreSource);
        stopFollowingParent();
        g_weak_ref_clear(&parentArea);
        if (host) host->close();
    }
};

// A GtkPopover pointing at the anchor in the presenting host's drawing
// area, with the content drawn by a host of its own. Its window model's
// content view controller passes on to an NSPopover, so content that
// finds its window can hide the arrow (floatingPopover).
class GtkPresentationPresenter::Popover final : public PresentationHandle,
                                                public std::enable_shared_from_this<Popover> {
public:
    std::shared_ptr<GtkHost> host;
    std::shared_ptr<NSWindow> window;
    std::shared_ptr<NSPopover> model = std::make_shared<NSPopover>();
    std::shared_ptr<NSViewController> controller = std::make_shared<NSViewController>();
    GtkWidget* popover = nullptr;
    bool showsArrow = true;
    std::function<void()> didDismiss;

    void setContent(View content) override {
        if (!host) return;
        host->setRootView(withDismiss(std::move(content)));
        host->refresh();
    }
    void setEnvironment(EnvironmentValues environment) override {
        if (host) host->setInheritedEnvironment(std::move(environment));
    }
    void close() override { end(true); }
    // Ends it once: the popover closes and goes, then the report. Without
    // `report` (the presenting host is going) nothing is reported.
    void end(bool report) {
        auto keepAlive = shared_from_this();
        auto closing = std::exchange(host, nullptr);
        if (!closing) return;
        auto done = std::exchange(didDismiss, nullptr);
        model->setChangeHandler(nullptr);
        if (GtkWidget* p = std::exchange(popover, nullptr)) {
            g_signal_handlers_disconnect_by_data(p, this);
            gtk_popover_popdown(GTK_POPOVER(p));
            gtk_widget_unparent(p);
            g_object_unref(p);
        }
        if (window) window->close();
        if (report && done) done();
    }
    void applyModel() {
        if (popover) gtk_popover_set_has_arrow(GTK_POPOVER(popover), showsArrow && !model->shouldHideAnchor());
    }
    // The anchor moved with the presenting view: the popover points there.
    void setAnchor(Rect a) override {
        if (!popover) return;
        GdkRectangle rect{static_cast<int>(a.minX()), static_cast<int>(a.minY()), std::max(1, static_cast<int>(a.width())),
                          std::max(1, static_cast<int>(a.height()))};
        GdkRectangle current{};
        if (gtk_popover_get_pointing_to(GTK_POPOVER(popover), &current) && gdk_rectangle_equal(&current, &rect)) return;
        gtk_popover_set_pointing_to(GTK_POPOVER(popover), &rect);
        if (gtk_widget_get_visible(popover)) gtk_popover_present(GTK_POPOVER(popover));
    }
    View withDismiss(View content) {
        std::weak_ptr<Popover> weak = weak_from_this();
        return std::move(content) | environment<DismissActionKey>(DismissAction([weak] {
                   if (auto p = weak.lock()) p->end(true);
               }));
    }
    ~Popover() override {
        if (host) end(false);
    }
};

namespace {

// Where the popover goes from its anchor: the arrow edge named, below when
// none is (GTK flips it when there is no room).
GtkPositionType popoverPosition(std::optional<Edge> edge, LayoutDirection direction) {
    const bool rtl = direction == LayoutDirection::rightToLeft;
    switch (edge.value_or(Edge::bottom)) {
        case Edge::top: return GTK_POS_TOP;
        case Edge::bottom: return GTK_POS_BOTTOM;
        case Edge::leading: return rtl ? GTK_POS_RIGHT : GTK_POS_LEFT;
        case Edge::trailing: return rtl ? GTK_POS_LEFT : GTK_POS_RIGHT;
    }
    return GTK_POS_BOTTOM;
}

}  // namespace

std::shared_ptr<PresentationHandle> GtkPresentationPresenter::presentPopover(PresentationRequest request,
                                                                            std::function<void()> didDismiss) {
    auto parent = parent_.lock();
    auto popover = std::make_shared<Popover>();
    popover->didDismiss = std::move(didDismiss);
    popover->showsArrow = request.showsArrow;
    if (!parent) {
        // Nothing to point at: the presentation ends at once.
        if (auto report = std::exchange(popover->didDismiss, nullptr)) report();
        return popover;
    }
    GtkHost::Options options;
    options.background = request.background.value_or(Color::windowBackground);
    options.resizability = WindowResizability::contentSize;
    options.colorScheme = parent->graph().environment().get<ColorSchemeKey>();
    options.layoutDirection = parent->graph().environment().get<LayoutDirectionKey>();
    options.inheritedEnvironment = request.environment;
    popover->host = GtkHost::make(popover->withDismiss(std::move(request.content)), options);
    popover->window = NSWindow::make();
    popover->window->setAnimationBehavior(request.animates ? NSWindowAnimationBehavior::defaultBehavior
                                                           : NSWindowAnimationBehavior::none);
    // The model's state goes to the host: the popover follows its content.
    popover->window->setResizability(WindowResizability::contentSize);
    popover->window->setContentViewController(popover->controller);
    popover->controller->setNextResponder(popover->model);
    popover->host->attach(popover->window);
    std::weak_ptr<Popover> weak = popover;
    popover->model->setChangeHandler([weak] {
        if (auto p = weak.lock()) p->applyModel();
    });

    GtkWidget* widget = gtk_popover_new();
    g_object_ref_sink(widget);
    popover->popover = widget;
    GtkWidget* content = popover->host->takeContent();
    gtk_popover_set_child(GTK_POPOVER(widget), content);
    g_object_unref(content);
    gtk_widget_set_parent(widget, parent->drawingArea());
    const Rect a = request.anchor;
    GdkRectangle rect{static_cast<int>(a.minX()), static_cast<int>(a.minY()), std::max(1, static_cast<int>(a.width())),
                      std::max(1, static_cast<int>(a.height()))};
    gtk_popover_set_pointing_to(GTK_POPOVER(widget), &rect);
    gtk_popover_set_position(GTK_POPOVER(widget),
                             popoverPosition(request.arrowEdge, parent->graph().environment().get<LayoutDirectionKey>()));
    gtk_popover_set_autohide(GTK_POPOVER(widget), TRUE);
    popover->applyModel();
    // Hidden by a click outside, Escape or popdown: the user's close.
    g_signal_connect(widget, "closed", G_CALLBACK(contained([](GtkPopover*, gpointer data) {
                         auto* p = static_cast<Popover*>(data);
                         // Later: GTK is still inside the popover's own hiding.
                         // Ahead of the next event, though: until the popover
                         // is unparented GTK keeps the pointer's focus in it,
                         // and the window's next press would go to it.
                         std::weak_ptr<Popover> self = p->weak_from_this();
                         g_idle_add_full(
                             G_PRIORITY_HIGH,
                             contained([](gpointer d) -> gboolean {
                                 if (auto q = static_cast<std::weak_ptr<Popover>*>(d)->lock()) q->end(true);
                                 return G_SOURCE_REMOVE;
                             }),
                             new std::weak_ptr<Popover>(self),
                             [](gpointer d) { delete static_cast<std::weak_ptr<Popover>*>(d); });
                     })),
                     popover.get());
    popover->window->makeKeyAndOrderFront();
    gtk_popover_popup(GTK_POPOVER(widget));
    std::erase_if(popovers_, [](const auto& w) { return w.expired() || !w.lock()->host; });
    popovers_.push_back(popover);
    return popover;
}

void GtkPresentationPresenter::hostWillClose() {
    auto popovers = std::exchange(popovers_, {});
    for (const auto& w : popovers) {
        if (auto p = w.lock()) p->end(false);
    }
    auto sheets = std::exchange(open_, {});
    for (const auto& w : sheets) {
        if (auto s = w.lock()) s->end(false);
    }
}

void GtkPresentationPresenter::hostDidClose() {
    // A sheet is modal for its presenting window: it never outlives it.
    auto popovers = std::exchange(popovers_, {});
    for (const auto& w : popovers) {
        if (auto p = w.lock()) p->end(true);
    }
    auto sheets = std::exchange(open_, {});
    for (const auto& w : sheets) {
        if (auto s = w.lock()) s->end(true);
    }
}

std::vector<GtkWidget*> GtkPresentationPresenter::openPopovers() const {
    std::vector<GtkWidget*> widgets;
    for (const auto& w : popovers_) {
        if (auto p = w.lock(); p && p->popover) widgets.push_back(p->popover);
    }
    return widgets;
}

std::vector<std::shared_ptr<GtkHost>> GtkPresentationPresenter::openPopoverHosts() const {
    std::vector<std::shared_ptr<GtkHost>> hosts;
    for (const auto& w : popovers_) {
        if (auto p = w.lock(); p && p->host) hosts.push_back(p->host);
    }
    return hosts;
}

GtkPresentationPresenter::~GtkPresentationPresenter() = default;

std::shared_ptr<PresentationHandle> GtkPresentationPresenter::present(PresentationRequest request,
                                                                     std::function<void()> didDismiss) {
    if (request.kind == PresentationKind::popover) return presentPopover(std::move(request), std::move(didDismiss));
    auto sheet = std::make_shared<Sheet>();
    sheet->didDismiss = std::move(didDismiss);
    sheet->requestedBackground = request.background;
    sheet->requestedRadius = request.cornerRadius;
    sheet->requestedTitle = request.title;
    if (auto parent = parent_.lock(); parent && gtk_widget_get_height(parent->drawingArea()) > 0)
        sheet->available = gtk_widget_get_height(parent->drawingArea());
    GtkHost::Options options;
    options.title = request.title;
    options.role = request.role == PresentationRole::alert ? GtkHost::Options::Role::alert : GtkHost::Options::Role::dialog;
    options.background = request.background.value_or(Color::windowBackground);
    options.resizability = WindowResizability::contentSize;
    options.inheritedEnvironment = request.environment;
    sheet->shownContent = std::move(request.content);
    sheet->host = GtkHost::make(sheet->withDismiss(sheet->shownContent), options);
    std::weak_ptr<Sheet> weak = sheet;
    sheet->host->setCloseRequestHandler([weak] {
        if (auto s = weak.lock()) s->end();
    });
    // The first layout (inside the host's making) told what the content asks.
    sheet->configure(sheet->configuration);
    if (auto parent = parent_.lock()) {
        sheet->host->setSheetParent(parent.get());
        sheet->followParent(parent->drawingArea());
    }
    sheet->listenForEscape();
    sheet->centreWhenPlaced();
    // Opened by a key: the keyboard goes on in the sheet, on its first
    // control with its ring, as Tab would put it.
    if (openedByKeyboard(parent_.lock().get())) sheet->host->graph().keyDown({KeyEquivalent::tab()});
    sheet->host->show(true);
    std::erase_if(open_, [](const auto& w) { return w.expired() || !w.lock()->host; });
    open_.push_back(sheet);
    return sheet;
}

std::vector<std::shared_ptr<GtkHost>> GtkPresentationPresenter::openHosts() const {
    std::vector<std::shared_ptr<GtkHost>> hosts;
    for (const auto& w : open_) {
        if (auto s = w.lock(); s && s->host) hosts.push_back(s->host);
    }
    return hosts;
}

}  // namespace nvk::ui

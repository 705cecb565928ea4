#include "nvk/ui/GtkAlertPresenter.h"

#include <gtk/gtk.h>

#include <cmath>

#include "nvk/ContainedCall.h"
#include "nvk/NSApplication.h"
#include "nvk/ui/GdkScreens.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Font.h"
#include "nvk/ui/Keyboard.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/ViewGraph.h"

#include "OpenedByKeyboard.h"

namespace nvk::ui {

namespace {

std::optional<KeyboardShortcut> shortcutOf(const NSButton& button) {
    const std::string& key = button.keyEquivalent();
    if (key.empty()) return std::nullopt;
    const NSEventModifierFlags mask = button.keyEquivalentModifierMask();
    EventModifiers modifiers = EventModifiers::none;
    if (mask.contains(NSEventModifierFlags::command)) modifiers = modifiers | EventModifiers::command;
    if (mask.contains(NSEventModifierFlags::shift)) modifiers = modifiers | EventModifiers::shift;
    if (mask.contains(NSEventModifierFlags::option)) modifiers = modifiers | EventModifiers::option;
    if (key == "\r") return KeyboardShortcut{KeyEquivalent::returnKey(), modifiers};
    if (key == "\x1b") return KeyboardShortcut{KeyEquivalent::escape(), modifiers};
    return KeyboardShortcut{KeyEquivalent{key}, modifiers};
}

// Clicks the button on the next main-loop turn: the click ends the alert,
// which closes the window whose input handlers are still running.
void clickLater(const std::shared_ptr<NSButton>& button) {
    auto* weak = new std::weak_ptr<NSButton>(button);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        contained([](gpointer data) -> gboolean {
            if (auto b = static_cast<std::weak_ptr<NSButton>*>(data)->lock()) b->performClick();
            return G_SOURCE_REMOVE;
        }),
        weak, [](gpointer data) { delete static_cast<std::weak_ptr<NSButton>*>(data); });
}

// Opened from the keyboard, the alert takes it on its default button, with
// its ring: the first button, which sits last in reading order (at the
// trailing edge), where Shift-Tab from nothing puts focus.
void focusDefaultButtonIfOpenedByKey(GtkHost& alert, GtkHost* opener) {
    if (!openedByKeyboard(opener)) return;
    alert.graph().keyDown({KeyEquivalent::tab(), EventModifiers::shift});
    alert.refresh();
}

}  // namespace

View alertView(const NSAlert& alert, double width) {
    std::vector<View> buttons;
    buttons.push_back(Spacer());
    // The first button sits at the trailing edge, later ones leftwards.
    const auto& all = alert.buttons();
    for (std::size_t i = all.size(); i-- > 0;) {
        std::weak_ptr<NSButton> weak = all[i];
        View button = Button(all[i]->title(), [weak] {
                          if (auto b = weak.lock()) clickLater(b);
                      }) |
                      accessibilityIdentifier("alert.button." + std::to_string(i));
        if (auto shortcut = shortcutOf(*all[i])) button = std::move(button) | keyboardShortcut(*shortcut);
        if (!all[i]->isEnabled()) button = std::move(button) | disabled(true);
        buttons.push_back(std::move(button));
    }
    std::vector<View> rows;
    rows.push_back(Text(alert.messageText()) | font(Font::system(14, FontWeight::bold)) |
                   accessibilityIdentifier("alert.message"));
    if (!alert.informativeText().empty())
        rows.push_back(Text(alert.informativeText()) | font(Font::system(12)) |
                       accessibilityIdentifier("alert.informative"));
    rows.push_back(HStack({.spacing = 8}, std::move(buttons)));
    // A hairline edge sets the alert off from a window of the same colour
    // behind it (sheets have no frame).
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 12}, std::move(rows)) | padding(20) |
           frame({.width = width}) | overlay(Rectangle().strokeBorder(Color::gray, 1) | allowsHitTesting(false));
}

std::shared_ptr<GtkAlertPresenter> GtkAlertPresenter::make(Options options) {
    return std::shared_ptr<GtkAlertPresenter>(new GtkAlertPresenter(std::move(options)));
}

std::shared_ptr<GtkHost> GtkAlertPresenter::host() const { return host_.lock(); }

std::shared_ptr<GtkHost> GtkAlertPresenter::makeHost(NSAlert& alert) {
    GtkHost::Options options;
    options.title = alert.messageText();
    options.role = GtkHost::Options::Role::alert;
    options.fontFamily = options_.fontFamily;
    options.colorScheme = options_.colorScheme;
    options.resizability = WindowResizability::contentSize;
    auto host = GtkHost::make(alertView(alert, options_.width), options);
    // The window starts at the alert's own size, not the host's default.
    host->refresh();
    const Size size = host->graph().sizeThatFits(ProposedViewSize::unspecified());
    gtk_window_set_default_size(host->window(), static_cast<int>(std::ceil(size.width)),
                                static_cast<int>(std::ceil(size.height)));
    // The host takes the model's resizability as it attaches: the model's
    // own (automatic) would size the window at the host's default size.
    alert.window()->setResizability(WindowResizability::contentSize);
    host->attach(alert.window());
    host_ = host;
    return host;
}

NSModalResponse GtkAlertPresenter::runModal(NSAlert& alert) {
    auto keepAlive = shared_from_this();
    auto host = makeHost(alert);
    auto window = alert.window();
    auto key = NSApplication::shared()->keyWindow();
    auto* parent = key && key != window ? dynamic_cast<GtkHost*>(key->backend().get()) : nullptr;
    if (parent) {
        gtk_window_set_transient_for(host->window(), parent->window());
        // Centred over its parent, where the parent's position is known
        // (X11); elsewhere the window manager places it.
        if (auto parentFrame = x11WindowFrame(parent->window())) {
            int width = 0, height = 0;
            gtk_window_get_default_size(host->window(), &width, &height);
            window->setFrame({parentFrame->midX() - width / 2.0, parentFrame->midY() - height / 2.0, double(width),
                              double(height)},
                             false);
        }
    }
    focusDefaultButtonIfOpenedByKey(*host, parent);
    gtk_window_set_modal(host->window(), TRUE);
    window->makeKeyAndOrderFront();

    // A nested main loop: each iteration dispatches what is ready (the
    // button's click among it) and then looks at the alert again.
    while (!alert.response() && !window->isClosed()) g_main_context_iteration(nullptr, TRUE);
    return alert.response().value_or(NSModalResponseAbort);
}

void GtkAlertPresenter::presentSheet(NSAlert& alert, const std::shared_ptr<NSWindow>& parent) {
    // The window shows the sheet next (beginSheet), which makes the GTK
    // window transient for the parent's and modal. It hangs from the top
    // edge of the parent's content, centred, where the parent's position is
    // known (X11).
    auto host = makeHost(alert);
    auto* parentHost = parent ? dynamic_cast<GtkHost*>(parent->backend().get()) : nullptr;
    focusDefaultButtonIfOpenedByKey(*host, parentHost);
    if (!parentHost) return;
    auto parentFrame = x11WindowFrame(parentHost->window());
    if (!parentFrame) return;
    int width = 0, height = 0;
    gtk_window_get_default_size(host->window(), &width, &height);
    alert.window()->setFrame({parentFrame->midX() - width / 2.0, parentFrame->maxY() - height, double(width), double(height)},
                             false);
}

}  // namespace nvk::ui

#pragma once
// Alerts in real windows: the alert (message in bold, informative text,
// buttons from the trailing edge, the first being the default) is drawn by
// the view layer in a GtkHost window of its own. A modal alert is a modal
// window of the alert's own size, transient for the key window when there
// is one and centred over it, and runModal
// runs a nested GLib main loop until a button ends it; a sheet is a modal
// window transient for its parent's (NSWindow::beginSheet). A button's key
// equivalent is its keyboard shortcut (Return, Escape, Control+letter).
// Buttons end the alert on the next main-loop turn, outside the click's
// own handlers, since the alert's window goes when it ends. Main thread
// only; initializeGtk() first.

#include <memory>
#include <optional>
#include <string>

#include "nvk/NSAlert.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/GtkHost.h"

namespace nvk::ui {

class GtkAlertPresenter final : public NSAlertPresenter, public std::enable_shared_from_this<GtkAlertPresenter> {
public:
    struct Options {
        // Empty: the fontconfig "Sans" alias.
        std::string fontFamily;
        std::optional<ColorScheme> colorScheme;
        double width = 420;
    };

    static std::shared_ptr<GtkAlertPresenter> make(Options options);

    NSModalResponse runModal(NSAlert& alert) override;
    void presentSheet(NSAlert& alert, const std::shared_ptr<NSWindow>& parent) override;

    // The host of the alert showing last, while its window is open; else
    // null. Tests find the buttons in its graph ("alert.button.<n>", n from
    // 0 in the order the buttons were added).
    std::shared_ptr<GtkHost> host() const;

private:
    explicit GtkAlertPresenter(Options options) : options_(std::move(options)) {}
    std::shared_ptr<GtkHost> makeHost(NSAlert& alert);

    Options options_;
    std::weak_ptr<GtkHost> host_;
};

// The alert's content as the view layer draws it; buttons run click.
View alertView(const NSAlert& alert, double width);

}  // namespace nvk::ui

#pragma once
// Menus of the GTK host: the view layer's menu model shown as a
// GtkPopoverMenu over a GMenu. Each button is an action of a group
// inserted on the popover ("nvkmenu.item<N>"); activating it runs the
// item's closure once. Disabled items are disabled actions; checked items
// are stateful Boolean actions, which GTK draws with a check. Dividers
// split the items into sections. Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "nvk/ui/Menu.h"

typedef struct _GtkWidget GtkWidget;

namespace nvk::ui {

class GtkMenuPresenter final : public MenuPresenter {
public:
    GtkMenuPresenter() = default;
    ~GtkMenuPresenter() override;
    GtkMenuPresenter(const GtkMenuPresenter&) = delete;
    GtkMenuPresenter& operator=(const GtkMenuPresenter&) = delete;

    // The widget menus point into (the host's drawing area); null closes
    // and releases the open menu (before the widget goes).
    void attach(GtkWidget* parent);
    void present(std::vector<MenuItem> items, Rect anchor) override;
    // onClose runs on the popover's "closed" signal.
    void presentTrackingClose(std::vector<MenuItem> items, Rect anchor, std::function<void()> onClose) override;
    // The popover of the last menu presented while it shows; else null.
    GtkWidget* openPopover() const;
    void close();
    void closeMenu() override { close(); }

private:
    void discard();
    GtkWidget* parent_ = nullptr;
    GtkWidget* popover_ = nullptr;
};

}  // namespace nvk::ui

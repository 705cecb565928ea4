#pragma once
// Menus of the GTK host: the view layer's menu model shown as a
// GtkPopoverMenu over a GMenu. Each button is an action of a group
// inserted on the popover ("nvkmenu.item<N>"); activating it runs the
// item's closure once. Disabled items are disabled actions; checked items
// are stateful Boolean actions, which GTK draws with a check. GTK's rows
// show an icon only without a title, so every button of a menu that holds
// an image takes a row of our own in its place (the model's "custom"
// attribute): a flat button with a check column, an image column (the
// image drawn by the view layer at the window's scale in the scheme GTK
// draws the popover in, or empty), and the title, which alone names it to
// a reader (a menu item on the bus, a checked one a check menu item); it
// closes the menu and activates the item's action as GTK's rows do. A
// submenu's entry in such a menu is a row of ours too, in a slot before
// GTK's entry, which it hides and opens the submenu's page through.
// Dividers split the items into sections. The popover's "closed" signal (emitted
// when it unmaps, whatever hid it) reports the close; the closed popover
// is unparented as soon as the event that closed it is handled (GTK would
// keep the pointer's focus in it). Replacing the items
// of the open menu swaps its model and action group in place, so a row
// that left it has no action left to run. Main thread only.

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
    using MenuPresenter::present;
    void present(std::vector<MenuItem> items, Rect anchor, std::function<void()> didClose) override;
    // The popover of the last menu presented while it shows; else null.
    GtkWidget* openPopover() const;
    void close() override;
    // Gives the open popover a new model and action group; it stays where
    // it is, open.
    void replaceItems(std::vector<MenuItem> items) override;

private:
    void discard();
    // Unparents a closed popover once the event that closed it is handled.
    void unparentAfterClose();
    GtkWidget* parent_ = nullptr;
    GtkWidget* popover_ = nullptr;
    unsigned unparentSource_ = 0;
    // Fits the popover to its rows once GTK has added its separators.
    unsigned refitSource_ = 0;
};

}  // namespace nvk::ui

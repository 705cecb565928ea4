#pragma once
// Shows the NSMenus of a represented AppKit tree through the view layer's
// menu presenter (the host's popover menus), at the representable's place
// in the window.

#include "nvk/NSMenu.h"
#include "nvk/ui/Menu.h"
#include "nvk/ui/Node.h"

#include <memory>
#include <string>
#include <vector>

namespace nvk::ui {

// The view layer's items for a menu: hidden items left out, separators as
// dividers, submenus nested, state on as a check; choosing an item reports
// it to the menu, which closes and sends the item's action when the item
// is still one of its own.
std::vector<MenuItem> menuItemsOf(const std::shared_ptr<NSMenu>& menu);

class RepresentedMenuPresenter final : public NSMenuPresenter {
public:
    explicit RepresentedMenuPresenter(std::weak_ptr<Node> node) : node_(std::move(node)) {}
    bool present(const std::shared_ptr<NSMenu>& menu, Point location) override;
    void cancel(const std::shared_ptr<NSMenu>& menu) override;
    // Hands the host's open menu the new items when what it shows changed
    // (the anchored menu sets its items on every view update).
    void menuDidChangeItems(const std::shared_ptr<NSMenu>& menu) override;

    // What a shown row was made from: the item itself and what it showed.
    struct ShownItem {
        std::weak_ptr<NSMenuItem> item;
        std::string title;
        bool enabled = false;
        bool hidden = false;
        bool separator = false;
        NSControlStateValue state = NSControlStateValue::off;
        std::vector<ShownItem> submenu;
        bool operator==(const ShownItem& other) const;
    };

private:
    std::shared_ptr<MenuPresenter> hostPresenter() const;
    std::weak_ptr<Node> node_;
    std::weak_ptr<NSMenu> shown_;
    std::vector<ShownItem> shownItems_;
};

}  // namespace nvk::ui

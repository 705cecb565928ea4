/*
 * Shows an NSMenu as the view layer's rows, through the menu presenter found in the node's
 * environment. present remembers the menu and a snapshot of its items; menuDidChangeItems compares
 * a new snapshot with it and replaces the open rows only when they differ. Choices and the closing
 * go back to the root menu through weak references, so open rows do not keep it alive.
 */
#include "RepresentedMenuPresenter.h"

namespace nvk::ui {

std::vector<MenuItem> menuItemsOf(const std::shared_ptr<NSMenu>& menu) {
    std::vector<MenuItem> out;
    // The root menu receives every choice, so its delegate hears the close.
    std::weak_ptr<NSMenu> root = menu;
    // The lambda receives itself as an argument so that it can recurse into submenus.
    auto convert = [&root](const NSMenu& m, auto& self) -> std::vector<MenuItem> {
        std::vector<MenuItem> items;
        for (const auto& item : m.itemArray()) {
            if (item->isHidden()) continue;
            if (item->isSeparatorItem()) {
                items.push_back(MenuDivider());
                continue;
            }
            if (const auto& sub = item->submenu()) {
                items.push_back(Submenu(item->title(), self(*sub, self)).disabled(!item->isEnabled()));
                continue;
            }
            std::weak_ptr<NSMenuItem> weakItem = item;
            // Without its menu the row is stale: nothing to send.
            items.push_back(MenuButton(item->title(),
                                       [root, weakItem] {
                                           // The item is weak as well: one freed while the menu
                                           // was open arrives as null.
                                           if (auto r = root.lock()) r->presenterDidChoose(weakItem.lock());
                                       })
                                .checked(item->state() == NSControlStateValue::on)
                                .disabled(!item->isEnabled()));
        }
        return items;
    };
    if (menu) out = convert(*menu, convert);
    return out;
}

namespace {

// Hidden items are recorded too, unlike in menuItemsOf, so hiding or showing one counts as a
// change.
std::vector<RepresentedMenuPresenter::ShownItem> shownItemsOf(const NSMenu& menu) {
    std::vector<RepresentedMenuPresenter::ShownItem> out;
    out.reserve(menu.numberOfItems());
    for (const auto& item : menu.itemArray()) {
        RepresentedMenuPresenter::ShownItem shown{item,
                                                  item->title(),
                                                  item->isEnabled(),
                                                  item->isHidden(),
                                                  item->isSeparatorItem(),
                                                  item->state(),
                                                  {}};
        // Nested snapshots make a change deep in a submenu show up when the top lists are
        // compared.
        if (const auto& sub = item->submenu()) shown.submenu = shownItemsOf(*sub);
        out.push_back(std::move(shown));
    }
    return out;
}

}  // namespace

bool RepresentedMenuPresenter::ShownItem::operator==(const ShownItem& other) const {
    // By owner, not address: a new item at a freed one's address is another
    // item, whose row must run its own action.
    const bool sameItem = !item.owner_before(other.item) && !other.item.owner_before(item);
    return sameItem && title == other.title && enabled == other.enabled && hidden == other.hidden &&
           separator == other.separator && state == other.state && submenu == other.submenu;
}

// Looked up at each use, so an unmounted node gives null and a changed environment gives its
// present value.
std::shared_ptr<MenuPresenter> RepresentedMenuPresenter::hostPresenter() const {
    auto node = node_.lock();
    return node && node->isMounted ? node->env.get<MenuPresenterKey>() : nullptr;
}

// Returns false, with the remembered menu untouched, when there is nowhere to show. The location
// is flipped: in a frame from y 20 to 120, a y of 30 becomes 120 - 30 = 90.
bool RepresentedMenuPresenter::present(const std::shared_ptr<NSMenu>& menu, Point location) {
    auto node = node_.lock();
    auto presenter = hostPresenter();
    if (!node || !presenter || !menu) return false;
    // The root view is unflipped and fills the node's frame.
    const Point inWindow{node->frame.minX() + location.x, node->frame.maxY() - location.y};
    // Set before presenting, so a cancel or item change that arrives during the call already
    // matches this menu.
    shown_ = menu;
    shownItems_ = shownItemsOf(*menu);
    std::weak_ptr<NSMenu> weak = menu;
    presenter->present(menuItemsOf(menu), Rect{inWindow, {0, 0}}, [weak] {
        if (auto m = weak.lock()) m->presenterDidClose();
    });
    return true;
}

void RepresentedMenuPresenter::cancel(const std::shared_ptr<NSMenu>& menu) {
    if (shown_.lock() != menu) return;
    if (auto presenter = hostPresenter()) {
        presenter->close();
    } else if (menu) {
        // With no host presenter to report the closing, the menu is told directly.
        menu->presenterDidClose();
    }
}

void RepresentedMenuPresenter::menuDidChangeItems(const std::shared_ptr<NSMenu>& menu) {
    if (!menu || !menu->isOpen() || shown_.lock() != menu) return;
    auto presenter = hostPresenter();
    if (!presenter) return;
    auto items = shownItemsOf(*menu);
    if (items == shownItems_) return;
    // Stored first, so a nested call without further changes ends at the comparison.
    shownItems_ = std::move(items);
    presenter->replaceItems(menuItemsOf(menu));
}

}  // namespace nvk::ui

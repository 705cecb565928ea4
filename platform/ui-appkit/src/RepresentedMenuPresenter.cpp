#include "RepresentedMenuPresenter.h"

namespace nvk::ui {

std::vector<MenuItem> menuItemsOf(const std::shared_ptr<NSMenu>& menu) {
    std::vector<MenuItem> out;
    // The root menu receives every choice, so its delegate hears the close.
    std::weak_ptr<NSMenu> root = menu;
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
            items.push_back(MenuButton(item->title(),
                                       [root, weakItem] {
                                           auto chosen = weakItem.lock();
                                           if (auto r = root.lock()) {
                                               r->presenterDidChoose(chosen);
                                           } else if (chosen && chosen->isEnabled()) {
                                               chosen->performAction();
                                           }
                                       })
                                .checked(item->state() == NSControlStateValue::on)
                                .disabled(!item->isEnabled()));
        }
        return items;
    };
    if (menu) out = convert(*menu, convert);
    return out;
}

std::shared_ptr<MenuPresenter> RepresentedMenuPresenter::hostPresenter() const {
    auto node = node_.lock();
    return node && node->isMounted ? node->env.get<MenuPresenterKey>() : nullptr;
}

bool RepresentedMenuPresenter::present(const std::shared_ptr<NSMenu>& menu, Point location) {
    auto node = node_.lock();
    auto presenter = hostPresenter();
    if (!node || !presenter || !menu) return false;
    // The root view is unflipped and fills the node's frame.
    const Point inWindow{node->frame.minX() + location.x, node->frame.maxY() - location.y};
    shown_ = menu;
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
        menu->presenterDidClose();
    }
}

}  // namespace nvk::ui

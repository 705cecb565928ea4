/*
 * Menus are ordered lists of items, and an item points back weakly to the menu that holds it and
 * may carry a submenu. Edits go through the menu so that the back pointers stay right, and an open
 * menu passes them on to its presenter. Opening looks up the view tree for a presenter and hands
 * it the menu; the presenter later reports through presenterDidChoose or presenterDidClose. The
 * open state is cleared before the delegate hears of the close, and a chosen item acts only after
 * that.
 */
#include "nvk/NSMenu.h"

#include "nvk/NSView.h"

#include <algorithm>

namespace nvk {

// MARK: NSMenuItem

NSMenuItem::NSMenuItem(std::string title, Action action, std::string keyEquivalent)
    : title_(std::move(title)), action_(std::move(action)), keyEquivalent_(std::move(keyEquivalent)) {}

std::shared_ptr<NSMenuItem> NSMenuItem::make(std::string title, Action action, std::string keyEquivalent) {
    return std::shared_ptr<NSMenuItem>(new NSMenuItem(std::move(title), std::move(action), std::move(keyEquivalent)));
}

std::shared_ptr<NSMenuItem> NSMenuItem::separatorItem() {
    auto item = make("");
    item->separator_ = true;
    // update() skips separators, so autoenabling does not turn this back on.
    item->enabled_ = false;
    return item;
}

void NSMenuItem::setSubmenu(std::shared_ptr<NSMenu> submenu) { submenu_ = std::move(submenu); }

void NSMenuItem::performAction() {
    // A copy: the action may replace itself or release the item.
    auto keepAlive = shared_from_this();
    auto action = action_;
    if (action) action(*this);
}

// MARK: NSMenu

// Beside the menus it serves, so the view tree's own file stays about views.
std::shared_ptr<NSMenuPresenter> NSView::menuPresenter() const {
    // The nearest view with a presenter wins, so a view can override one set higher up.
    for (const NSView* v = this; v;) {
        if (v->menuPresenter_) return v->menuPresenter_;
        auto parent = v->superview();
        v = parent.get();
    }
    return nullptr;
}

std::shared_ptr<NSMenu> NSMenu::make(std::string title) {
    return std::shared_ptr<NSMenu>(new NSMenu(std::move(title)));
}

NSMenu::~NSMenu() = default;

void NSMenu::adopt(const std::shared_ptr<NSMenuItem>& item) {
    // The old menu's removeItem clears the back pointer, so it must run before the new one is set.
    // An item already in this menu is not removed, because setItemArray adopts the items it keeps
    // as well.
    if (auto previous = item->menu(); previous && previous.get() != this) previous->removeItem(item);
    item->menu_ = weak_from_this();
}

// The array must hold no null pointers, since adopt() dereferences each entry.
void NSMenu::setItemArray(std::vector<std::shared_ptr<NSMenuItem>> items) {
    for (auto& old : items_) {
        if (std::find(items.begin(), items.end(), old) == items.end()) old->menu_.reset();
    }
    for (auto& item : items) adopt(item);
    items_ = std::move(items);
    itemsDidChange();
}

void NSMenu::addItem(const std::shared_ptr<NSMenuItem>& item) { insertItem(item, items_.size()); }

void NSMenu::insertItem(const std::shared_ptr<NSMenuItem>& item, std::size_t index) {
    if (!item) return;
    adopt(item);
    // An index past the end appends: with three items, index 10 becomes 3.
    auto at = items_.begin() + static_cast<std::ptrdiff_t>(std::min(index, items_.size()));
    items_.insert(at, item);
    itemsDidChange();
}

void NSMenu::removeItem(const std::shared_ptr<NSMenuItem>& item) {
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end()) return;
    (*it)->menu_.reset();
    items_.erase(it);
    itemsDidChange();
}

// A closed menu needs no refresh here, as opening it runs update() anyway. For an open one,
// update() goes first so that the presenter sees current enabled flags.
void NSMenu::itemsDidChange() {
    if (!open_) return;
    update();
    if (auto presenter = presenter_.lock()) presenter->menuDidChangeItems(shared_from_this());
}

bool NSMenu::contains(const NSMenuItem& item) const {
    for (const auto& own : items_) {
        if (own.get() == &item) return true;
        if (own->submenu_ && own->submenu_->contains(item)) return true;
    }
    return false;
}

std::shared_ptr<NSMenuItem> NSMenu::itemAtIndex(std::size_t index) const {
    return index < items_.size() ? items_[index] : nullptr;
}

std::shared_ptr<NSMenuItem> NSMenu::itemWithTitle(std::string_view title) const {
    for (const auto& item : items_)
        if (item->title() == title) return item;
    return nullptr;
}

void NSMenu::update() {
    for (const auto& item : items_) {
        if (item->submenu_) item->submenu_->update();
        // With autoenabling on, a value set by hand is overwritten: an item with an action or a
        // submenu is enabled, one with neither is disabled.
        if (autoenables_ && !item->separator_) item->enabled_ = item->action_ != nullptr || item->submenu_ != nullptr;
    }
}

bool NSMenu::popUpMenuPositioningItem(const std::shared_ptr<NSMenuItem>&, Point location,
                                      const std::shared_ptr<NSView>& view) {
    if (open_) cancelTracking();
    update();
    auto self = shared_from_this();
    if (auto d = delegate()) d->menuWillOpen(*this);
    std::shared_ptr<NSMenuPresenter> presenter;
    Point inRoot = location;
    if (view) {
        const NSView* root = view.get();
        while (auto parent = root->superview()) root = parent.get();
        presenter = view->menuPresenter();
        inRoot = view->convertPointToView(location, root);
    }
    // Set before present(), so that a close or an item change reported from inside that call is
    // not ignored.
    open_ = true;
    presenter_ = presenter;
    if (!presenter || !presenter->present(self, inRoot)) {
        // Pairs the delegate's menuWillOpen with a menuDidClose. If the presenter has already
        // reported the close, this returns early and the delegate is not told twice.
        presenterDidClose();
        return false;
    }
    return true;
}

void NSMenu::cancelTracking() {
    if (!open_) return;
    // The presenter reports the close, now or when its menu has gone.
    if (auto presenter = presenter_.lock()) {
        presenter->cancel(shared_from_this());
        return;
    }
    // With the presenter gone nobody else would report the close.
    presenterDidClose();
}

void NSMenu::presenterDidClose() {
    if (!open_) return;
    open_ = false;
    presenter_.reset();
    // Keeps the menu alive in case the delegate drops the last other reference to it.
    auto self = shared_from_this();
    if (auto d = delegate()) d->menuDidClose(*this);
}

void NSMenu::presenterDidChoose(const std::shared_ptr<NSMenuItem>& item) {
    auto self = shared_from_this();
    // Decided as it is chosen: the delegate hears the close first and may
    // change the items then.
    const bool sends = item && contains(*item) && item->isEnabled() && !item->isSeparatorItem();
    presenterDidClose();
    if (sends) item->performAction();
}

}  // namespace nvk

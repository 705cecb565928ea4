#pragma once
// Menus: items with a title, an action, a key equivalent, an enabled flag
// and a state, collected in an NSMenu that pops up at a point in a view.
// Main thread only.
//
// Target and action are one value here: the item's action is a function
// that receives the item as its sender. Choosing an item closes the menu
// (the delegate hears menuDidClose) and then sends the action once.
//
// Pop-up menus are not modal: popUpMenuPositioningItem returns as soon as
// the menu shows, and the delegate's menuDidClose reports the close
// later, whatever closed it (an item chosen, a click outside, Escape,
// cancelTracking). The menu is shown by the menu presenter of the view
// tree the anchor view belongs to (NSView::setMenuPresenter on its root,
// installed by the tree's host). Items added, removed or replaced while
// the menu is open show in it at once, and only an item still in the menu
// can be chosen.
//
// With autoenablesItems (the default) an item's enabled state is decided
// each time the menu opens: enabled when it has an action or a submenu,
// whatever setEnabled said. A menu that keeps the states it was given
// switches autoenabling off.

#include "nvk/NSEvent.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nvk {

class NSMenu;
class NSView;

enum class NSControlStateValue { off = 0, on = 1, mixed = -1 };

class NSMenuItem : public std::enable_shared_from_this<NSMenuItem> {
public:
    using Action = std::function<void(NSMenuItem& sender)>;

    static std::shared_ptr<NSMenuItem> make(std::string title, Action action = nullptr, std::string keyEquivalent = "");
    static std::shared_ptr<NSMenuItem> separatorItem();
    virtual ~NSMenuItem() = default;
    NSMenuItem(const NSMenuItem&) = delete;
    NSMenuItem& operator=(const NSMenuItem&) = delete;

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const Action& action() const { return action_; }
    void setAction(Action action) { action_ = std::move(action); }
    const std::string& keyEquivalent() const { return keyEquivalent_; }
    void setKeyEquivalent(std::string key) { keyEquivalent_ = std::move(key); }
    NSEventModifierFlags keyEquivalentModifierMask() const { return keyMask_; }
    void setKeyEquivalentModifierMask(NSEventModifierFlags mask) { keyMask_ = mask; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden) { hidden_ = hidden; }
    NSControlStateValue state() const { return state_; }
    void setState(NSControlStateValue state) { state_ = state; }
    long tag() const { return tag_; }
    void setTag(long tag) { tag_ = tag; }
    bool isSeparatorItem() const { return separator_; }
    const std::shared_ptr<NSMenu>& submenu() const { return submenu_; }
    void setSubmenu(std::shared_ptr<NSMenu> submenu);
    // The menu holding the item; null when it is in none.
    std::shared_ptr<NSMenu> menu() const { return menu_.lock(); }

    // Sends the action with this item as the sender, as choosing it does.
    // Nothing happens without an action.
    void performAction();

protected:
    NSMenuItem(std::string title, Action action, std::string keyEquivalent);

private:
    friend class NSMenu;
    std::string title_;
    Action action_;
    std::string keyEquivalent_;
    NSEventModifierFlags keyMask_{NSEventModifierFlags::command};
    bool enabled_ = true;
    bool hidden_ = false;
    bool separator_ = false;
    NSControlStateValue state_ = NSControlStateValue::off;
    long tag_ = 0;
    std::shared_ptr<NSMenu> submenu_;
    std::weak_ptr<NSMenu> menu_;
};

class NSMenuDelegate {
public:
    virtual ~NSMenuDelegate() = default;
    virtual void menuWillOpen(NSMenu& /*menu*/) {}
    virtual void menuDidClose(NSMenu& /*menu*/) {}
};

// What the host of a view tree implements to show that tree's menus.
class NSMenuPresenter {
public:
    virtual ~NSMenuPresenter() = default;
    // Shows the menu with its top-left corner at location, a point of the
    // tree's root view (its unflipped bounds coordinates). Reports the
    // close with menu.presenterDidClose() and a chosen item with
    // menu.presenterDidChoose(item), close first. False when the menu
    // cannot be shown (the tree is not on screen).
    virtual bool present(const std::shared_ptr<NSMenu>& menu, Point location) = 0;
    // Closes the menu when it is the one showing.
    virtual void cancel(const std::shared_ptr<NSMenu>& menu) = 0;
    // The open menu's items changed (added, removed, replaced): shows them
    // where the menu is, without closing or reopening it.
    virtual void menuDidChangeItems(const std::shared_ptr<NSMenu>& /*menu*/) {}
};

class NSMenu : public std::enable_shared_from_this<NSMenu> {
public:
    static std::shared_ptr<NSMenu> make(std::string title = "");
    ~NSMenu();
    NSMenu(const NSMenu&) = delete;
    NSMenu& operator=(const NSMenu&) = delete;

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }

    const std::vector<std::shared_ptr<NSMenuItem>>& itemArray() const { return items_; }
    // Replaces every item; an item already in another menu leaves it.
    void setItemArray(std::vector<std::shared_ptr<NSMenuItem>> items);
    void addItem(const std::shared_ptr<NSMenuItem>& item);
    void insertItem(const std::shared_ptr<NSMenuItem>& item, std::size_t index);
    void removeItem(const std::shared_ptr<NSMenuItem>& item);
    void removeAllItems() { setItemArray({}); }
    std::size_t numberOfItems() const { return items_.size(); }
    // Null when out of range.
    std::shared_ptr<NSMenuItem> itemAtIndex(std::size_t index) const;
    std::shared_ptr<NSMenuItem> itemWithTitle(std::string_view title) const;

    bool autoenablesItems() const { return autoenables_; }
    void setAutoenablesItems(bool autoenables) { autoenables_ = autoenables; }
    // Applies autoenabling to the items (and submenus) when it is on.
    void update();

    std::shared_ptr<NSMenuDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<NSMenuDelegate>& delegate) { delegate_ = delegate; }

    // Opens the menu at location in view's coordinates (the window's when
    // view is null and no view can be found: then nothing opens). The
    // positioning item is accepted for the platform's signature; the menu's
    // top-left corner is always at the location. Returns at once; false
    // when the menu could not be shown, in which case the delegate hears
    // menuWillOpen and menuDidClose at once, as for a menu dismissed
    // straight away.
    bool popUpMenuPositioningItem(const std::shared_ptr<NSMenuItem>& item, Point location,
                                  const std::shared_ptr<NSView>& view);
    // Closes the open menu; nothing when it is closed.
    void cancelTracking();
    bool isOpen() const { return open_; }

    // Whether item is one of this menu's, or of its submenus'.
    bool contains(const NSMenuItem& item) const;

    // Reports from the presenter. A chosen item that has left the menu
    // since it showed (a stale row of the presenter) closes the menu and
    // sends nothing.
    void presenterDidClose();
    void presenterDidChoose(const std::shared_ptr<NSMenuItem>& item);

private:
    explicit NSMenu(std::string title) : title_(std::move(title)) {}
    void adopt(const std::shared_ptr<NSMenuItem>& item);
    // An open menu shows its new items at once.
    void itemsDidChange();

    std::string title_;
    std::vector<std::shared_ptr<NSMenuItem>> items_;
    bool autoenables_ = true;
    std::weak_ptr<NSMenuDelegate> delegate_;
    bool open_ = false;
    std::weak_ptr<NSMenuPresenter> presenter_;
};

}  // namespace nvk

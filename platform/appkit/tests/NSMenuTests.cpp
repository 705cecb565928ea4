/*
 * Drives menus through a fake presenter, so that no real popup is needed. A fixture puts the
 * presenter on the root view, and a test pops the menu up from a child view, then plays the user's
 * part by choosing or cancelling through the presenter. The presenter passes that back to the
 * menu, which tells its delegate and runs the item's action. Delegate and actions write to one
 * shared log, so most checks compare the order of callbacks as well as their presence.
 */
#include "nvk/NSMenu.h"
#include "nvk/NSView.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace nvk;

namespace ns_menu_tests {

// Records what the menu asks of its host; closes when told to.
class RecordingPresenter final : public NSMenuPresenter {
public:
    // When false, present refuses before it records anything, which stands for a host that cannot
    // show the menu.
    bool accepts = true;
    std::vector<Point> locations;
    // Shared ownership keeps the shown menu alive; null means nothing is on screen. Each way of
    // closing clears this before calling the menu back.
    std::shared_ptr<NSMenu> open;
    int cancels = 0;
    // Counts changes of the shown menu only, so edits made before it opens leave this at zero.
    int itemChanges = 0;
    bool present(const std::shared_ptr<NSMenu>& menu, Point location) override {
        if (!accepts) return false;
        locations.push_back(location);
        open = menu;
        return true;
    }
    void cancel(const std::shared_ptr<NSMenu>& menu) override {
        ++cancels;
        // Clears open before the callback, so that code run from presenterDidClose already sees no
        // open menu. A cancel for some other menu is still counted but closes nothing.
        if (open == menu) std::exchange(open, nullptr)->presenterDidClose();
    }
    void menuDidChangeItems(const std::shared_ptr<NSMenu>& menu) override {
        if (open == menu) ++itemChanges;
    }
    // Needs an open menu, because the pointer taken from open is used unchecked. The local copy
    // holds the menu until the choice has been handled, and the title is looked up among the items
    // as they are at that moment.
    void choose(const std::string& title) {
        auto menu = std::exchange(open, nullptr);
        menu->presenterDidChoose(menu->itemWithTitle(title));
    }
    // A row the presenter still shows for item, chosen.
    void chooseRow(const std::shared_ptr<NSMenuItem>& item) { std::exchange(open, nullptr)->presenterDidChoose(item); }
};

class RecordingDelegate final : public NSMenuDelegate {
public:
    // Borrowed from the fixture, which must outlive any callback.
    std::vector<std::string>* log;
    explicit RecordingDelegate(std::vector<std::string>* l) : log(l) {}
    void menuWillOpen(NSMenu&) override { log->push_back("willOpen"); }
    void menuDidClose(NSMenu&) override { log->push_back("didClose"); }
};

struct Fixture {
    // Declared first because the delegate's initializer takes its address and members are
    // destroyed in reverse order. The address and the this captured by the actions also mean that
    // a Fixture must stay where it was built.
    std::vector<std::string> log;
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>(&log);
    std::shared_ptr<NSView> root = NSView::make({0, 0, 300, 200});
    // An origin away from zero makes a missing coordinate conversion show up in the presenter's
    // locations.
    std::shared_ptr<NSView> anchor = NSView::make({40, 30, 100, 50});
    std::shared_ptr<NSMenu> menu = NSMenu::make();
    Fixture() {
        root->addSubview(anchor);
        // Set on the root alone, while tests pop up from anchor: the menu has to find its
        // presenter through the view's ancestors.
        root->setMenuPresenter(presenter);
        menu->setDelegate(delegate);
        // Logs the title of the sender rather than a fixed text, so the entry also shows which
        // item was handed to the action.
        menu->addItem(NSMenuItem::make("Copy", [this](NSMenuItem& sender) { log.push_back("action " + sender.title()); }));
        menu->addItem(NSMenuItem::separatorItem());
        menu->addItem(NSMenuItem::make("Paste", [this](NSMenuItem&) { log.push_back("action Paste"); }));
    }
};

TEST(NSMenuTests, AutoenablingDecidesTheEnabledStateWhenTheMenuOpens) {
    struct Case {
        bool autoenables;
        bool hasAction;
        bool setEnabled;
        bool expected;
    } cases[] = {
        {true, true, false, true},    // autoenabling overrides a disabled item with an action
        {true, false, true, false},   // and disables one without
        {false, true, false, false},  // without it, items keep what they were given
        {false, false, true, true},
    };
    for (const auto& c : cases) {
        Fixture f;
        // Naming Action gives both branches one type; nullptr turns into an empty action, which
        // counts as having none.
        auto item = NSMenuItem::make("Item", c.hasAction ? NSMenuItem::Action([](NSMenuItem&) {}) : nullptr);
        // Set before the menu opens, since opening is the moment when autoenabling may replace
        // this value.
        item->setEnabled(c.setEnabled);
        f.menu->setItemArray({item});
        f.menu->setAutoenablesItems(c.autoenables);
        ASSERT_TRUE(f.menu->popUpMenuPositioningItem(nullptr, {5, 5}, f.anchor));
        EXPECT_EQ(item->isEnabled(), c.expected) << c.autoenables << c.hasAction << c.setEnabled;
    }
}

TEST(NSMenuTests, PopsUpAtTheRootPointAndClosesBeforeTheChosenActionRuns) {
    Fixture f;
    // The point is in the anchor's coordinates: (10, 20) plus the anchor's origin (40, 30) reaches
    // the presenter as (50, 50).
    ASSERT_TRUE(f.menu->popUpMenuPositioningItem(nullptr, {10, 20}, f.anchor));
    EXPECT_TRUE(f.menu->isOpen());
    ASSERT_EQ(f.presenter->locations.size(), 1u);
    EXPECT_EQ(f.presenter->locations[0], (Point{50, 50}));  // the anchor sits at (40, 30) in the root

    // The log must show didClose before the action, so an action finds its menu already closed.
    f.presenter->choose("Paste");
    EXPECT_FALSE(f.menu->isOpen());
    EXPECT_EQ(f.log, (std::vector<std::string>{"willOpen", "didClose", "action Paste"}));

    // Cancelling a closed menu does nothing; an open one closes once.
    f.menu->cancelTracking();
    EXPECT_EQ(f.presenter->cancels, 0);
    // Dropping the first round's entries lets the final comparison cover the cancelled popup
    // alone.
    f.log.clear();
    f.menu->popUpMenuPositioningItem(nullptr, {0, 0}, f.anchor);
    f.menu->cancelTracking();
    // The first cancel has already closed the menu through presenterDidClose, so this one must not
    // reach the presenter and cancels stays at 1.
    f.menu->cancelTracking();
    EXPECT_EQ(f.presenter->cancels, 1);
    EXPECT_EQ(f.log, (std::vector<std::string>{"willOpen", "didClose"}));
}

// The delegate hears willOpen before it is known whether the menu can show, so each failed popup
// must still end with a matching didClose.
TEST(NSMenuTests, AMenuThatCannotShowClosesAtOnce) {
    Fixture f;
    f.presenter->accepts = false;
    EXPECT_FALSE(f.menu->popUpMenuPositioningItem(nullptr, {0, 0}, f.anchor));
    EXPECT_FALSE(f.menu->isOpen());
    // Has no superview and no presenter of its own, so there is nobody to ask; the earlier failure
    // came from a presenter that refused.
    auto detached = NSView::make({0, 0, 10, 10});
    EXPECT_FALSE(f.menu->popUpMenuPositioningItem(nullptr, {0, 0}, detached));
    EXPECT_EQ(f.log, (std::vector<std::string>{"willOpen", "didClose", "willOpen", "didClose"}));
}

TEST(NSMenuTests, ADisabledOrSeparatorChoiceSendsNoAction) {
    Fixture f;
    // Needed for the disabled state to last: with autoenabling on, opening would enable Copy again
    // because it has an action.
    f.menu->setAutoenablesItems(false);
    f.menu->itemAtIndex(0)->setEnabled(false);
    f.menu->popUpMenuPositioningItem(nullptr, {0, 0}, f.anchor);
    f.presenter->choose("Copy");
    EXPECT_EQ(f.log, (std::vector<std::string>{"willOpen", "didClose"}));
}

TEST(NSMenuTests, AnItemBelongsToOneMenu) {
    Fixture f;
    auto other = NSMenu::make();
    auto copy = f.menu->itemAtIndex(0);
    // Taking the item into another menu removes it from the first, whose count drops from 3 to the
    // separator and Paste.
    other->setItemArray({copy});
    EXPECT_EQ(copy->menu(), other);
    EXPECT_EQ(f.menu->numberOfItems(), 2u);
    EXPECT_EQ(f.menu->itemWithTitle("Copy"), nullptr);
    other->removeAllItems();
    EXPECT_EQ(copy->menu(), nullptr);
}

// The open menu's presenter hears every change of its items; a row of an
// item that left the menu (removed, moved to another menu, replaced) only
// closes the menu, while an item of a submenu is still the menu's own.
TEST(NSMenuTests, AnOpenMenuReportsItsItemsAndOnlyItsOwnItemsCanBeChosen) {
    struct Case {
        const char* name;
        // Runs while the menu is open and receives the original Paste item, so a case can move or
        // drop exactly that object.
        std::function<void(NSMenu&, const std::shared_ptr<NSMenuItem>&)> change;
        std::vector<std::string> expected;
    } cases[] = {
        {"removed", [](NSMenu& m, const auto& paste) { m.removeItem(paste); }, {"willOpen", "didClose"}},
        {"moved", [](NSMenu&, const auto& paste) { NSMenu::make()->addItem(paste); }, {"willOpen", "didClose"}},
        {"replaced", [](NSMenu& m, const auto&) { m.setItemArray({NSMenuItem::make("Paste")}); }, {"willOpen", "didClose"}},
        {"kept", [](NSMenu& m, const auto&) { m.addItem(NSMenuItem::make("Cut")); }, {"willOpen", "didClose", "action Paste"}},
        {"in a submenu", [](NSMenu& m, const auto& paste) {
             auto sub = NSMenu::make();
             auto holder = NSMenuItem::make("More");
             // The submenu is tied to the open menu through holder before Paste moves into it.
             // Paste then leaves the top level but is still reached from the open menu, so
             // choosing it runs its action.
             holder->setSubmenu(sub);
             m.addItem(holder);
             sub->addItem(paste);
         },
         {"willOpen", "didClose", "action Paste"}},
    };
    for (const auto& c : cases) {
        Fixture f;
        // Fetched before the change, because afterwards the title may find nothing or, in the
        // replaced case, a different item called Paste.
        auto paste = f.menu->itemWithTitle("Paste");
        f.menu->addItem(NSMenuItem::make("Closed"));  // a closed menu reports nothing
        EXPECT_EQ(f.presenter->itemChanges, 0);
        ASSERT_TRUE(f.menu->popUpMenuPositioningItem(nullptr, {0, 0}, f.anchor));
        c.change(*f.menu, paste);
        // A lower bound, since one case can make several changes: the submenu case adds holder and
        // also takes Paste away.
        EXPECT_GE(f.presenter->itemChanges, 1) << c.name;
        // Passes the old item itself. In the replaced case the new item has the same title, so the
        // empty action log proves that identity decides and not the title.
        f.presenter->chooseRow(paste);
        EXPECT_FALSE(f.menu->isOpen()) << c.name;
        EXPECT_EQ(f.log, c.expected) << c.name;
    }
}

}  // namespace ns_menu_tests

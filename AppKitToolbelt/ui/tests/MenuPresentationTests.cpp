#include "nvk/ClosureMenuItem.h"
#include "nvk/MainExecutor.h"
#include "nvk/MenuPresentation.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Menu.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/ViewInvalidator.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace nvk;

namespace menu_presentation_tests {

// The test's handle on the page's state, shared with the view.
struct Page {
    std::shared_ptr<bool> presented = std::make_shared<bool>(false);
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::vector<std::shared_ptr<NSMenuItem>>> items =
        std::make_shared<std::vector<std::shared_ptr<NSMenuItem>>>();
    std::shared_ptr<std::optional<ui::ViewInvalidator>> invalidate = std::make_shared<std::optional<ui::ViewInvalidator>>();

    std::shared_ptr<ClosureMenuItem> item(const std::string& title, bool enabled = true) {
        auto out = log;
        return ClosureMenuItem::make(title, "", {}, enabled, [out, title] { out->push_back(title); });
    }
    void set(bool value) {
        *presented = value;
        (**invalidate)();
    }
};

struct PageView {
    Page page;
    ui::View body(ui::ViewContext& ctx) const {
        *page.invalidate = ctx.invalidator();
        auto presented = page.presented;
        auto invalidator = page.invalidate;
        ui::Binding<bool> binding([presented] { return *presented; },
                                  [presented, invalidator](bool v) {
                                      *presented = v;
                                      (**invalidator)();
                                  });
        auto log = page.log;
        return ui::Button("Content", [log] { log->push_back("content tapped"); }) |
               ui::frame({.width = 200, .height = 100}) | ui::accessibilityIdentifier("content") |
               menu(binding, {30, 20}, *page.items);
    }
};

struct Fixture {
    Page page;
    ui::HeadlessHost host;
    explicit Fixture(Page p)
        : page(p), host(PageView{p}, ui::HeadlessHost::Options{.size = {300, 200}}) {}
    void settle() {
        for (int i = 0; i < 4; ++i) {
            MainExecutor::shared().runUntilIdle();
            host.update();
        }
    }
};

Page pageWith(std::initializer_list<std::pair<const char*, bool>> items) {
    Page page;
    for (auto [title, enabled] : items) page.items->push_back(page.item(title, enabled));
    return page;
}

TEST(MenuPresentationTests, ChoosingAnItemRunsItsClosureOnceAndResetsTheBinding) {
    Fixture f(pageWith({{"Copy", true}, {"Delete", false}}));
    f.settle();
    EXPECT_FALSE(f.host.menus().isOpen());

    f.page.set(true);
    f.host.update();
    // The menu opens on a later turn, never inside the update.
    EXPECT_FALSE(f.host.menus().isOpen());
    f.settle();
    ASSERT_TRUE(f.host.menus().isOpen());
    // The disabled item stays disabled: the menu does not auto-enable.
    EXPECT_EQ(f.host.menus().outline(), (std::vector<std::string>{"Copy", "(Delete)"}));
    // Opened at (30, 20) from the bottom-left of the 200 x 100 content,
    // centred in the 300 x 200 window: its top-left is at (50, 50).
    EXPECT_EQ(f.host.menus().current()->anchor.origin, (Point{50 + 30, 50 + 100 - 20}));

    EXPECT_FALSE(f.host.menus().choose("Delete"));
    ASSERT_TRUE(f.host.menus().choose("Copy"));
    f.settle();
    EXPECT_EQ(*f.page.log, std::vector<std::string>{"Copy"});
    EXPECT_FALSE(*f.page.presented);
    EXPECT_EQ(f.host.menus().presentationCount(), 1);
}

TEST(MenuPresentationTests, TheBindingOpensOnceAndCancelsAnOpenMenu) {
    Fixture f(pageWith({{"Copy", true}}));
    f.settle();
    f.page.set(true);
    f.settle();
    f.page.set(true);  // no change: no second opening
    f.settle();
    EXPECT_EQ(f.host.menus().presentationCount(), 1);

    // New items replace the open menu's without reopening it.
    f.page.items->push_back(f.page.item("Paste"));
    (**f.page.invalidate)();
    f.settle();
    EXPECT_EQ(f.host.menus().presentationCount(), 1);
    ASSERT_TRUE(f.host.menus().isOpen());
    EXPECT_EQ(f.host.menus().outline(), (std::vector<std::string>{"Copy", "Paste"}));

    f.page.set(false);
    f.settle();
    EXPECT_FALSE(f.host.menus().isOpen());
    EXPECT_TRUE(f.page.log->empty());

    // Dismissed from outside (a click elsewhere, Escape): the binding follows.
    f.page.set(true);
    f.settle();
    ASSERT_TRUE(f.host.menus().isOpen());
    EXPECT_EQ(f.host.menus().outline(), (std::vector<std::string>{"Copy", "Paste"}));
    f.host.menus().dismiss();
    f.settle();
    EXPECT_FALSE(*f.page.presented);
    EXPECT_EQ(f.host.menus().presentationCount(), 2);
}

// The open menu follows its items: an added one shows and runs, a removed
// one leaves the menu, and a row still showing it (chosen before the menu
// caught up) runs nothing.
TEST(MenuPresentationTests, AnOpenMenuTakesAddedItemsAndARemovedItemCannotRun) {
    Fixture f(pageWith({{"Copy", true}, {"Delete", true}}));
    f.settle();
    f.page.set(true);
    f.settle();
    ASSERT_TRUE(f.host.menus().isOpen());
    // The row of "Delete" as the menu first showed it.
    std::function<void()> staleDelete;
    for (const auto& row : f.host.menus().current()->items)
        if (row.title == "Delete") staleDelete = row.action;
    ASSERT_TRUE(staleDelete);

    *f.page.items = {f.page.items->at(0), f.page.item("Rename")};
    (**f.page.invalidate)();
    f.settle();
    ASSERT_TRUE(f.host.menus().isOpen());
    EXPECT_EQ(f.host.menus().presentationCount(), 1);
    EXPECT_EQ(f.host.menus().outline(), (std::vector<std::string>{"Copy", "Rename"}));
    EXPECT_FALSE(f.host.menus().choose("Delete"));

    // Chosen as a host chooses: the menu closes, then the row's action runs.
    f.host.menus().dismiss();
    staleDelete();
    f.settle();
    EXPECT_TRUE(f.page.log->empty());
    EXPECT_FALSE(*f.page.presented);

    f.page.set(true);
    f.settle();
    ASSERT_TRUE(f.host.menus().choose("Rename"));
    f.settle();
    EXPECT_EQ(*f.page.log, std::vector<std::string>{"Rename"});
}

TEST(MenuPresentationTests, TheAnchorLetsClicksThroughToTheContent) {
    Fixture f(pageWith({{"Copy", true}}));
    f.settle();
    ASSERT_TRUE(f.host.click("content"));
    f.settle();
    EXPECT_EQ(*f.page.log, std::vector<std::string>{"content tapped"});
}

}  // namespace menu_presentation_tests

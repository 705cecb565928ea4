/*
 * Ends a presented menu in each of several ways and compares the callbacks that ran with an
 * expected list. One log takes both the close report and the item's action, so it shows their
 * order as well as their number.
 */
#include "nvk/ui/Menu.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace nvk::ui::menu_presenter_tests {

// Every way a presented menu ends reports its close once, an item's close
// before the item's action.
TEST(MenuPresenterTests, EachPresentedMenuReportsItsCloseOnce) {
    struct Case {
        const char* name;
        std::function<void(HeadlessMenuPresenter&)> end;
        std::vector<std::string> expected;
    } cases[] = {
        {"an item chosen", [](HeadlessMenuPresenter& p) { p.choose("Open"); }, {"closed first", "open"}},
        {"dismissed", [](HeadlessMenuPresenter& p) { p.dismiss(); }, {"closed first"}},
        {"closed", [](HeadlessMenuPresenter& p) { p.close(); }, {"closed first"}},
        {"replaced", [](HeadlessMenuPresenter& p) { p.present({MenuButton("Other", nullptr)}, {}); }, {"closed first"}},
        // Stays open, until the dismissal below.
        {"a disabled item", [](HeadlessMenuPresenter& p) { p.choose("Off"); }, {"closed first"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> log;
        HeadlessMenuPresenter presenter;
        presenter.present({MenuButton("Open", [&] { log.push_back("open"); }), MenuButton("Off", nullptr).disabled()},
                          {}, [&] { log.push_back("closed first"); });
        c.end(presenter);
        // Ending the menu twice more must add nothing. After a replacement this ends the second
        // menu, which has no close callback; after the disabled item it is what closes the first.
        presenter.dismiss();
        presenter.close();
        EXPECT_EQ(log, c.expected) << c.name;
    }
}

}  // namespace nvk::ui::menu_presenter_tests

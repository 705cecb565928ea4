// The async button's busy states on the virtual clock, a task that ends
// after its button has gone, and the async menu turning into a busy button.

#include <gtest/gtest.h>

#include <stdexcept>

#include "StyleguideViewTest.h"
#include "nvk/AsyncButton.h"
#include "nvk/Sleep.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"

namespace nvk::async_button_tests {

// A button whose task sleeps a second, with the caller's running flag and a
// switch that takes the button out of the tree.
struct Screen {
    std::shared_ptr<std::optional<ui::State<bool>>> flag;
    std::shared_ptr<std::optional<ui::State<bool>>> shown;
    std::shared_ptr<int> finished;
    AsyncButtonStyle style;
    ui::View body(ui::ViewContext& ctx) const {
        // Both states are handed out through shared pointers when the body runs, so a test can
        // read and set them from outside the tree.
        auto running = ctx.state(false);
        auto visible = ctx.state(true);
        *flag = running;
        *shown = visible;
        auto done = finished;
        auto button = AsyncButton::titled("Send", std::string("Sending"), "send", std::nullopt, running.binding(),
                                          [done]() -> Async<void> {
                                              co_await sleep(Duration::seconds(1));
                                              // Reached after the sleep, so the counter tells
                                              // finished tasks from started ones.
                                              ++*done;
                                          });
        // The condition sits inside a stack, so the root of the tree remains when the button is
        // taken out.
        return ui::VStack({ui::If(visible.get(), ui::View(button) | ui::accessibilityIdentifier("button"))}) |
               asyncButtonStyle(style);
    }
};

class AsyncButtons : public test_support::StyleguideViewTest {
protected:
    std::shared_ptr<std::optional<ui::State<bool>>> flag = std::make_shared<std::optional<ui::State<bool>>>();
    std::shared_ptr<std::optional<ui::State<bool>>> shown = std::make_shared<std::optional<ui::State<bool>>>();
    std::shared_ptr<int> finished = std::make_shared<int>(0);
    // Held by pointer so that a test can replace or destroy the host midway. As the last member it
    // is destroyed first, before the shared state its views refer to.
    std::unique_ptr<ui::HeadlessHost> host;
    void show(AsyncButtonStyle style) {
        host = std::make_unique<ui::HeadlessHost>(Screen{flag, shown, finished, style},
                                                  ui::HeadlessHost::Options{.size = {200, 80}, .scale = 1});
    }
    void settle() {
        // The executor goes first, so that state written by resumed tasks is in place when the
        // host rebuilds.
        main.runUntilIdle();
        host->update();
    }
    // Settles before it reads, so a call also delivers pending work. It gives an empty string when
    // the button is not in the tree.
    std::string label() {
        settle();
        auto e = host->element("button");
        return e ? e->label : "";
    }
};

TEST_F(AsyncButtons, ATapRunsOneTaskWhileBusyAndSharesTheFlag) {
    show(AsyncButtonStyle::alongsideLabel());
    EXPECT_EQ(label(), "Send");
    ASSERT_TRUE(host->click("button"));
    EXPECT_TRUE((*flag)->get()) << "the caller's flag follows";
    EXPECT_EQ(label(), "Sending");
    host->click("button");  // busy: nothing
    main.advance(Duration::seconds(1));
    settle();
    // One finished task from two clicks: the second click landed while the first task was asleep.
    EXPECT_EQ(*finished, 1);
    EXPECT_FALSE((*flag)->get());
    EXPECT_EQ(label(), "Send");
}

TEST_F(AsyncButtons, TheFlagAloneGivesTheBusyLookAndReleasingItAllowsASecondTask) {
    show(AsyncButtonStyle::overlay());
    (*flag)->set(true);
    settle();
    host->click("button");
    // Twice the length of the task, so one started by the click would have finished by now.
    main.advance(Duration::seconds(2));
    EXPECT_EQ(*finished, 0) << "no task: the flag made it busy";

    (*flag)->set(false);
    // Besides checking the label, this call settles the host, which brings the released flag to
    // the button before the next click.
    EXPECT_EQ(label(), "Send");
    // Timed from this click, the first task ends at 1 second. The flag is released at 0.5 and the
    // second task starts there, due at 1.5. The advance to 1 second therefore finishes one task
    // and the last half second the other.
    host->click("button");
    main.advance(Duration::milliseconds(500));
    (*flag)->set(false);  // released from outside while the task runs
    settle();
    host->click("button");  // a second task
    main.advance(Duration::milliseconds(500));
    settle();
    EXPECT_EQ(*finished, 1);
    EXPECT_FALSE((*flag)->get()) << "the first task's end clears both flags";
    main.advance(Duration::milliseconds(500));
    settle();
    EXPECT_EQ(*finished, 2);
}

TEST_F(AsyncButtons, ATaskEndingAfterItsButtonWentTouchesNothingOfIt) {
    show(AsyncButtonStyle::overlayLabel());
    host->click("button");
    (*shown)->set(false);
    settle();
    EXPECT_FALSE(host->element("button"));
    // The task's second elapses after the button has left the tree, so the resumed task has to
    // cope without its view.
    main.advance(Duration::seconds(1));
    settle();
    EXPECT_EQ(*finished, 1) << "never cancelled";
    EXPECT_FALSE((*flag)->get()) << "it still writes the caller's flag";
    // The host is destroyed before time moves on, so a task or timer still waiting would resume
    // without any view to write to.
    host.reset();
    main.advance(Duration::seconds(1));
}

// A task that fails, at once or after a second, with the caller's flag.
struct FailingScreen {
    std::shared_ptr<std::optional<ui::State<bool>>> flag;
    std::shared_ptr<int> started;
    bool waits;
    ui::View body(ui::ViewContext& ctx) const {
        auto running = ctx.state(false);
        *flag = running;
        // Copied to locals so that the task captures the counter and the switch rather than this
        // view value.
        auto count = started;
        const bool later = waits;
        return ui::View(AsyncButton::titled("Retry", std::string("Retrying"), "retry", std::nullopt, running.binding(),
                                            [count, later]() -> Async<void> {
                                                // Counted before the wait and the throw, so the
                                                // number is that of started tasks.
                                                ++*count;
                                                if (later) co_await sleep(Duration::seconds(1));
                                                throw std::runtime_error("offline");
                                            })) |
               ui::accessibilityIdentifier("button") | asyncButtonStyle(AsyncButtonStyle::alongsideLabel());
    }
};

TEST_F(AsyncButtons, ATaskThatThrowsLeavesTheButtonUsableAndClearsTheCallersFlag) {
    // The two rounds cover both moments of failure: a throw before the task first suspends, and
    // one after it has resumed from its sleep.
    for (bool waits : {false, true}) {
        auto started = std::make_shared<int>(0);
        // The flag pointer is shared by both rounds; the new screen's body overwrites it with its
        // own state.
        host = std::make_unique<ui::HeadlessHost>(FailingScreen{flag, started, waits},
                                                  ui::HeadlessHost::Options{.size = {200, 80}, .scale = 1});
        for (int attempt = 1; attempt <= 2; ++attempt) {
            ASSERT_TRUE(host->click("button"));
            main.advance(Duration::seconds(1));
            // label() settles the host, so it has to come before the checks of the flag and of the
            // enabled state.
            EXPECT_EQ(label(), "Retry") << waits << " " << attempt;
            EXPECT_FALSE((*flag)->get()) << waits << " " << attempt;
            EXPECT_TRUE(host->element("button")->isEnabled) << waits << " " << attempt;
            EXPECT_EQ(*started, attempt) << waits << " a second tap starts the task again";
        }
    }
}

TEST(AsyncButtonStyles, PresetsAndEquality) {
    EXPECT_EQ(AsyncButtonStyleKey::defaultValue(), AsyncButtonStyle::overlay());
    // Arguments left out equal arguments given as nullopt, so an unset spacing or side is a value
    // of its own, different from a spacing of 6.
    EXPECT_EQ(AsyncButtonStyle::alongsideLabel(), AsyncButtonStyle::alongsideLabel(std::nullopt, std::nullopt));
    EXPECT_NE(AsyncButtonStyle::alongsideLabel(6), AsyncButtonStyle::alongsideLabel());
    EXPECT_NE(AsyncButtonStyle::alongsideLabel(std::nullopt, AsyncButtonStyle::Side::leading),
              AsyncButtonStyle::alongsideLabel(std::nullopt, AsyncButtonStyle::Side::trailing));
}

// Choosing the entry logs it and sets running, which the body passes to the menu as its busy
// state. Nothing here clears it, so the test ends the work by hand.
struct MenuScreen {
    std::shared_ptr<std::optional<ui::State<bool>>> busy;
    std::shared_ptr<std::vector<std::string>> chosen;
    ui::View body(ui::ViewContext& ctx) const {
        auto running = ctx.state(false);
        *busy = running;
        auto log = chosen;
        return ui::View(AsyncMenu{"export",
                                  {ui::MenuButton("PDF", [log, running] {
                                      log->push_back("PDF");
                                      running.set(true);
                                  })},
                                  ui::Text("Export"),
                                  running.get()}) |
               ui::accessibilityIdentifier("menu");
    }
};

TEST_F(AsyncButtons, TheMenuBecomesABusyButtonWhileItsWorkRuns) {
    auto busy = std::make_shared<std::optional<ui::State<bool>>>();
    auto chosen = std::make_shared<std::vector<std::string>>();
    ui::HeadlessHost menuHost(MenuScreen{busy, chosen}, {.size = {200, 80}, .scale = 1});
    ASSERT_TRUE(menuHost.click("menu"));
    ASSERT_TRUE(menuHost.menus().isOpen());
    EXPECT_TRUE(menuHost.menus().choose("PDF"));
    // The choice has set the state already; the rebuild is what turns the menu into its busy form.
    menuHost.update();
    EXPECT_EQ(*chosen, std::vector<std::string>{"PDF"});
    EXPECT_TRUE((*busy)->get());
    menuHost.click("menu");
    EXPECT_FALSE(menuHost.menus().isOpen()) << "busy: a disabled button, no menu";
    (*busy)->set(false);
    menuHost.update();
    menuHost.click("menu");
    EXPECT_TRUE(menuHost.menus().isOpen()) << "idle again: the menu";
}

}  // namespace nvk::async_button_tests

/*
 * Exercises alerts whose buttons carry their own handlers, run modally or as sheets awaited from
 * coroutines, with a scripted presenter standing in for the user. A test queues an answer by title
 * or raw response, starts the run, then reads the handler log or the resumed result beside the
 * presenter's list of what was shown. The presenter is installed on NSAlert itself, so a scope
 * object puts it in place and takes it out again. Sheet tests also drive the shared main executor,
 * first to let the task suspend and later to let it resume.
 */
#include "nvk/AlertActions.h"
#include "nvk/MainExecutor.h"
#include "nvk/Task.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace alert_actions_tests {

using namespace nvk;

// Installs the presenter for the lifetime of a scope and resets it to null on exit, which also
// happens when an ASSERT returns early from a test. The member is initialised before the
// constructor body runs, so what gets installed is a live object.
struct PresenterScope {
    std::shared_ptr<ScriptedAlertPresenter> presenter = std::make_shared<ScriptedAlertPresenter>();
    PresenterScope() { NSAlert::setPresenter(presenter); }
    ~PresenterScope() { NSAlert::setPresenter(nullptr); }
};

// The handler keeps a reference to the log but its own copy of the title, so the log must outlive
// the action. The last field is the configure hook, left empty here.
NSAlertAction logging(const std::string& title, std::vector<std::string>& log) {
    return {title, [&log, title] { log.push_back(title); }, nullptr};
}

TEST(AlertActionsTests, TheResponsePicksTheHandlerOfButton1000PlusK) {
    struct Case {
        NSModalResponse response;
        std::vector<std::string> ran;
    } cases[] = {
        {1000, {"A"}}, {1001, {"B"}}, {1002, {"C"}},                 // actions then the last action
        {1003, {}},    {999, {}},     {NSModalResponseAbort, {}},  // out of range: nothing runs
    };
    for (const auto& c : cases) {
        // A fresh presenter for each case keeps shown() at one entry. With two actions and a last
        // action, response 1001 gives index 1 and runs B, 1002 gives index 2 and runs the last
        // action, while 1003 and 999 fall outside 0 to 2.
        PresenterScope scope;
        std::vector<std::string> log;
        scope.presenter->answer(c.response);
        runModal("Move?", "Details", {logging("A", log), logging("B", log)}, logging("C", log));
        EXPECT_EQ(log, c.ran) << c.response;
        ASSERT_EQ(scope.presenter->shown().size(), 1u);
        EXPECT_EQ(scope.presenter->shown()[0].buttonTitles, (std::vector<std::string>{"A", "B", "C"}));
        EXPECT_EQ(scope.presenter->shown()[0].messageText, "Move?");
    }
}

TEST(AlertActionsTests, WithoutActionsTheLastActionStandsAloneAndConfigureRunsFirst) {
    PresenterScope scope;
    std::vector<std::string> log;
    NSAlertAction last = logging("Close", log);
    // The key equivalent set here shows up in what the presenter recorded, which proves that the
    // hook ran before the alert was shown.
    last.configure = [](NSButton& button) { button.setKeyEquivalent("w"); };
    scope.presenter->answer("Close");
    runModal("Done", "", {}, last);
    EXPECT_EQ(log, std::vector<std::string>{"Close"});
    EXPECT_EQ(scope.presenter->shown()[0].buttonTitles, std::vector<std::string>{"Close"});
    EXPECT_EQ(scope.presenter->shown()[0].keyEquivalents, std::vector<std::string>{"w"});
}

TEST(AlertActionsTests, RunAttachedToAWindowReturnsWhenTheSheetEnds) {
    PresenterScope scope;
    auto window = NSWindow::make();
    auto alert = NSAlert::make();
    alert->addButtonWithTitle("Replace");
    alert->addButtonWithTitle("Stop");
    std::optional<NSModalResponse> result;
    Task<void> task(TaskOptions{.executor = MainExecutor::shared()}, [&]() -> Async<void> {
        result = co_await run(alert, window);
    });
    // Runs the task up to its co_await. No answer has been queued yet, so the sheet stays up and
    // the result is still empty.
    MainExecutor::shared().runUntilIdle();
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(window->attachedSheet(), alert->window());
    // Queuing the title is not enough for a sheet: answerSheet() is what ends it. Stop was added
    // second, hence the second-button response.
    scope.presenter->answer("Stop");
    ASSERT_TRUE(scope.presenter->answerSheet());
    MainExecutor::shared().runUntil([&] { return result.has_value(); });
    EXPECT_EQ(result, NSAlertSecondButtonReturn);

    // Without a window the alert runs modally.
    scope.presenter->answer("Replace");
    // Without the reset the old response would satisfy the predicate below at once, and the modal
    // run would not be waited for.
    result.reset();
    Task<void> modal(TaskOptions{.executor = MainExecutor::shared()}, [&]() -> Async<void> {
        result = co_await run(alert, nullptr);
    });
    MainExecutor::shared().runUntil([&] { return result.has_value(); });
    EXPECT_EQ(result, NSAlertFirstButtonReturn);
    EXPECT_FALSE(scope.presenter->shown()[1].asSheet);
}

// A second run while the sheet shows shows nothing more and is answered
// with the sheet's response; both runs resume, once each.
TEST(AlertActionsTests, RunAttachedToTwiceOnOneAlertResumesBothWithTheSheetsAnswer) {
    PresenterScope scope;
    auto window = NSWindow::make();
    auto other = NSWindow::make();
    auto alert = NSAlert::make();
    alert->addButtonWithTitle("Replace");
    alert->addButtonWithTitle("Stop");
    std::vector<NSModalResponse> results;
    // Each task's closure owns its alert and window by copy, since the parameter dies when runOn
    // returns. Only the results vector is borrowed, and it is declared before the tasks so that it
    // is destroyed after them.
    auto runOn = [&](std::shared_ptr<NSWindow> on) {
        return Task<void>(TaskOptions{.executor = MainExecutor::shared()}, [&results, alert, on]() -> Async<void> {
            results.push_back(co_await run(alert, on));
        });
    };
    auto first = runOn(window);
    MainExecutor::shared().runUntilIdle();
    auto second = runOn(other);
    MainExecutor::shared().runUntilIdle();
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(scope.presenter->shown().size(), 1u);
    EXPECT_EQ(other->attachedSheet(), nullptr);
    scope.presenter->answer("Stop");
    ASSERT_TRUE(scope.presenter->answerSheet());
    MainExecutor::shared().runUntil([&] { return results.size() == 2; }, Duration::seconds(5));
    // One more drain gives a stray extra resumption the chance to push a third result, which the
    // exact comparison would catch.
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(results, (std::vector<NSModalResponse>{NSAlertSecondButtonReturn, NSAlertSecondButtonReturn}));

    // Finished, the alert runs again as a sheet of its own.
    auto third = runOn(other);
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(other->attachedSheet(), alert->window());
    scope.presenter->answer("Replace");
    ASSERT_TRUE(scope.presenter->answerSheet());
    MainExecutor::shared().runUntil([&] { return results.size() == 3; }, Duration::seconds(5));
    EXPECT_EQ(results.back(), NSAlertFirstButtonReturn);
}

// A late alert for a window closed before it came, or while its sheet
// showed: the alert shows on its own, the caller resumes once with that
// answer, and the alert is free to run again.
TEST(AlertActionsTests, RunAttachedToAClosedWindowShowsTheAlertOnItsOwnAndResumesOnce) {
    // The expected flags hold one entry per presentation, in order: {true, false} means first a
    // sheet and then an alert of its own.
    struct Case {
        const char* name;
        bool closedBefore;
        std::vector<bool> shownAsSheet;
    } cases[] = {
        {"closed before", true, {false}},
        {"closed while the sheet shows", false, {true, false}},
    };
    for (const auto& c : cases) {
        PresenterScope scope;
        auto window = NSWindow::make();
        if (c.closedBefore) window->close();
        auto alert = NSAlert::make();
        alert->setMessageText("Upload failed");
        alert->addButtonWithTitle("Retry");
        alert->addButtonWithTitle("Cancel");
        // The answer of the alert shown on its own; a sheet takes none.
        scope.presenter->answer("Cancel");
        std::vector<NSModalResponse> results;
        Task<void> task(TaskOptions{.executor = MainExecutor::shared()}, [&results, alert, window]() -> Async<void> {
            results.push_back(co_await run(alert, window));
        });
        MainExecutor::shared().runUntilIdle();
        if (!c.closedBefore) {
            EXPECT_TRUE(results.empty()) << c.name;
            EXPECT_EQ(window->attachedSheet(), alert->window()) << c.name;
            window->close();
        }
        MainExecutor::shared().runUntil([&] { return !results.empty(); }, Duration::seconds(5));
        MainExecutor::shared().runUntilIdle();
        EXPECT_EQ(results, std::vector<NSModalResponse>{NSAlertSecondButtonReturn}) << c.name;
        std::vector<bool> asSheet;
        for (const auto& shown : scope.presenter->shown()) asSheet.push_back(shown.asSheet);
        EXPECT_EQ(asSheet, c.shownAsSheet) << c.name;
        EXPECT_FALSE(alert->isRunning()) << c.name;

        // A later modal run shows again.
        scope.presenter->answer("Retry");
        EXPECT_EQ(alert->runModal(), NSAlertFirstButtonReturn) << c.name;
        // One more showing than the case listed: 1 + 1 = 2 when closed before, 2 + 1 = 3 when
        // closed during the sheet. The results stay at one, so the later run did not resume the
        // finished caller.
        EXPECT_EQ(scope.presenter->shown().size(), c.shownAsSheet.size() + 1) << c.name;
        EXPECT_EQ(results.size(), 1u) << c.name;
    }
}

// The sheet's own Abort (its window closed by the window manager, or the
// code ending it) answers the caller: only the parent's close reshows it.
TEST(AlertActionsTests, AnAbortedSheetOnAnOpenWindowIsTheAnswer) {
    PresenterScope scope;
    auto window = NSWindow::make();
    auto alert = NSAlert::make();
    alert->addButtonWithTitle("OK");
    std::optional<NSModalResponse> result;
    Task<void> task(TaskOptions{.executor = MainExecutor::shared()}, [&result, alert, window]() -> Async<void> {
        result = co_await run(alert, window);
    });
    MainExecutor::shared().runUntilIdle();
    // This closes the alert's own window, not its parent. No answer was queued, so the Abort can
    // only come from the closing.
    alert->window()->close();
    MainExecutor::shared().runUntil([&] { return result.has_value(); }, Duration::seconds(5));
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(result, NSModalResponseAbort);
    EXPECT_EQ(scope.presenter->shown().size(), 1u);
    EXPECT_FALSE(window->isClosed());
}

// Records opened addresses instead of handing them to the system. The completion flag reflects the
// latest call only, since each call overwrites it.
class RecordingWorkspace final : public NSWorkspace {
public:
    std::vector<std::string> opened;
    bool hadCompletion = false;
    void open(const URL& url, const OpenConfiguration&, OpenCompletion completion) override {
        opened.push_back(url.absoluteString());
        hadCompletion = static_cast<bool>(completion);
    }
};

TEST(AlertActionsTests, ShortcutsPutTheDismissButtonLastAndOpenALinkOnce) {
    PresenterScope scope;
    std::vector<std::string> log;
    // The presenter answers by title, so this picks the dismiss button, which has no handler; the
    // log therefore gains nothing until Notes is answered.
    scope.presenter->answer("Later");
    presentAlert("Update", "A new version", "Later",
                 {{"Install", [&] { log.push_back("Install"); }}, {"Notes", [&] { log.push_back("Notes"); }}});
    scope.presenter->answer("Notes");
    presentAlert("Update", "A new version", "Later",
                 {{"Install", [&] { log.push_back("Install"); }}, {"Notes", [&] { log.push_back("Notes"); }}});
    EXPECT_EQ(log, std::vector<std::string>{"Notes"});
    EXPECT_EQ(scope.presenter->shown()[0].buttonTitles, (std::vector<std::string>{"Install", "Notes", "Later"}));

    RecordingWorkspace workspace;
    const URL url = *URL::parse("https://help.example/update");
    scope.presenter->answer("Read more");
    presentAlert("Update", "", "Close", std::make_pair(std::string("Read more"), url), workspace);
    scope.presenter->answer("Close");
    presentAlert("Update", "", "Close", std::nullopt, workspace);
    EXPECT_EQ(workspace.opened, std::vector<std::string>{"https://help.example/update"});
    EXPECT_FALSE(workspace.hadCompletion);
    EXPECT_EQ(scope.presenter->shown()[2].buttonTitles, (std::vector<std::string>{"Read more", "Close"}));
    EXPECT_EQ(scope.presenter->shown()[3].buttonTitles, std::vector<std::string>{"Close"});
}

}  // namespace alert_actions_tests

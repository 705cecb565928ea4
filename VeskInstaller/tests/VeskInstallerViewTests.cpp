/*
 * Checks what the installer window shows and does while it downloads, installs and reports
 * failure. The first tests call the view's and window's static functions directly with a fixed
 * time. The rest share a fixture that joins a real view model to fake downloads, files and
 * lifecycle, and draws the view in a headless host. There a test pushes a download event into the
 * model, drains the main executor where work may be queued, calls host.update() to draw, then
 * reads elements or clicks them. Results are read from the journal lines, the fake download tasks
 * and the recorded lifecycle calls.
 */
#include "InstallerTestSupport.h"

#include "nvk/InstallerWindow.h"
#include "nvk/NSApplication.h"
#include "nvk/NSWindow.h"
#include "nvk/NotificationCenter.h"
#include "nvk/VeskInstallerView.h"
#include "nvk/VeskInstallerViewModel.h"
#include "nvk/ui/HeadlessHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace nvk::test {
namespace vesk_installer_view_tests {

using Date = InstallerState::Date;
using namespace std::chrono_literals;

// A fixed instant, passed in as the current time, lets the table ask for "2.5 s later" without
// waiting and get the same progress on every run.
const Date kNow = Date(std::chrono::seconds(1'700'000'000));

NSRunningApplication::Description named(std::optional<std::string> name) {
    NSRunningApplication::Description description;
    description.localizedName = std::move(name);
    return description;
}

// Uses the view's own formatter, so expected texts pin the words around the counts and not how the
// formatter writes a number.
std::string bytes(std::int64_t count) { return VeskInstallerView::byteCountFormatter().string(count); }

TEST(InstallerViewConfiguration, PerStateTable) {
    struct Case {
        const char* name;
        InstallerState state;
        Date currentTime;
        // Empty means that no progress is expected, as in the failed state; unlike an empty
        // subtitle or a null title, it is still checked.
        std::optional<double> progress;
        // Empty leaves the text unchecked for this row; the loop still requires the configuration
        // to have a subtitle.
        std::optional<std::string> subtitle;
        bool retry;
        bool cancel;
        // Null skips the title check, for rows whose state kind has its title checked in another
        // row.
        const char* title;
    };
    const auto failure = cocoaError(256);
    const std::string problem = "There was a problem installing QuorREL Kavel. Please try again.";
    const Case cases[] = {
        {"initial", InstallerState::downloading(0, 0), kNow, 0.0, "Downloading " + bytes(0) + " of " + bytes(0), false, true,
         "Downloading QuorREL Kavel…"},
        {"half", InstallerState::downloading(500, 1000), kNow, 0.4, "Downloading " + bytes(500) + " of " + bytes(1000),
         false, true, "Downloading QuorREL Kavel…"},
        {"complete", InstallerState::downloading(1000, 1000), kNow, 0.8, std::nullopt, false, true, nullptr},
        {"over", InstallerState::downloading(1500, 1000), kNow, 0.8, std::nullopt, false, true, nullptr},
        {"unknown length", InstallerState::downloading(1, -1), kNow, 0.8, "Downloading " + bytes(1) + " of " + bytes(-1),
         false, true, nullptr},
        {"installing now", InstallerState::extracting(kNow), kNow, 0.8, "A few more seconds…", false, false,
         "Installing QuorREL Kavel…"},
        {"installing 2.5 s", InstallerState::extracting(kNow), kNow + 2500ms, 0.9, std::nullopt, false, false, nullptr},
        {"installing 4.75 s", InstallerState::extracting(kNow), kNow + 4750ms, 0.99, std::nullopt, false, false, nullptr},
        {"installing 60 s", InstallerState::extracting(kNow), kNow + 60s, 0.99, std::nullopt, false, false, nullptr},
        {"started in the future", InstallerState::extracting(kNow + 3s), kNow, 0.8, std::nullopt, false, false, nullptr},
        {"failed", InstallerState::failed(failure), kNow, std::nullopt, problem, true, true,
         "Failed to Install QuorREL Kavel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto config = VeskInstallerView::configuration(c.state, c.currentTime);
        // Must stop the test on a mismatch, because the next check dereferences config.progress
        // whenever the row has a value.
        ASSERT_EQ(config.progress.has_value(), c.progress.has_value());
        if (c.progress) {
            EXPECT_NEAR(*config.progress, *c.progress, 1e-9);
        }
        if (c.subtitle) {
            EXPECT_EQ(config.subtitle, c.subtitle);
        }
        EXPECT_TRUE(config.subtitle.has_value());
        EXPECT_EQ(config.retryButton, c.retry);
        EXPECT_EQ(config.cancelButton, c.cancel);
        if (c.title) {
            EXPECT_EQ(VeskInstallerView::title(c.state), c.title);
        }
    }
}

// The window's title falls back to the process name when the application has no localized name.
// The static function is tested with both inputs; the window made afterwards only has to have some
// title, since its text depends on the running process.
TEST(InstallerWindowScene, TitleIsTheLocalizedNameElseTheProcessName) {
    EXPECT_EQ(InstallerWindow::title(NSRunningApplication(named("QuorREL Kavel Installer")), "VeskInstaller"),
              "QuorREL Kavel Installer");
    EXPECT_EQ(InstallerWindow::title(NSRunningApplication(named(std::nullopt)), "VeskInstaller"), "VeskInstaller");

    NotificationCenter center;
    auto app = NSApplication::make(center);
    auto window = InstallerWindow::make(app);
    ASSERT_TRUE(window->identifier());
    EXPECT_EQ(window->identifier()->rawValue, "main");
    EXPECT_TRUE(window->isTitlebarHidden());
    EXPECT_EQ(window->resizability(), WindowResizability::contentSize);
    EXPECT_FALSE(window->title().empty());
}

// Each test gets a fresh model with its own fakes. A first download task exists without any test
// asking for it, so tasks[0] is the original download and one retry makes the size 2.
class InstallerView : public ::testing::Test {
protected:
    void SetUp() override {
        journal = &Journal::installed();
        // The file manager and lifecycle are shared with the fixture, which keeps its own pointers
        // to read what the model did to them.
        InstallerDependencies dependencies{downloads.type(), fileManager, lifecycle};
        model = VeskInstallerViewModel::make(std::move(dependencies), URL::parse("https://static.test/k.dmg"));
    }

    // Clicks count at once after a screen change unless settle says otherwise.
    ui::HeadlessHost makeHost(Duration settle = Duration::zero()) {
        ui::HeadlessHost::Options options;
        options.sizeToFit = true;
        VeskInstallerView view(model);
        // Set before the host is built from the view, so the first screen is already drawn under
        // this settle time.
        view.settleTime = settle;
        return ui::HeadlessHost(view, options);
    }
    void screenshot(ui::HeadlessHost& host, const std::string& name) {
        // Writes a picture for people to look at; nothing compares it, so a change in looks alone
        // does not fail a test here.
        host.writePNG(std::string(NVK_TEST_OUTPUT_DIR) + "/installer-" + name + ".png");
    }
    // Runs the model's asynchronous completion to its end on the main executor, so the state has
    // moved on when this returns. The assertion inside leaves only this helper, not the calling
    // test, which is why callers check asExtracting() themselves.
    void finishDownload() {
        Task<void> task(TaskOptions{.executor = MainExecutor::shared()},
                        [m = model]() -> Async<void> { co_await m->downloadDidFinish(URL::fileURL("/tmp/k.dmg")); });
        ASSERT_TRUE(runUntilFinished(task));
    }

    Journal* journal = nullptr;
    FakeDownloadFactory downloads;
    std::shared_ptr<FakeFileManager> fileManager = std::make_shared<FakeFileManager>();
    std::shared_ptr<FakeLifecycle> lifecycle = std::make_shared<FakeLifecycle>();
    // Declared last and so destroyed first: the fixture lets go of the model while the fakes above
    // still exist.
    std::shared_ptr<VeskInstallerViewModel> model;
};

TEST_F(InstallerView, DownloadingShowsTheStatusLineAndAnActiveCancel) {
    model->downloadDidWriteData(3'500'000, 10'000'000);
    auto host = makeHost();
    host.update();
    EXPECT_DOUBLE_EQ(host.size().width, 550);
    ASSERT_TRUE(host.element("subtitle"));
    EXPECT_EQ(host.element("subtitle")->label, "Downloading " + bytes(3'500'000) + " of " + bytes(10'000'000));
    EXPECT_FALSE(host.element("cancel")->isHidden);
    // Retry is absent from this screen altogether, whereas Cancel keeps its element and frame
    // while installing.
    EXPECT_FALSE(host.element("retry"));
    screenshot(host, "downloading");

    // Progress re-renders the view.
    model->downloadDidWriteData(7'000'000, 10'000'000);
    host.update();
    EXPECT_EQ(host.element("subtitle")->label, "Downloading " + bytes(7'000'000) + " of " + bytes(10'000'000));

    ASSERT_TRUE(host.click("cancel"));
    // Work the click has queued must run before the task and the journal are read.
    drainMainExecutor();
    EXPECT_EQ(downloads.tasks[0]->cancelCount, 1);
    EXPECT_EQ(journal->lines().back(), "info: Cancelling download");
}

TEST_F(InstallerView, InstallingHidesCancelButKeepsItsPlace) {
    auto host = makeHost();
    host.update();
    // Taken while downloading, to compare with the same button's place after the switch to
    // installing.
    const auto cancelFrame = host.frame("cancel");
    finishDownload();
    host.update();
    ASSERT_TRUE(model->state().asExtracting());
    EXPECT_EQ(host.element("subtitle")->label, "A few more seconds…");
    EXPECT_EQ(host.frame("cancel").minX(), cancelFrame.minX());
    screenshot(host, "installing");
    // Counted after the download has finished, so that lines written by the switch itself are not
    // blamed on the click.
    const auto before = journal->lines().size();
    host.click("cancel");
    drainMainExecutor();
    EXPECT_EQ(journal->lines().size(), before);  // the click went nowhere
}

TEST_F(InstallerView, FailedShowsTheMessageAndBothButtons) {
    model->downloadDidFail(urlError(-1011));
    drainMainExecutor();
    auto host = makeHost();
    host.update();
    // The configuration carries the failure text as its subtitle, but the view draws it under
    // another identifier, in place of the status line.
    EXPECT_FALSE(host.element("subtitle"));
    EXPECT_EQ(host.element("failureMessage")->label, "There was a problem installing QuorREL Kavel. Please try again.");
    ASSERT_TRUE(host.element("retry"));
    EXPECT_GT(host.frame("retry").minX(), host.frame("cancel").maxX());
    screenshot(host, "failed");

    journal->clear();
    ASSERT_TRUE(host.click("retry"));
    // Read with no drain in between: the whole retry, up to the started event, must have happened
    // by the time the click returns.
    EXPECT_THAT(journal->lines(), ::testing::ElementsAre("info: Retrying download", "info: Starting download", "event: started"));
    host.update();
    EXPECT_FALSE(host.element("retry"));

    model->downloadDidFail(urlError(-1011));
    drainMainExecutor();
    host.update();
    ASSERT_TRUE(host.click("cancel"));
    // On the failure screen Cancel ends the application, while on the downloading screen it
    // cancels the task.
    EXPECT_THAT(lifecycle->calls, ::testing::ElementsAre("terminate"));
}

// Each screen change puts focus on the new screen's primary button (none
// while installing) without a key, its hint the screen's status without
// counts: while downloading the title, which the moving counts do not
// change, so a reader announces the change once and hears no stale total.
TEST_F(InstallerView, AScreenChangeFocusesThePrimaryButtonWhoseHintIsTheNewStatus) {
    auto host = makeHost();
    model->downloadDidWriteData(1'000'000, 10'000'000);
    host.update();
    // The first screen moves nothing.
    EXPECT_FALSE(host.element("cancel")->isFocused);

    model->downloadDidFail(urlError(-1011));
    drainMainExecutor();
    host.update();
    ASSERT_TRUE(host.element("retry"));
    EXPECT_TRUE(host.element("retry")->isFocused);
    EXPECT_FALSE(host.element("cancel")->isFocused);
    EXPECT_EQ(host.element("retry")->hint, "There was a problem installing QuorREL Kavel. Please try again.");

    ASSERT_TRUE(host.click("retry"));
    drainMainExecutor();
    host.update();
    EXPECT_TRUE(host.element("cancel")->isFocused);
    // A copy of the first status text, needed because the next update replaces it.
    const std::string appeared = host.element("subtitle")->label;
    EXPECT_EQ(host.element("cancel")->hint, host.element("title")->label);
    model->downloadDidWriteData(4'000'000, 10'000'000);
    host.update();
    // Proves that the counts moved; without this, an unchanged hint below would show nothing.
    EXPECT_NE(host.element("subtitle")->label, appeared);
    EXPECT_EQ(host.element("cancel")->hint, "Downloading QuorREL Kavel…");
    EXPECT_EQ(host.element("cancel")->hint.find("KB"), std::string::npos);
    EXPECT_TRUE(host.element("cancel")->isFocused);

    finishDownload();
    host.update();
    ASSERT_TRUE(model->state().asExtracting());
    EXPECT_FALSE(host.element("cancel")->isFocused);
}

// Two clicks at Retry's place: the second lands on the screen the first
// brought up (Cancel stands there while downloading), or on the failure
// screen that is still drawn; either way it does nothing.
TEST_F(InstallerView, ADoubleClickOnRetryRetriesOnce) {
    model->downloadDidFail(urlError(-1011));
    drainMainExecutor();
    // An hour outlasts any run, so clicks after a screen change are all ignored here. The first
    // screen drawn is not a change, so the first click on Retry still counts.
    auto host = makeHost(Duration::seconds(3600));
    host.update();
    const auto retry = host.frame("retry");
    const auto at = retry.center();
    journal->clear();

    // The window has not drawn the new screen yet: the old Retry is hit
    // twice.
    for (int i = 0; i < 2; ++i) {
        // Sent straight to the graph with no update between the two clicks, so both meet the same
        // drawn screen.
        host.graph().pointerMoved(at);
        host.graph().pointerDown(at);
        host.graph().pointerUp(at);
    }
    // Drawn: Cancel now stands where Retry was.
    host.update();
    ASSERT_FALSE(host.element("retry"));
    // The test rests on this overlap: if Cancel stood elsewhere, the click below would miss it and
    // pass for nothing.
    ASSERT_TRUE(host.frame("cancel").contains(at));
    host.click(at);
    drainMainExecutor();
    EXPECT_THAT(journal->lines(), ::testing::ElementsAre("info: Retrying download", "info: Starting download", "event: started"));
    // The original download and one retry, although three clicks were made.
    EXPECT_EQ(downloads.tasks.size(), 2u);
    EXPECT_EQ(downloads.tasks.back()->cancelCount, 0);

    // A failure screen that has just come back ignores clicks too.
    model->downloadDidFail(urlError(-1011));
    drainMainExecutor();
    host.update();
    journal->clear();
    host.click("retry");
    host.click("cancel");
    drainMainExecutor();
    EXPECT_TRUE(journal->lines().empty());
    // A Cancel click that counted here would have recorded "terminate".
    EXPECT_TRUE(lifecycle->calls.empty());
}

// A retry that fails again before the window draws (a near server that
// answers 404 at once) comes back to a failure screen that looks like the
// last: the second click of the double click does nothing all the same.
// Two rounds, two retries.
TEST_F(InstallerView, EachDoubleClickRoundRetriesOnceWhenTheRetryFailsAtOnce) {
    model->downloadDidFail(urlError(-1011));
    drainMainExecutor();
    // No settle time: the attempt alone tells the screens apart.
    auto host = makeHost();
    host.update();
    const auto at = host.frame("retry").center();
    journal->clear();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        host.graph().pointerMoved(at);
        host.graph().pointerDown(at);
        host.graph().pointerUp(at);
        // The new attempt fails before the next frame.
        model->downloadDidFail(urlError(-1011));
        // Brings the model back to the failed state before the second click, while the host still
        // shows the old failure screen.
        drainMainExecutor();
        host.graph().pointerDown(at);
        host.graph().pointerUp(at);
        drainMainExecutor();
        // The new failure screen is drawn; the next round clicks it.
        host.update();
    }
    // One original download plus one retry in each of two rounds; if the second clicks counted
    // too, there would be 1 + 2 * 2 = 5.
    EXPECT_EQ(downloads.tasks.size(), 3u);
    const auto lines = journal->lines();
    // Counts single lines instead of matching the whole journal, so whatever else the failures
    // write does not matter.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "info: Retrying download"), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "event: started"), 2);
}

}  // namespace
}  // namespace nvk::test

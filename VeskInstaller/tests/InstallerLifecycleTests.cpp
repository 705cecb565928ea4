/*
 * Checks what happens when the installer opens the browser, hides and ends, for three kinds of
 * lifecycle. The first tests give a recording workspace to the lifecycles that act on a whole
 * application or on one host window, then compare the recorded launch arguments with the state of
 * the window. The later tests wrap a recording lifecycle in the one that holds back hide and
 * terminate, and move the main executor's virtual clock by hand to see when the held calls come
 * through.
 */
#include "nvk/InstallerDependencies.h"
#include "nvk/InstallerLifecycle.h"
#include "nvk/MainExecutor.h"
#include "nvk/MinimumOnScreenLifecycle.h"
#include "nvk/NSApplication.h"
#include "nvk/NSWindow.h"
#include "nvk/NotificationCenter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nvk {
namespace installer_lifecycle_tests {

using ::testing::ElementsAre;

// Keeps the launch request and drops the completion without running it, so nothing is started and
// code that waited for the completion would not go on.
class RecordingWorkspace final : public NSWorkspace {
public:
    void open(const URL& url, const OpenConfiguration& configuration, OpenCompletion) override {
        opened.push_back({url, configuration});
    }
    std::vector<std::pair<URL, OpenConfiguration>> opened;
};

const URL kBrowser = URL::fileURL("/Applications/QuorREL Kavel.app", true);

TEST(InstallerLifecycle, DefaultOpensWithTheSingleInstallerArgumentHidesAndTerminates) {
    RecordingWorkspace workspace;
    NotificationCenter center;
    auto app = NSApplication::make(center);
    int terminations = 0;
    // Counting here lets the test carry on after terminate() and see that it was asked for exactly
    // once.
    app->setTerminator([&] { ++terminations; });
    auto window = NSWindow::make(app);
    // The window must be on screen first, or the isVisible() check after hide() would prove
    // nothing.
    window->makeKeyAndOrderFront();

    DefaultInstallerLifecycle lifecycle(workspace, app);
    lifecycle.launchApplication(kBrowser);
    ASSERT_EQ(workspace.opened.size(), 1u);
    EXPECT_EQ(workspace.opened[0].first, kBrowser);
    EXPECT_THAT(workspace.opened[0].second.arguments, ElementsAre("installer"));
    EXPECT_TRUE(workspace.opened[0].second.activates);

    lifecycle.hide();
    EXPECT_TRUE(app->isHidden());
    EXPECT_FALSE(window->isVisible());
    lifecycle.terminate();
    EXPECT_EQ(terminations, 1);
}

TEST(InstallerLifecycle, HostWindowPassesItsArgumentsAfterInstaller) {
    RecordingWorkspace workspace;
    // An empty window reference is enough, because launching needs just the arguments and the
    // workspace.
    HostWindowInstallerLifecycle two({}, {"--from", "menu"}, workspace);
    two.launchApplication(kBrowser);
    HostWindowInstallerLifecycle none({}, {}, workspace);
    none.launchApplication(kBrowser);
    ASSERT_EQ(workspace.opened.size(), 2u);
    EXPECT_THAT(workspace.opened[0].second.arguments, ElementsAre("installer", "--from", "menu"));
    EXPECT_THAT(workspace.opened[1].second.arguments, ElementsAre("installer"));
}

TEST(InstallerLifecycle, HostWindowClosesItsWindowOnceAndIgnoresAReleasedOne) {
    NotificationCenter center;
    auto app = NSApplication::make(center);
    auto window = NSWindow::make(app);
    window->makeKeyAndOrderFront();
    int closes = 0;
    // The count runs to the end of the test: hide() and terminate() together may raise it to 1,
    // and the orphan lifecycle below must leave it there.
    auto observation = center.addObserver(std::string(NSWindow::willCloseNotification), nullptr,
                                          [&](const Notification&) { ++closes; });
    RecordingWorkspace workspace;
    HostWindowInstallerLifecycle lifecycle(window, {}, workspace);
    lifecycle.hide();
    lifecycle.terminate();
    EXPECT_TRUE(window->isClosed());
    EXPECT_EQ(closes, 1);

    std::weak_ptr<NSWindow> released;
    {
        // The inner scope drops the test's strong reference, so the lifecycle below starts with a
        // weak reference to a window that is gone.
        auto gone = NSWindow::make(app);
        released = gone;
    }
    HostWindowInstallerLifecycle orphan(released, {}, workspace);
    orphan.hide();
    orphan.terminate();
    EXPECT_EQ(closes, 1);
}

TEST(InstallerLifecycle, HostWindowDependenciesHoldTheWindowWeakly) {
    NotificationCenter center;
    auto app = NSApplication::make(center);
    auto window = NSWindow::make(app);
    std::weak_ptr<NSWindow> weak = window;
    auto dependencies = InstallerDependencies::hostWindow(window, {"a"});
    // This was the last strong reference. Had the dependencies or the application kept another,
    // the window would outlive this line and expired() would be false.
    window.reset();
    EXPECT_TRUE(weak.expired());
    ASSERT_TRUE(dependencies.lifecycle);
    dependencies.lifecycle->terminate();  // does nothing
    EXPECT_TRUE(dependencies.fileManager);
    EXPECT_TRUE(dependencies.downloadType);
}

class RecordingLifecycle final : public InstallerLifecycle {
public:
    void launchApplication(const URL&) override { calls.push_back("launch"); }
    void hide() override { calls.push_back("hide"); }
    void terminate() override { calls.push_back("terminate"); }
    std::vector<std::string> calls;
};

class MinimumOnScreen : public ::testing::Test {
protected:
    void SetUp() override { MainExecutor::shared().useVirtualClock(); }
    void TearDown() override {
        // Queued work is drained while the clock is still virtual, so that nothing from this test
        // is left to run under the real clock or in the next test.
        MainExecutor::shared().runUntilIdle();
        MainExecutor::shared().useRealClock();
    }
    std::shared_ptr<RecordingLifecycle> inner = std::make_shared<RecordingLifecycle>();
    std::shared_ptr<MinimumOnScreenLifecycle> lifecycle =
        MinimumOnScreenLifecycle::make(inner, Duration::milliseconds(500));
};

TEST_F(MinimumOnScreen, HideAndTerminateWaitForTheMinimumInOrderButLaunchDoesNot) {
    // The launch goes straight through, while hide and terminate are kept in the order they were
    // asked for.
    lifecycle->launchApplication(kBrowser);
    lifecycle->hide();
    lifecycle->terminate();
    EXPECT_THAT(inner->calls, ElementsAre("launch"));
    // Not shown yet: time alone does not release them.
    MainExecutor::shared().advance(Duration::seconds(1));
    EXPECT_THAT(inner->calls, ElementsAre("launch"));

    // The 500 ms count from this call, not from the requests: the second that passed before it
    // earns nothing. At 499 ms both calls are still held, and one more millisecond releases them.
    lifecycle->windowShown();
    MainExecutor::shared().advance(Duration::milliseconds(499));
    EXPECT_THAT(inner->calls, ElementsAre("launch"));
    MainExecutor::shared().advance(Duration::milliseconds(1));
    EXPECT_THAT(inner->calls, ElementsAre("launch", "hide", "terminate"));
}

TEST_F(MinimumOnScreen, WithoutAWindowNothingWaits) {
    lifecycle->hide();
    // Releases the hide that was already waiting, and lets the later terminate() pass without any
    // clock movement.
    lifecycle->withoutWindow();
    EXPECT_THAT(inner->calls, ElementsAre("hide"));
    lifecycle->terminate();
    EXPECT_THAT(inner->calls, ElementsAre("hide", "terminate"));
}

TEST_F(MinimumOnScreen, AfterTheMinimumHideAndTerminateRunAtOnce) {
    lifecycle->windowShown();
    // A repeated report with no time between the two must be harmless: 500 ms later the wait is
    // over.
    lifecycle->windowShown();
    MainExecutor::shared().advance(Duration::milliseconds(500));
    lifecycle->hide();
    EXPECT_THAT(inner->calls, ElementsAre("hide"));
    lifecycle->terminate();
    EXPECT_THAT(inner->calls, ElementsAre("hide", "terminate"));
}

}  // namespace
}  // namespace nvk

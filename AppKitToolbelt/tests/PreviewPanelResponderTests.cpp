/*
 * Drives a PreviewPanelResponder with a recording panel installed as the shared one. Showing makes
 * the responder first responder at once, but ordering the panel front is left to a job on the main
 * executor; after that the responder is the panel's controller, data source and delegate. Ending
 * control clears the data source and delegate and queues the dismissal callback. The tests
 * therefore run the executor until idle between a call and its later effects.
 */
#include "nvk/MainExecutor.h"
#include "nvk/NSApplication.h"
#include "nvk/NotificationCenter.h"
#include "nvk/PreviewPanelResponder.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace preview_panel_responder_tests {

using namespace nvk;

class PathItem final : public QLPreviewItem {
public:
    explicit PathItem(std::string path) : url_(URL::fileURL(path)) {}
    std::optional<URL> previewItemURL() const override { return url_; }

private:
    URL url_;
};

// The controller type given to the responder template: it names its item type as Item and hands
// out shared pointers. The copies of the list still point to the same items, so the tests can
// compare items by identity.
struct Files {
    using Item = PathItem;
    std::vector<std::shared_ptr<PathItem>> items;
    std::vector<std::shared_ptr<PathItem>> previewItems() const { return items; }
};

// The shared panel as a fake: records the messages it is sent.
class RecordingPanel final : public QLPreviewPanel {
public:
    explicit RecordingPanel(std::shared_ptr<NSApplication> app) : QLPreviewPanel(std::move(app)) {}
    std::vector<std::string> log;
    // The base class still runs after the entry is logged, because the tests need a panel that
    // really comes up and takes a controller.
    void makeKeyAndOrderFront() override {
        log.push_back("makeKeyAndOrderFront");
        QLPreviewPanel::makeKeyAndOrderFront();
    }
    void close() override {
        log.push_back("close");
        QLPreviewPanel::close();
    }
    // Only logged, as is the refresh below: the base class is not called, so neither changes the
    // state of the panel here.
    void reloadData() override { log.push_back("reloadData"); }
    void refreshCurrentPreviewItem() override { log.push_back("refresh"); }
};

// Members are built in the order of their declaration, and each needs earlier ones: the
// application takes the centre, the window and panel take the application, and the responder takes
// the window. The dismissal closure captures this, so a fixture has to stay where it was made.
struct Fixture {
    NotificationCenter center;
    std::shared_ptr<NSApplication> app = NSApplication::make(center);
    std::shared_ptr<NSWindow> window = NSWindow::make(app);
    std::shared_ptr<RecordingPanel> panel = std::make_shared<RecordingPanel>(app);
    int dismissals = 0;
    std::shared_ptr<PreviewPanelResponder<Files>> responder =
        PreviewPanelResponder<Files>::make(window, [this] { ++dismissals; });
    Files files{{std::make_shared<PathItem>("/tmp/a.png"), std::make_shared<PathItem>("/tmp/b.txt")}};

    Fixture() {
        QLPreviewPanel::setSharedPreviewPanel(panel);
        window->makeKeyAndOrderFront();
    }
    // The shared panel belongs to the whole process, so it is reset here to keep this fixture's
    // panel out of the next test.
    ~Fixture() { QLPreviewPanel::resetSharedPreviewPanel(); }
};

TEST(PreviewPanelResponderTests, ShowTakesControlAndFeedsThePanelTheControllersItems) {
    Fixture f;
    f.responder->setController(f.files);
    bool completed = false;
    f.responder->show([&] { completed = true; });
    EXPECT_EQ(f.window->firstResponder(), f.responder);
    // The panel is ordered front on a later turn, then the completion runs.
    EXPECT_FALSE(completed);
    EXPECT_TRUE(f.panel->log.empty());
    MainExecutor::shared().runUntilIdle();
    EXPECT_TRUE(completed);
    // One entry only: coming up asks for no extra reload or refresh.
    EXPECT_EQ(f.panel->log, std::vector<std::string>{"makeKeyAndOrderFront"});
    EXPECT_EQ(f.panel->currentController(), f.responder);
    EXPECT_EQ(f.panel->dataSource(), f.responder);
    EXPECT_EQ(f.panel->delegate(), f.responder);
    EXPECT_EQ(f.panel->currentPreviewItem(), f.files.items[0]);

    // Items by index, with the count as the first index out of range.
    EXPECT_EQ(f.responder->numberOfPreviewItemsInPreviewPanel(*f.panel), 2);
    EXPECT_EQ(f.responder->previewItemAtIndex(*f.panel, 1), f.files.items[1]);
    EXPECT_EQ(f.responder->previewItemAtIndex(*f.panel, 2), nullptr);
    EXPECT_EQ(f.responder->previewItemAtIndex(*f.panel, -1), nullptr);
    Rect content{};
    // The controller supplies neither a source frame nor a transition image, so the answers are
    // the null rectangle and a null pointer.
    EXPECT_TRUE(isNullRect(f.responder->sourceFrameOnScreenForPreviewItem(*f.panel, f.files.items[0])));
    EXPECT_EQ(f.responder->transitionImageForPreviewItem(*f.panel, f.files.items[0], content), nullptr);

    // On a visible panel the completion runs at once.
    completed = false;
    f.responder->show([&] { completed = true; });
    EXPECT_TRUE(completed);
}

TEST(PreviewPanelResponderTests, OnlyReplacingAControllerRefreshesThePanel) {
    Fixture f;
    f.responder->setController(f.files);
    f.responder->setController(Files{});
    f.responder->setController(std::nullopt);
    f.responder->setController(f.files);
    // Four assignments leave one refresh followed by one reload, so not every change sends
    // messages to the panel. The count below shows that the last assignment took effect all the
    // same.
    EXPECT_EQ(f.panel->log, (std::vector<std::string>{"refresh", "reloadData"}));
    EXPECT_EQ(f.responder->numberOfPreviewItems(), 2);
}

TEST(PreviewPanelResponderTests, EndingControlClearsThePanelAndQueuesOnDismiss) {
    Fixture f;
    f.responder->setController(f.files);
    f.responder->show();
    MainExecutor::shared().runUntilIdle();

    // A panel serving another data source is left alone.
    auto other = PreviewPanelResponder<Files>::make(f.window);
    f.panel->setDataSource(other);
    // The responder compares the panel's data source with itself. On a mismatch it also stays
    // first responder and queues no dismissal.
    f.responder->endPreviewPanelControl(*f.panel);
    EXPECT_EQ(f.panel->dataSource(), other);
    EXPECT_EQ(f.window->firstResponder(), f.responder);
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(f.dismissals, 0);

    f.panel->setDataSource(f.responder);
    // As the data source again, the responder goes all the way: it clears the data source and the
    // delegate, gives up first responder and queues one callback.
    f.responder->dismiss();
    EXPECT_EQ(f.panel->dataSource(), nullptr);
    EXPECT_EQ(f.panel->delegate(), nullptr);
    EXPECT_EQ(f.window->firstResponder(), nullptr);
    EXPECT_EQ(f.dismissals, 0);  // on a later turn
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(f.dismissals, 1);
}

TEST(PreviewPanelResponderTests, WithoutAPanelShowDoesNothing) {
    Fixture f;
    // Without a shared panel, show must not take first responder, and the completion is dropped,
    // not kept for later.
    QLPreviewPanel::setSharedPreviewPanel(nullptr);
    bool completed = false;
    f.responder->show([&] { completed = true; });
    MainExecutor::shared().runUntilIdle();
    EXPECT_FALSE(completed);
    EXPECT_EQ(f.window->firstResponder(), nullptr);
}

TEST(PreviewPanelResponderTests, ASheetsResponderAttachesToTheOutermostWindow) {
    Fixture f;
    auto sheet = NSWindow::make(f.app);
    auto nested = NSWindow::make(f.app);
    f.window->beginSheet(sheet);
    sheet->beginSheet(nested);
    // The search climbs from nested through sheet to the window that has no sheet parent. A window
    // that is not a sheet is its own result, as the last check shows.
    EXPECT_EQ(outermostSheetParent(nested), f.window);
    auto responder = PreviewPanelResponder<Files>::make(nested);
    EXPECT_EQ(responder->window(), f.window);
    EXPECT_EQ(PreviewPanelResponder<Files>::make(f.window)->window(), f.window);
}

TEST(PreviewPanelResponderTests, TheLastReleaseOffTheMainThreadDestroysOnTheMainThread) {
    Fixture f;
    auto responder = PreviewPanelResponder<Files>::make(f.window);
    std::weak_ptr<PreviewPanelResponder<Files>> weak = responder;
    // Moving the pointer into the closure gives the thread the last strong reference, so the reset
    // happens off the main thread. Joining first makes sure the job is queued before it is
    // counted.
    std::thread([r = std::move(responder)]() mutable { r.reset(); }).join();
    // Destruction waits as a single job on the main executor. The exact count relies on no other
    // job being pending at this point.
    EXPECT_EQ(MainExecutor::shared().pendingJobCount(), 1u);
    MainExecutor::shared().runUntilIdle();
    EXPECT_TRUE(weak.expired());
}

}  // namespace preview_panel_responder_tests

/*
 * Drives QLPreviewPanel through test doubles that record what it does. One test follows control
 * along the responder chain of the key window, using a log that several responders share. Another
 * feeds the panel from a changeable item list and reads back what reached the backend. The last
 * covers the lifetime of the shared panel. Expected values are whole sequences, so an extra,
 * missing or reordered call fails too.
 */
#include "nvk/NSApplication.h"
#include "nvk/NSResponder.h"
#include "nvk/NSWindow.h"
#include "nvk/NotificationCenter.h"
#include "nvk/QLPreviewPanel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace nvk;

namespace ql_preview_panel_tests {

class ControllingResponder final : public NSResponder, public QLPreviewPanelController {
public:
    // The log is borrowed, not owned, and must outlive any control callback. Sharing one log
    // between responders is what makes the order of their begin and end calls visible.
    ControllingResponder(std::string name, bool accepts, std::vector<std::string>* log)
        : name_(std::move(name)), accepts_(accepts), log_(log) {}
    bool acceptsFirstResponder() const override { return true; }
    bool acceptsPreviewPanelControl(QLPreviewPanel&) override { return accepts_; }
    void beginPreviewPanelControl(QLPreviewPanel&) override { log_->push_back("begin " + name_); }
    void endPreviewPanelControl(QLPreviewPanel&) override { log_->push_back("end " + name_); }

private:
    std::string name_;
    bool accepts_;
    std::vector<std::string>* log_;
};

class FileItem final : public QLPreviewItem {
public:
    explicit FileItem(std::string path) : url_(URL::fileURL(path)) {}
    std::optional<URL> previewItemURL() const override { return url_; }

private:
    URL url_;
};

class Items final : public QLPreviewPanelDataSource {
public:
    // Public so that a test can change the list behind the panel's back; the count is read afresh
    // on each call.
    std::vector<std::shared_ptr<QLPreviewItem>> items;
    long numberOfPreviewItemsInPreviewPanel(QLPreviewPanel&) override { return static_cast<long>(items.size()); }
    std::shared_ptr<QLPreviewItem> previewItemAtIndex(QLPreviewPanel&, long index) override {
        // A negative index turns into a huge unsigned value, so at() throws for it just as it does
        // for an index past the end.
        return items.at(static_cast<std::size_t>(index));
    }
};

class RecordingBackend final : public QLPreviewPanelBackend {
public:
    std::vector<std::string> shown;
    // Records name, zero-based index and count, such as "b.txt 1/2", with "-" for a null item. A
    // non-null item must have a URL, since the optional is dereferenced unchecked.
    void show(QLPreviewPanel&, const std::shared_ptr<QLPreviewItem>& item, long index, long count) override {
        shown.push_back((item ? item->previewItemURL()->lastPathComponent() : std::string("-")) + " " +
                        std::to_string(index) + "/" + std::to_string(count));
    }
    void hide() override { shown.push_back("hidden"); }
};

TEST(QLPreviewPanelTests, TheFirstAcceptingResponderOfTheKeyWindowTakesControl) {
    NotificationCenter center;
    auto app = NSApplication::make(center);
    auto window = NSWindow::make(app);
    window->makeKeyAndOrderFront();
    std::vector<std::string> log;
    auto refusing = std::make_shared<ControllingResponder>("refusing", false, &log);
    auto accepting = std::make_shared<ControllingResponder>("accepting", true, &log);
    // The search starts at the first responder, which declines, so control can reach the accepting
    // one only through this link.
    refusing->setNextResponder(accepting);
    ASSERT_TRUE(window->makeFirstResponder(refusing));

    auto panel = std::make_shared<QLPreviewPanel>(app);
    panel->makeKeyAndOrderFront();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->currentController(), accepting);
    // Ordering front again keeps the same controller.
    panel->makeKeyAndOrderFront();
    EXPECT_EQ(log, std::vector<std::string>{"begin accepting"});

    auto other = std::make_shared<ControllingResponder>("other", true, &log);
    window->makeFirstResponder(other);
    // Control moves while the panel stays open: the old controller gets its end call before the
    // new one gets begin. Closing then ends control for the new one.
    panel->updateController();
    panel->close();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(panel->currentController(), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"begin accepting", "end accepting", "begin other", "end other"}));
}

TEST(QLPreviewPanelTests, ShowsTheDataSourcesCurrentItemThroughTheBackend) {
    NotificationCenter center;
    auto panel = std::make_shared<QLPreviewPanel>(NSApplication::make(center));
    auto backend = std::make_shared<RecordingBackend>();
    auto items = std::make_shared<Items>();
    items->items = {std::make_shared<FileItem>("/tmp/a.png"), std::make_shared<FileItem>("/tmp/b.txt")};
    panel->setBackend(backend);
    panel->setDataSource(items);
    panel->reloadData();  // hidden: nothing to show yet
    panel->makeKeyAndOrderFront();
    panel->setCurrentPreviewItemIndex(1);
    // Index 1 is now past the end of a one-item list, so the reload has to fall back to index 0
    // and show "a.png 0/1".
    items->items.pop_back();
    panel->reloadData();  // the index follows the shorter list
    panel->close();
    // The first entry comes from ordering the panel front; the reload while hidden added none.
    EXPECT_EQ(backend->shown, (std::vector<std::string>{"a.png 0/2", "b.txt 1/2", "a.png 0/1", "hidden"}));
    EXPECT_EQ(panel->currentPreviewItemIndex(), 0);
}

TEST(QLPreviewPanelTests, TheSharedPanelCanBeReplacedOrRemoved) {
    auto made = QLPreviewPanel::sharedPreviewPanel();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(QLPreviewPanel::sharedPreviewPanel(), made);
    // Setting null is remembered: the getter returns null instead of making a new panel, until the
    // reset below restores creation on demand.
    QLPreviewPanel::setSharedPreviewPanel(nullptr);
    EXPECT_EQ(QLPreviewPanel::sharedPreviewPanel(), nullptr);
    EXPECT_FALSE(QLPreviewPanel::sharedPreviewPanelExists());
    QLPreviewPanel::resetSharedPreviewPanel();
    EXPECT_NE(QLPreviewPanel::sharedPreviewPanel(), nullptr);
}

}  // namespace ql_preview_panel_tests

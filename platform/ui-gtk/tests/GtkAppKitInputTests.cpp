// An AppKit view inside the declarative content of a real window takes
// the middle and secondary buttons, pointer motion and the wheel, driven
// with xdotool under the display (Xvfb in CI); a screenshot goes to the
// build folder.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "nvk/NSScrollView.h"
#include "nvk/NSWindow.h"
#include "nvk/test/TestWindowManager.h"
#include "nvk/test/XInput.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/NSViewRepresentable.h"

namespace nvk::ui::gtk_appkit_input_tests {

using Log = std::vector<std::string>;

class Recorder : public NSView {
public:
    Recorder(std::shared_ptr<Log> log, Rect frame) : NSView(frame), log_(std::move(log)) {
        setWantsLayer(true);
        layer()->backgroundColor = NSColor::sRGB(0.2, 0.5, 0.9);
    }
    void rightMouseDown(const NSEvent& e) override { add("rightDown " + std::to_string(e.buttonNumber())); }
    void rightMouseUp(const NSEvent& e) override { add("rightUp " + std::to_string(e.buttonNumber())); }
    void otherMouseDown(const NSEvent& e) override { add("otherDown " + std::to_string(e.buttonNumber())); }
    void otherMouseUp(const NSEvent& e) override { add("otherUp " + std::to_string(e.buttonNumber())); }
    void mouseMoved(const NSEvent&) override { addMotion("moved"); }
    void mouseEntered(const NSEvent&) override { addMotion("entered"); }

private:
    void add(std::string entry) { log_->push_back(std::move(entry)); }
    // Motion repeats; one entry per kind in a row is enough here.
    void addMotion(std::string entry) {
        if (log_->empty() || log_->back() != entry) log_->push_back(std::move(entry));
    }
    std::shared_ptr<Log> log_;
};

struct RecorderView {
    std::shared_ptr<Log> log;
    std::shared_ptr<Recorder> makeNSView(NSViewRepresentableContext<RecorderView>&) const {
        return std::make_shared<Recorder>(log, Rect{0, 0, 200, 100});
    }
    void updateNSView(Recorder&, NSViewRepresentableContext<RecorderView>&) const {}
};

class FlippedDocument : public NSView {
public:
    using NSView::NSView;
    bool isFlipped() const override { return true; }
};

struct ScrollerView {
    std::shared_ptr<std::shared_ptr<NSScrollView>> made;
    std::shared_ptr<NSScrollView> makeNSView(NSViewRepresentableContext<ScrollerView>&) const {
        auto scroll = NSScrollView::make({0, 0, 200, 100});
        scroll->setHasVerticalScroller(true);
        scroll->setDocumentView(std::make_shared<FlippedDocument>(Rect{0, 0, 200, 400}));
        *made = scroll;
        return scroll;
    }
    void updateNSView(NSScrollView&, NSViewRepresentableContext<ScrollerView>&) const {}
};

bool run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int status = 0;
    bool ok = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr,
                           &status, nullptr);
    return ok && g_spawn_check_wait_status(status, nullptr);
}

// xdotool at a point of the drawing area, then the given actions.
bool pointerAt(GtkWidget* area, Point p, std::vector<std::string> then) {
    GtkNative* native = gtk_widget_get_native(area);
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(native, &sx, &sy);
    graphene_point_t in = GRAPHENE_POINT_INIT(static_cast<float>(p.x), static_cast<float>(p.y)), out;
    if (!gtk_widget_compute_point(area, GTK_WIDGET(native), &in, &out)) return false;
    auto xid = nvk::test::xWindowOf(area);
    std::vector<std::string> args{"xdotool", "mousemove", "--window", xid, std::to_string(int(sx + out.x)),
                                  std::to_string(int(sy + out.y))};
    args.insert(args.end(), then.begin(), then.end());
    return run(args);
}

bool contains(const Log& log, const std::string& entry) { return std::find(log.begin(), log.end(), entry) != log.end(); }

TEST(GtkAppKitInput, EveryButtonMotionAndTheWheelReachAnEmbeddedAppKitView) {
    if (!nvk::test::onX11Display()) GTEST_SKIP() << "no X display";
    char* xdotool = g_find_program_in_path("xdotool");
    if (!xdotool) GTEST_SKIP() << "no xdotool";
    g_free(xdotool);
    MainExecutorGLibSource::install();

    auto log = std::make_shared<Log>();
    auto scroll = std::make_shared<std::shared_ptr<NSScrollView>>();
    GtkHost::Options options;
    options.colorScheme = ColorScheme::light;
    options.size = {200, 200};
    auto host = GtkHost::make(VStack({.spacing = 0}, {representable(RecorderView{log}) | frame(200, 100),
                                                      representable(ScrollerView{scroll}) | frame(200, 100)}),
                              options);
    auto window = NSWindow::make();
    window->setTitle("AppKit input");
    host->attach(window);
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(runMainLoopUntil([&] { return host->framesDrawn() > 0 && gtk_widget_get_mapped(host->drawingArea()); }, 20));

    // The 200 x 200 content is centred in the window.
    const Point origin{(gtk_widget_get_width(host->drawingArea()) - 200) / 2.0,
                       (gtk_widget_get_height(host->drawingArea()) - 200) / 2.0};
    const Point recorder{origin.x + 100, origin.y + 50}, scroller{origin.x + 100, origin.y + 150};
    ASSERT_TRUE(pointerAt(host->drawingArea(), recorder, {"mousemove_relative", "3", "3"}));
    EXPECT_TRUE(runMainLoopUntil([&] { return contains(*log, "entered") && contains(*log, "moved"); }, 10));
    // Each click is one press and one release, whatever the button: the
    // middle, the secondary and the back and forward buttons (X's 8 and 9).
    struct Click {
        const char* xButton;
        Log entries;
    };
    const Click clicks[] = {{"2", {"otherDown 2", "otherUp 2"}},
                            {"3", {"rightDown 1", "rightUp 1"}},
                            {"8", {"otherDown 7", "otherUp 7"}},
                            {"9", {"otherDown 8", "otherUp 8"}}};
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.xButton);
        log->clear();
        ASSERT_TRUE(pointerAt(host->drawingArea(), recorder, {"click", click.xButton}));
        // Every handler of an event runs in its one dispatch: a second
        // handler of the release has run once the first one has.
        EXPECT_TRUE(runMainLoopUntil([&] { return contains(*log, click.entries.back()); }, 10));
        Log buttons;
        std::copy_if(log->begin(), log->end(), std::back_inserter(buttons),
                     [](const std::string& e) { return e != "moved" && e != "entered"; });
        EXPECT_EQ(buttons, click.entries);
    }

    // Button 5 is a wheel step down: the AppKit document moves up.
    ASSERT_TRUE(*scroll);
    ASSERT_TRUE(pointerAt(host->drawingArea(), scroller, {"click", "5"}));
    EXPECT_TRUE(runMainLoopUntil([&] { return (*scroll)->contentView()->bounds().minY() > 0; }, 10));
    host->refresh();
    runMainLoopUntil([] { return false; }, 0.2);
    host->saveScreenshot(NVK_SCREENSHOT_DIR "/appkit-input.png");
    window->close();
}

}  // namespace nvk::ui::gtk_appkit_input_tests

/*
 * Checks the application and window models through what they emit: notifications caught by a
 * recorder and calls caught by a fake backend, both compared as ordered lists of strings. Most
 * tests make their own notification center and application, so their records hold no foreign
 * events. The drawing appearance, the main bundle and the standard defaults belong to the whole
 * process, so tests that change them put them back or remove their entries. Recorders are attached
 * after the set-up steps whose notifications should not count.
 */
#include "nvk/Bundle.h"
#include "nvk/NSApplication.h"
#include "nvk/NSRunningApplication.h"
#include "nvk/NSWindow.h"
#include "nvk/UserDefaults.h"

#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>

using nvk::NotificationCenter;
using nvk::NSApplication;
using nvk::NSWindow;
using nvk::WindowResizability;

namespace ns_application_tests {

// Turns each call into a short string, so one vector comparison checks the calls, their arguments
// and their order.
struct RecordingBackend : nvk::WindowBackend {
    std::vector<std::string> calls;
    void show(bool makeKey) override { calls.push_back(makeKey ? "show key" : "show"); }
    void hide() override { calls.push_back("hide"); }
    void close() override { calls.push_back("close"); }
    void setTitle(const std::string& t) override { calls.push_back("title " + t); }
    void setTitlebarHidden(bool h) override { calls.push_back(h ? "titlebar hidden" : "titlebar shown"); }
    void setResizability(WindowResizability r) override {
        calls.push_back(r == WindowResizability::contentSize ? "content size" : "other size");
    }
    void setMiniaturized(bool m) override { calls.push_back(m ? "minimize" : "unminimize"); }
    // The result of setMaximized(): true tells the window that the backend takes over zooming,
    // false that it does not. Either way the request is recorded.
    bool maximizes = false;
    bool setMaximized(bool m) override {
        calls.push_back(m ? "maximize" : "unmaximize");
        return maximizes;
    }
};

// Observes every name from every sender. The callback holds this, so a Recorder must stay where it
// was built. names is declared before token, so it exists before the observation starts and
// outlives it.
struct Recorder {
    std::vector<std::string> names;
    nvk::NotificationObservation token;
    explicit Recorder(NotificationCenter& c)
        : token(c.addObserver(std::nullopt, nullptr, [this](const nvk::Notification& n) { names.push_back(n.name); })) {}
};


// Of three setActive() calls the second repeats the current state and posts nothing, so two
// changes give four names, each will before its did.
TEST(NSApplicationTests, ActivationPostsPlatformNotificationsOnChangeOnly) {
    NotificationCenter center;
    auto app = NSApplication::make(center);
    Recorder rec(center);
    std::shared_ptr<const void> sender;
    // Filtered to this application as sender; the stored object then shows that the notification
    // carries the application itself.
    auto token = center.addObserver(std::string(NSApplication::didBecomeActiveNotification), app,
                                    [&](const nvk::Notification& n) { sender = n.object; });
    app->setActive(true);
    app->setActive(true);
    app->setActive(false);
    EXPECT_EQ(rec.names, (std::vector<std::string>{
                             "NSApplicationWillBecomeActiveNotification", "NSApplicationDidBecomeActiveNotification",
                             "NSApplicationWillResignActiveNotification", "NSApplicationDidResignActiveNotification"}));
    EXPECT_EQ(sender.get(), app.get());
}

TEST(NSApplicationTests, HideHidesVisibleWindowsAndUnhideRestoresThem) {
    NotificationCenter center;
    auto app = NSApplication::make(center);
    auto shown = NSWindow::make(app);
    auto backend = std::make_shared<RecordingBackend>();
    shown->setBackend(backend);
    shown->makeKeyAndOrderFront();
    auto neverShown = NSWindow::make(app);
    app->activate();
    // Starts after activate(), so that the first recorded name is the one hide() posts.
    Recorder rec(center);

    app->hide();
    EXPECT_TRUE(app->isHidden());
    EXPECT_FALSE(app->isActive());
    EXPECT_FALSE(shown->isVisible());
    // Only the ends are compared, because hiding also makes the application inactive and other
    // notifications may come between.
    EXPECT_EQ(rec.names.front(), "NSApplicationWillHideNotification");
    EXPECT_EQ(rec.names.back(), "NSApplicationDidHideNotification");

    app->unhide();
    EXPECT_TRUE(shown->isVisible());
    EXPECT_FALSE(neverShown->isVisible());
    // The first three calls are the window's state, replayed by setBackend(). Unhiding ends in
    // plain "show", without asking for key status again, and the window that was never shown stays
    // out.
    EXPECT_EQ(backend->calls, (std::vector<std::string>{"title ", "titlebar shown", "other size", "show key", "hide",
                                                        "show"}));
}

TEST(NSApplicationTests, DrawingAppearanceOutsideDrawingIsTheSharedApplications) {
    using nvk::NSAppearance;
    // The shared application outlives this test, so the destructor returns it to the light
    // appearance even if a check fails midway.
    struct RestoreLight {
        ~RestoreLight() { NSApplication::shared()->setEffectiveAppearance(NSAppearance::aqua()); }
    } restore;
    NSApplication::shared()->setEffectiveAppearance(NSAppearance::darkAqua());
    EXPECT_EQ(NSAppearance::currentDrawingAppearance(), NSAppearance::darkAqua());
    NSAppearance onAnotherThread;
    // The new thread has no drawing pass of its own, so it too must see the shared application's
    // appearance. join() comes before the read, so onAnotherThread is not used while it is
    // written.
    std::thread([&] { onAnotherThread = NSAppearance::currentDrawingAppearance(); }).join();
    EXPECT_EQ(onAnotherThread, NSAppearance::darkAqua());

    // A drawing pass sets its own and hands back to the application's.
    NSAppearance inside;
    NSAppearance::aqua().performAsCurrentDrawingAppearance([&] { inside = NSAppearance::currentDrawingAppearance(); });
    EXPECT_EQ(inside, NSAppearance::aqua());
    NSApplication::shared()->setEffectiveAppearance(NSAppearance::darkAqua());
    EXPECT_EQ(NSAppearance::currentDrawingAppearance(), NSAppearance::darkAqua());

    // Another application is no process's drawing appearance.
    NotificationCenter center;
    NSApplication::make(center)->setEffectiveAppearance(NSAppearance::aqua());
    EXPECT_EQ(NSAppearance::currentDrawingAppearance(), NSAppearance::darkAqua());
    NSApplication::shared()->setEffectiveAppearance(NSAppearance::aqua());
    EXPECT_EQ(NSAppearance::currentDrawingAppearance(), NSAppearance::aqua());
}

TEST(NSApplicationTests, TerminateUsesTheTerminator) {
    NotificationCenter center;
    auto app = NSApplication::make(center);
    Recorder rec(center);
    int terminated = 0;
    // Replaces the real ending of the process, which would take the test run with it.
    app->setTerminator([&] { ++terminated; });
    app->terminate();
    EXPECT_EQ(terminated, 1);
    EXPECT_EQ(rec.names, (std::vector<std::string>{"NSApplicationWillTerminateNotification"}));
}

TEST(NSWindowTests, ModelAndBackendFollowTheInstallerWindowSetUp) {
    NotificationCenter center;
    auto app = NSApplication::make(center);
    auto window = NSWindow::make(app);
    window->setIdentifier(nvk::NSUserInterfaceItemIdentifier{"main"});
    window->setTitle("Installer");
    window->setTitlebarHidden(true);
    window->setResizability(WindowResizability::contentSize);
    auto backend = std::make_shared<RecordingBackend>();
    // Attached after the properties are set, so the backend must receive them from the model:
    // title, title bar, then resizability. The identifier causes no call.
    window->setBackend(backend);
    window->makeKeyAndOrderFront();
    EXPECT_EQ(backend->calls, (std::vector<std::string>{"title Installer", "titlebar hidden", "content size", "show key"}));
    EXPECT_EQ(app->keyWindow(), window);
    EXPECT_EQ(window->identifier()->rawValue, "main");

    auto other = NSWindow::make(app);
    other->makeKeyAndOrderFront();
    EXPECT_FALSE(window->isKeyWindow());
    EXPECT_EQ(app->keyWindow(), other);

    Recorder rec(center);
    window->close();
    // The second close() must do nothing; the count of one will-close notification below depends
    // on it.
    window->close();
    EXPECT_TRUE(window->isClosed());
    EXPECT_EQ(std::count(rec.names.begin(), rec.names.end(), "NSWindowWillCloseNotification"), 1);
    EXPECT_EQ(backend->calls.back(), "close");
    EXPECT_EQ(app->windows(), (std::vector<std::shared_ptr<NSWindow>>{other}));
    window->makeKeyAndOrderFront();
    // Closing is final: ordering front afterwards does not bring the window back, and the
    // application no longer lists it.
    EXPECT_FALSE(window->isVisible());
}

// Zoom asks a backend that can for the window manager's maximize and leaves
// the frame to the manager; the model follows what the manager reports.
// (Without such a backend the window takes the visible frame: NSEventTests.)
TEST(NSWindowTests, ZoomAsksTheBackendToMaximize) {
    NotificationCenter center;
    auto app = NSApplication::make(center);
    auto window = NSWindow::make(app);
    window->setFrame({100, 100, 300, 200}, false);
    auto backend = std::make_shared<RecordingBackend>();
    backend->maximizes = true;
    window->setBackend(backend);
    // Drops the state replayed by setBackend(), so the final comparison sees the zoom requests
    // alone.
    backend->calls.clear();
    window->zoom();
    EXPECT_TRUE(window->isZoomed());
    // The model keeps its own frame even though it counts as zoomed; a new size would have to come
    // from the window manager.
    EXPECT_EQ(window->frame(), (nvk::Rect{100, 100, 300, 200}));
    window->backendDidChangeMaximized(false);  // restored with the manager's own button
    EXPECT_FALSE(window->isZoomed());
    window->backendDidChangeMaximized(true);
    // The window manager has just reported the window as maximized, so this zoom() goes the other
    // way and restores it.
    window->zoom();
    EXPECT_FALSE(window->isZoomed());
    // Two zoom() calls give two requests. The two reports from the backend update the model
    // without being sent back to it.
    EXPECT_EQ(backend->calls, (std::vector<std::string>{"maximize", "unmaximize"}));
    window->close();
}

TEST(NSRunningApplicationTests, LocalizedNameFromMainBundle) {
    namespace fs = std::filesystem;
    // A writable array, because mkdtemp() replaces the XXXXXX in place with the name it picked.
    char pattern[] = "/tmp/nvk-running-XXXXXX";
    fs::path dir = ::mkdtemp(pattern);
    fs::create_directories(dir / "A.app/Contents");
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the bundle is read.
    std::ofstream(dir / "A.app/Contents/Info.plist")
        << "<plist><dict><key>CFBundleName</key><string>Short</string>"
           "<key>CFBundleDisplayName</key><string>Vesk Installer</string></dict></plist>";
    fs::create_directories(dir / "B.app/Contents");
    std::ofstream(dir / "B.app/Contents/Info.plist") << "<plist><dict/></plist>";

    nvk::Bundle::setMain(nvk::Bundle::at(dir / "A.app"));
    // With both names present, CFBundleDisplayName wins over CFBundleName.
    EXPECT_EQ(nvk::NSRunningApplication::current()->localizedName(), "Vesk Installer");
    nvk::Bundle::setMain(nvk::Bundle::at(dir / "B.app"));
    // A property list with neither name gives an empty optional, not an empty string.
    EXPECT_FALSE(nvk::NSRunningApplication::current()->localizedName());
    // The main bundle is set for the whole process, so it is cleared before its folder is deleted.
    nvk::Bundle::setMain(nullptr);
    fs::remove_all(dir);
}

}  // namespace ns_application_tests

namespace ns_application_tests {

// Each step's notifications, in order, and the window's state after it.
TEST(NSWindowTests, MiniaturizeOcclusionAndKeyPostTheirNotificationsOnChangeOnly) {
    NotificationCenter center;
    auto app = NSApplication::make(center);
    auto window = NSWindow::make(app);
    auto backend = std::make_shared<RecordingBackend>();
    window->setBackend(backend);
    Recorder rec(center);
    // One action with the exact notifications it must post, in order, and the three states that
    // must hold after it. An empty posted list demands silence.
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> posted;
        bool miniaturized;
        bool occlusionVisible;
        bool visible;
    };
    const std::string key = "NSWindowDidBecomeKeyNotification", resign = "NSWindowDidResignKeyNotification",
                      occl = "NSWindowDidChangeOcclusionStateNotification",
                      mini = "NSWindowDidMiniaturizeNotification", demini = "NSWindowDidDeminiaturizeNotification",
                      vis = "nvk.NSWindow.isVisibleDidChange";
    // A miniaturized window is not visible: miniaturizing and restoring
    // each change isVisible once; on another workspace it stays visible.
    std::vector<Step> steps{
        {"front and key", [&] { window->makeKeyAndOrderFront(); }, {vis, key, occl}, false, true, true},
        {"miniaturize", [&] { window->miniaturize(); }, {mini, vis, occl}, true, false, false},
        {"again", [&] { window->miniaturize(); }, {}, true, false, false},
        {"window manager restores", [&] { window->backendDidChangeMiniaturized(false); }, {demini, vis, occl}, false, true, true},
        {"on another workspace", [&] { window->backendDidChangeOcclusion(false); }, {occl}, false, false, true},
        {"minimized there", [&] { window->backendDidChangeMiniaturized(true); }, {mini, vis}, true, false, false},
        {"back", [&] { window->backendDidChangeOcclusion(true); }, {}, true, false, false},
        {"front again", [&] { window->makeKeyAndOrderFront(); }, {demini, vis, occl}, false, true, true},
        {"order out", [&] { window->orderOut(); }, {vis, resign, occl}, false, false, false},
        {"miniaturize while out", [&] { window->miniaturize(); }, {mini}, true, false, false},
        {"order in miniaturized", [&] { window->orderFront(); }, {}, true, false, false},
        {"restore", [&] { window->deminiaturize(); }, {demini, vis, occl}, false, true, true},
    };
    // All steps act on the same window, so each starts from the state the one before left and the
    // order of the table matters. For example, "minimized there" posts no occlusion change because
    // the window was already hidden on another workspace, and "back" posts nothing because it is
    // still miniaturized.
    for (const auto& step : steps) {
        rec.names.clear();
        step.act();
        // The step's label is added to each failure, since all steps share these lines.
        EXPECT_EQ(rec.names, step.posted) << step.what;
        EXPECT_EQ(window->isMiniaturized(), step.miniaturized) << step.what;
        EXPECT_EQ(window->occlusionState().contains(nvk::NSWindowOcclusionState::visible), step.occlusionVisible)
            << step.what;
        EXPECT_EQ(window->isVisible(), step.visible) << step.what;
    }
    // A miniaturized window keeps its place in the application's order.
    window->miniaturize();
    EXPECT_EQ(app->orderedWindows(), (std::vector<std::shared_ptr<NSWindow>>{window}));
    // Only the model's own requests reach the backend; reports from it do not echo.
    std::vector<std::string> miniCalls;
    for (const auto& c : backend->calls)
        if (c == "minimize" || c == "unminimize") miniCalls.push_back(c);
    // The requests come from "miniaturize", "front again", "miniaturize while out", "restore" and
    // the call after the loop. The repeated miniaturize and the window manager's own restore and
    // minimize add none.
    EXPECT_EQ(miniCalls, (std::vector<std::string>{"minimize", "unminimize", "minimize", "unminimize", "minimize"}));
    EXPECT_EQ(window->level().rawValue, nvk::NSWindowLevel::normal);
    window->setLevel({nvk::NSWindowLevel::statusBar});
    EXPECT_EQ(window->level().rawValue, 25);
}

}  // namespace ns_application_tests

namespace ns_window_autosave_tests {

// A name of this run's own, removed again: the standard suite is shared.
struct AutosaveName {
    // The process id keeps test runs going on at the same time from sharing an entry. The
    // destructor removes the stored frame under the same prefixed key that the window writes.
    std::string name = "nvk.tests.autosave." + std::to_string(::getpid());
    ~AutosaveName() { nvk::UserDefaults::standard()->removeObject("NSWindow Frame " + name); }
};

TEST(NSWindowTests, FrameAutosaveKeepsTheFrameInTheSettingsStoreAndRestoresIt) {
    AutosaveName n;
    auto first = NSWindow::make();
    first->setFrame({{10, 20}, {300, 200}}, false);
    ASSERT_TRUE(first->setFrameAutosaveName(n.name));
    // From here on the window has an autosave name, so this resize is written to the store without
    // a further call.
    first->setFrame({{10, 20}, {640, 480}}, false);
    auto stored = nvk::UserDefaults::standard()->object("NSWindow Frame " + n.name);
    ASSERT_TRUE(stored && stored->dictionary());
    EXPECT_EQ(stored->dictionary()->find("width")->real(), 640);
    EXPECT_EQ(stored->dictionary()->find("height")->real(), 480);
    // A move alone is kept too (a window manager's, reported by the host).
    first->backendDidChangeFrame({{30, 40}, {640, 480}});
    stored = nvk::UserDefaults::standard()->object("NSWindow Frame " + n.name);
    EXPECT_EQ(stored->dictionary()->find("x")->real(), 30);
    EXPECT_EQ(stored->dictionary()->find("y")->real(), 40);

    // Another open window cannot take the name; once the first closes, a
    // new window named so takes the saved place and size.
    auto second = NSWindow::make();
    second->setFrame({{50, 60}, {100, 100}}, false);
    // A name belongs to one open window at a time; the refusal must also leave the stored frame
    // alone, as the restore below shows.
    EXPECT_FALSE(second->setFrameAutosaveName(n.name));
    first->close();
    ASSERT_TRUE(second->setFrameAutosaveName(n.name));
    // Combines both saves: the origin 30, 40 from the backend's report and the size 640 by 480
    // from setFrame(). The window's own 50, 60 and 100 by 100 are replaced.
    EXPECT_EQ(second->frame(), (nvk::Rect{{30, 40}, {640, 480}}));
    second->close();

    // An entry with a size alone (or a damaged place) keeps the window's
    // own origin.
    for (const auto& entry :
         {nvk::PropertyList(nvk::PropertyList::Dictionary{{"width", nvk::PropertyList(200.0)}, {"height", nvk::PropertyList(100.0)}}),
          nvk::PropertyList(nvk::PropertyList::Dictionary{{"x", nvk::PropertyList(1e12)},
                                                          {"y", nvk::PropertyList(5.0)},
                                                          {"width", nvk::PropertyList(200.0)},
                                                          {"height", nvk::PropertyList(100.0)}})}) {
        nvk::UserDefaults::standard()->set(entry, "NSWindow Frame " + n.name);
        auto third = NSWindow::make();
        third->setFrame({{70, 80}, {10, 10}}, false);
        ASSERT_TRUE(third->setFrameAutosaveName(n.name));
        // Both entries give the size 200 by 100. In the second, x is 1e12, so the whole origin is
        // dropped, including the usable y of 5, and the window stays at 70, 80.
        EXPECT_EQ(third->frame(), (nvk::Rect{{70, 80}, {200, 100}}));
        // Frees the name for the next round; while this window is open, another could not take it.
        third->close();
    }
}

TEST(NSWindowTests, FrameAutosaveRefusesBadNamesAndIgnoresDamagedEntries) {
    auto window = NSWindow::make();
    // The length of 3 is given because a plain literal would stop at the embedded NUL and pass
    // just "a".
    EXPECT_FALSE(window->setFrameAutosaveName(std::string("a\0b", 3)));
    EXPECT_FALSE(window->setFrameAutosaveName(std::string(257, 'x')));
    // A refused name leaves no trace: the window still has none.
    EXPECT_EQ(window->frameAutosaveName(), "");

    AutosaveName n;
    // Four ways to be unusable: a string instead of a dictionary, a negative width, a width of
    // 1e9, and a missing height.
    const std::vector<nvk::PropertyList> damaged = {
        nvk::PropertyList(std::string("640x480")),
        nvk::PropertyList(nvk::PropertyList::Dictionary{{"width", nvk::PropertyList(-5.0)}, {"height", nvk::PropertyList(10.0)}}),
        nvk::PropertyList(nvk::PropertyList::Dictionary{{"width", nvk::PropertyList(1e9)}, {"height", nvk::PropertyList(10.0)}}),
        nvk::PropertyList(nvk::PropertyList::Dictionary{{"width", nvk::PropertyList(200.0)}}),
    };
    for (const auto& entry : damaged) {
        nvk::UserDefaults::standard()->set(entry, "NSWindow Frame " + n.name);
        auto w = NSWindow::make();
        w->setFrame({{0, 0}, {320, 240}}, false);
        // A damaged entry does not make the name invalid. The window takes the name and keeps its
        // own size of 320 by 240.
        ASSERT_TRUE(w->setFrameAutosaveName(n.name));
        EXPECT_EQ(w->frame().size, (nvk::Size{320, 240}));
        w->close();
    }
    window->close();
}

TEST(NSWindowTests, ToolbarChangesReachTheBackendAndObservers) {
    // Extends the recording backend with the toolbar call, so that toolbar changes land in the
    // same list.
    struct Backend : ns_application_tests::RecordingBackend {
        void setToolbarShown(bool shown) override { calls.push_back(shown ? "toolbar" : "no toolbar"); }
    };
    auto window = NSWindow::make();
    auto backend = std::make_shared<Backend>();
    window->setBackend(backend);
    int posted = 0;
    // The window is made without an application of its own, so its notifications are watched on
    // the default center. The token must stay in scope for the counting to go on.
    auto token = NotificationCenter::defaultCenter().addObserver(
        std::string(NSWindow::toolbarDidChangeNotification), nullptr, [&](const nvk::Notification&) { ++posted; });
    window->setToolbar(std::make_shared<nvk::NSToolbar>());
    window->setToolbar(std::make_shared<nvk::NSToolbar>());
    window->setToolbar(nullptr);
    // Observers hear of all three changes, but the backend only of the toolbar appearing and going
    // away. Swapping one toolbar for another changes nothing for it, and attaching it to a window
    // without a toolbar sent no "no toolbar" either.
    EXPECT_EQ(posted, 3);
    EXPECT_EQ(std::count(backend->calls.begin(), backend->calls.end(), "toolbar"), 1);
    EXPECT_EQ(std::count(backend->calls.begin(), backend->calls.end(), "no toolbar"), 1);
    window->close();
}

}  // namespace ns_window_autosave_tests

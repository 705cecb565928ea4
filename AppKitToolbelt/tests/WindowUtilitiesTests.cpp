/*
 * Checks window helpers against a simulated desk of two displays: placing windows, bringing them
 * forward, reading their state and publishing their changes. Displays, pointer position and main
 * executor are shared by the process, so each test sets the pointer it needs and the desk removes
 * its displays when it ends. The relaunch tests are different: they start real programs in a
 * temporary directory and learn the outcome from files those programs write, polling until a file
 * appears.
 */
#include "nvk/MainExecutor.h"
#include "nvk/NSEvent.h"
#include "nvk/Sink.h"
#include "nvk/WindowUtilities.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace nvk;

namespace window_utilities_tests {

namespace fs = std::filesystem;

std::shared_ptr<NSScreen> makeScreen(Rect frame, Rect visible, std::uint32_t id) {
    NSScreen::Properties p;
    p.frame = frame;
    p.visibleFrame = visible;
    p.localizedName = "Display";
    p.deviceDescription["NSScreenNumber"] = id;
    return NSScreen::make(std::move(p));
}

// The members are initialised in the order they are declared, so both screens exist when the
// constructor installs them, and the notification center exists before the application that uses
// it. The destructor clears the shared screen source for the next test.
struct Desk {
    // Two 1000 x 800 displays side by side, each with a 25-point menu bar.
    std::shared_ptr<NSScreen> left = makeScreen({0, 0, 1000, 800}, {0, 0, 1000, 775}, 1);
    std::shared_ptr<NSScreen> right = makeScreen({1000, 0, 1000, 800}, {1000, 0, 1000, 775}, 2);
    NotificationCenter center;
    std::shared_ptr<NSApplication> app = NSApplication::make(center);
    Desk() { NSScreen::setSource(std::make_shared<FixedScreenSource>(std::vector{left, right})); }
    ~Desk() { NSScreen::setSource(nullptr); }
};

TEST(WindowUtilitiesTests, PlacementByFractionsOnTheVisibleFrame) {
    Desk desk;
    auto window = NSWindow::make(desk.app);
    window->setFrame({10, 10, 200, 100}, false);
    struct Case {
        double h, v, inset;
        Point origin;
    };
    // The fractions divide the space left in the 1000 x 775 visible frame, with v counted from the
    // top although y grows upward. For {0, 0, 20}, y is 775 - 100 - 20 = 655. For {1, 1, 20}, x is
    // 1000 - 200 - 20 = 780. Centred, the origin is (800 / 2, 675 / 2) = (400, 337.5).
    const Case cases[] = {
        {0, 0, 20, {20, 655}},      // top-left corner 20 points inside, below the menu bar
        {1, 1, 20, {780, 20}},      // bottom-right
        {0.5, 0.5, 0, {400, 337.5}},
        {0, 1, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        place(*window, *desk.left, c.h, c.v, c.inset);
        EXPECT_EQ(window->frame(), (Rect{c.origin, {200, 100}})) << c.h << ", " << c.v << ", " << c.inset;
    }
}

TEST(WindowUtilitiesTests, PlacementOnTheMouseScreenFallsBack) {
    Desk desk;
    auto window = NSWindow::make(desk.app);
    window->setFrame({10, 10, 200, 100}, false);
    std::vector<std::string> log;
    auto record = [&](const std::string& line) { log.push_back(line); };
    // x = 1500 lies on the right display, so the left edge there is x = 1000, and v = 1 puts the
    // window at the bottom.
    NSEvent::setMouseLocation({1500, 400});
    placeOnMouseScreen(*window, 0, 1, 0, record);
    EXPECT_EQ(window->frame().origin, (Point{1000, 0}));
    EXPECT_TRUE(log.empty());
    // This point is on neither display. The window was just moved to the right one, so falling
    // back to its own screen leaves it in place.
    NSEvent::setMouseLocation({-50, -50});
    placeOnMouseScreen(*window, 0, 1, 0, record);
    EXPECT_EQ(log, std::vector<std::string>{"mouseScreen is nil, falling back to window screen"});
    EXPECT_EQ(window->frame().origin, (Point{1000, 0}));
    // With no displays at all both lookups fail, and the log shows the fallbacks in the order they
    // are tried.
    NSScreen::setSource(nullptr);
    log.clear();
    placeOnMouseScreen(*window, 0, 1, 0, record);
    EXPECT_EQ(log, (std::vector<std::string>{"mouseScreen is nil, falling back to window screen",
                                             "mouseScreen and window screen are nil, falling back to center()"}));
}

TEST(WindowUtilitiesTests, BringingToFrontOrdersActivatesAndMovesToThePointer) {
    Desk desk;
    auto window = NSWindow::make(desk.app);
    window->setIdentifier(NSUserInterfaceItemIdentifier{"Main"});
    window->setFrame({100, 100, 200, 100}, false);
    auto other = NSWindow::make(desk.app);
    // Another window is put in front first, so that the checks below prove a real change of order.
    other->makeKeyAndOrderFront();
    NSEvent::setMouseLocation({1500, 400});
    bringWindowToFront(NSUserInterfaceItemIdentifier{"Nothing"}, desk.app);
    // The work is deferred, so the executor is drained before checking that an unknown identifier
    // did nothing.
    MainExecutor::shared().runUntilIdle();
    EXPECT_FALSE(desk.app->isActive());

    bringWindowToFront(NSUserInterfaceItemIdentifier{"Main"}, desk.app);
    EXPECT_FALSE(window->isKeyWindow());  // deferred to the main executor
    MainExecutor::shared().runUntilIdle();
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_TRUE(desk.app->isActive());
    EXPECT_EQ(desk.app->orderedWindows().front(), window);
    // x is 1000 + (1000 - 200) / 2 = 1400 and y is (775 - 100) / 2 = 337.5, taken from the visible
    // frame without the menu bar.
    EXPECT_EQ(window->frame(), (Rect{1400, 337.5, 200, 100}));  // centred on the pointer's display
    // On the same display the frame stays; an inactive application is still activated.
    desk.app->setActive(false);
    bringWindowToFront(NSUserInterfaceItemIdentifier{"Main"}, desk.app);
    MainExecutor::shared().runUntilIdle();
    EXPECT_TRUE(desk.app->isActive());
    EXPECT_EQ(window->frame(), (Rect{1400, 337.5, 200, 100}));
}

TEST(WindowUtilitiesTests, StandardButtonsAndStateReadOuts) {
    Desk desk;
    auto window = NSWindow::make(desk.app);
    EXPECT_FALSE(areStandardWindowButtonsHidden(*window));
    setStandardWindowButtonsHidden(*window, true);
    EXPECT_TRUE(areStandardWindowButtonsHidden(*window));
    window->setStyleMask(NSWindowStyleMask::borderless);
    EXPECT_TRUE(areStandardWindowButtonsHidden(*window));  // no buttons at all
    // Without a content view the width is absent, while the bounds are empty and the direction
    // falls back to left to right.
    EXPECT_EQ(contentWidth(*window), std::nullopt);
    EXPECT_EQ(contentBounds(*window), Rect{});
    EXPECT_EQ(contentLayoutDirection(*window), NSUserInterfaceLayoutDirection::leftToRight);
    window->setContentView(NSView::make());
    EXPECT_EQ(contentWidth(*window), window->frame().width());
    EXPECT_EQ(firstKeyWindow(desk.app), nullptr);
    window->makeKeyAndOrderFront();
    EXPECT_EQ(firstKeyWindow(desk.app), window);
}

TEST(WindowUtilitiesTests, PublishersReportTransitionsOnceAndSkipUnchangedWidths) {
    Desk desk;
    auto window = NSWindow::make(desk.app);
    window->setContentView(NSView::make());
    // Set before subscribing, so 300 is the starting width and is not reported. The first value
    // expected below is 320.
    window->setFrame({0, 0, 300, 200}, false);
    std::vector<bool> fullScreen, key;
    std::vector<double> widths;
    int closes = 0;
    // Declared after the vectors and counter that the closures write to, so the subscriptions are
    // destroyed before them.
    std::vector<AnyCancellable> subscriptions;
    subscriptions.push_back(sink(fullScreenPublisher(window, &desk.center), [&](bool v) { fullScreen.push_back(v); }));
    subscriptions.push_back(sink(isKeyPublisher(window, &desk.center), [&](bool v) { key.push_back(v); }));
    subscriptions.push_back(sink(contentWidthPublisher(window, &desk.center), [&](double w) { widths.push_back(w); }));
    subscriptions.push_back(sink(willClosePublisher(window, &desk.center), [&](Void) { ++closes; }));
    auto other = NSWindow::make(desk.app);
    other->toggleFullScreen();  // another window's notifications are not ours
    window->toggleFullScreen();
    EXPECT_TRUE(isFullScreen(*window));
    window->toggleFullScreen();
    EXPECT_EQ(fullScreen, (std::vector<bool>{true, false}));
    window->setFrame({0, 0, 320, 200}, false);
    window->setFrame({0, 0, 320, 250}, false);  // height only
    EXPECT_EQ(widths, std::vector<double>{320});
    window->makeKeyAndOrderFront();
    // The window loses its key state to the other one, which is reported as false.
    other->makeKeyAndOrderFront();
    EXPECT_EQ(key, (std::vector<bool>{true, false}));
    window->close();
    EXPECT_EQ(closes, 1);
}

// Polls every 10 ms and gives up with nullopt after 30 seconds, measured on a clock that changes
// of system time do not affect. The file is read as soon as it exists, so the program writing it
// must make it appear complete, for example by renaming it into place.
std::optional<std::string> waitForFile(const fs::path& file) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(file)) {
            std::ifstream in(file, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

TEST(WindowUtilitiesTests, RelaunchStartsTheBundleWithoutAShellAndTerminates) {
    // The process id keeps test runs going on at the same time apart, and remove_all clears what
    // an earlier run with the same id may have left.
    fs::path dir = fs::temp_directory_path() / ("relaunch-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Every quoting hazard of a shell command line at once.
    fs::path bundle = dir / "Test $(touch pwned) `touch pwned2` \"q\".app";
    fs::create_directories(bundle / "Contents/MacOS");
    fs::copy_file(NVK_ARGV_RECORDER, bundle / "Contents/MacOS/recorder");
    std::ofstream(bundle / "Contents/Info.plist")
        << "<plist><dict><key>CFBundleExecutable</key><string>recorder</string></dict></plist>";

    NotificationCenter center;
    auto app = NSApplication::make(center);
    int terminated = 0;
    // The terminator counts the request, so the test process goes on running after relaunch.
    app->setTerminator([&] { ++terminated; });
    auto cwd = fs::current_path();
    // A shell that ran the touch commands would create its files in the current directory, so this
    // is set to the place where the checks look. It is restored before the first assertion that
    // could leave the test early.
    fs::current_path(dir);
    ErrorPtr error = relaunch(*app, NSWorkspace::shared(), Bundle::at(bundle));
    fs::current_path(cwd);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(terminated, 1);
    auto argv = waitForFile(bundle / "argv.out");
    ASSERT_TRUE(argv);
    // The length is given because the text ends in a NUL that belongs to it: 14 characters plus
    // one. Without it the string would stop before the NUL.
    EXPECT_EQ(*argv, std::string("session-leader\0", 15));  // no arguments
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    EXPECT_FALSE(fs::exists(dir / "pwned2"));
    EXPECT_FALSE(fs::exists(bundle / "pwned"));

    // A failed start keeps this instance running.
    terminated = 0;
    // The property list names an executable that is never created, so the start must fail.
    fs::create_directories(dir / "Broken.app/Contents/MacOS");
    std::ofstream(dir / "Broken.app/Contents/Info.plist")
        << "<plist><dict><key>CFBundleExecutable</key><string>missing</string></dict></plist>";
    auto broken = Bundle::at(dir / "Broken.app");
    ASSERT_NE(broken, nullptr);
    EXPECT_NE(relaunch(*app, NSWorkspace::shared(), broken), nullptr);
    EXPECT_EQ(terminated, 0);
    fs::remove_all(dir);
}

// An update replaces the program's file while it runs (a new file renamed
// over the old one, which lives on unnamed): the relaunch starts the new
// file at the program's path.
TEST(WindowUtilitiesTests, RelaunchStartsTheFileThatReplacedTheRunningOne) {
    fs::path dir = fs::temp_directory_path() / ("relaunch-replaced-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path program = dir / "program";
    fs::copy_file(NVK_RELAUNCH_HELPER, program);
    std::string path = program.string();
    // posix_spawn needs a list ended by a null pointer, and path must stay alive because the list
    // points into it.
    char* argv[] = {path.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
    // The file shows that the program is running, so the swap below really happens under a live
    // process.
    ASSERT_TRUE(waitForFile(dir / "ready"));

    // The new file is written under another name and then renamed, because a running program's
    // file generally cannot be opened for writing. A rename within one directory replaces the name
    // in a single step.
    fs::copy_file(NVK_RELAUNCH_HELPER, dir / "program.new");
    fs::rename(dir / "program.new", program);
    struct stat replacement {};
    ASSERT_EQ(::stat(program.c_str(), &replacement), 0);
    // Creates an empty file as the signal to relaunch. It must come after the swap, or the program
    // could start the old file.
    std::ofstream(dir / "go");

    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "failed: " << waitForFile(dir / "failed.out").value_or("");
    auto relaunched = waitForFile(dir / "relaunched.out");
    ASSERT_TRUE(relaunched);
    // The running program kept the old file in existence while the new one was made, so their
    // inode numbers differ and the number tells which file was started.
    EXPECT_EQ(*relaunched, std::to_string(replacement.st_ino));
    fs::remove_all(dir);
}

}  // namespace window_utilities_tests

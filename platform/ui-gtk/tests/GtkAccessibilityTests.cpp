// The host's accessibility mirror: only changed elements are touched, and
// another process reads our window's button through AT-SPI (the
// accessibility bus comes up with the session bus of dbus-run-session).

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdlib>

#include "nvk/NSWindow.h"
#include "nvk/ui/AccessibilityActions.h"
#include "nvk/ui/AccessibilityMirror.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"

using namespace nvk;
using namespace nvk::ui;

namespace nvk::ui::gtk_accessibility_tests {

struct Recorder final : AccessibilityMirror::Sink {
    std::vector<std::string>* log;
    explicit Recorder(std::vector<std::string>* l) : log(l) {}
    void insert(std::size_t i, const AccessibilityElement& e) override {
        log->push_back("insert " + std::to_string(i) + " " + e.label);
    }
    void update(std::size_t i, const AccessibilityElement& e, std::uint8_t changes) override {
        log->push_back("update " + std::to_string(i) + " " + e.label + " " + std::to_string(changes));
    }
    void remove(std::size_t i) override { log->push_back("remove " + std::to_string(i)); }
};

AccessibilityElement element(AccessibilityRole role, std::string label, std::string value = {}) {
    AccessibilityElement e;
    e.role = role;
    e.label = std::move(label);
    e.value = std::move(value);
    return e;
}

TEST(AccessibilityMirror, TouchesOnlyChangedElements) {
    std::vector<std::string> log;
    AccessibilityMirror mirror(std::make_unique<Recorder>(&log));
    mirror.update({element(AccessibilityRole::staticText, "Title"), element(AccessibilityRole::button, "Install"),
                   element(AccessibilityRole::progressIndicator, "Progress", "10%")});
    EXPECT_EQ(log, (std::vector<std::string>{"insert 0 Title", "insert 1 Install", "insert 2 Progress"}));
    log.clear();
    auto hiddenButton = element(AccessibilityRole::button, "Install");
    hiddenButton.isHidden = true;
    mirror.update({element(AccessibilityRole::staticText, "Title"), hiddenButton,
                   element(AccessibilityRole::progressIndicator, "Progress", "20%")});
    EXPECT_EQ(log, (std::vector<std::string>{"update 1 Install 4", "update 2 Progress 2"}));
    log.clear();
    // A new role remakes the object; a shorter list removes from the end.
    mirror.update({element(AccessibilityRole::button, "Title")});
    EXPECT_EQ(log, (std::vector<std::string>{"remove 2", "remove 1", "remove 0", "insert 0 Title"}));
    log.clear();
    mirror.update({element(AccessibilityRole::button, "Title")});
    EXPECT_TRUE(log.empty());
    // GTK's search box is a role of its own: gaining the trait remakes the
    // object; a named action changes nothing GTK can show.
    auto search = element(AccessibilityRole::button, "Title");
    search.isSearchField = true;
    mirror.update({search});
    EXPECT_EQ(log, (std::vector<std::string>{"remove 0", "insert 0 Title"}));
    log.clear();
    search.actions.push_back({"Clear", [] {}});
    mirror.update({search});
    EXPECT_TRUE(log.empty());
}

bool hasDisplay() {
    const char* x = std::getenv("DISPLAY");
    return x && *x;
}

struct Installer {
    View body(ViewContext&) const {
        View search = Text("Find a version") | accessibilityElement({.role = AccessibilityRole::textField}) |
                      accessibilityAddTraits(AccessibilityTraits::searchField());
        return VStack({.spacing = 12},
                      {Text("Ready"), search, Button("Install now", [] {}) | accessibilityIdentifier("install")}) |
               padding(24) | frame({.width = 300});
    }
};

TEST(GtkAccessibility, AnATSPIClientReadsTheButtonOfOurWindow) {
    if (!hasDisplay() || !std::getenv("DBUS_SESSION_BUS_ADDRESS") || !initializeGtk()) {
        GTEST_SKIP() << "no display or session bus";
    }
    GtkHost::Options options;
    options.fontFamily = "DejaVu Sans";
    options.colorScheme = ColorScheme::light;
    auto host = GtkHost::make(Installer{}, options);
    auto window = NSWindow::make();
    window->setTitle("Accessibility test");
    host->attach(window);
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(runMainLoopUntil([&] { return host->framesDrawn() > 0; }, 20));
    ASSERT_FALSE(host->accessibilityMirror().elements().empty());

    const std::string pid = std::to_string(getpid());
    const char* argv[] = {NVK_ATSPI_READER, pid.c_str(), nullptr};
    GPid child = 0;
    int out = -1;
    GError* error = nullptr;
    ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD,
                                         nullptr, nullptr, &child, nullptr, &out, nullptr, &error))
        << (error ? error->message : "");
    bool exited = false;
    g_child_watch_add(child, [](GPid, int, gpointer done) { *static_cast<bool*>(done) = true; }, &exited);
    // Our main loop answers the reader's questions while it runs.
    std::string text;
    GIOChannel* channel = g_io_channel_unix_new(out);
    g_io_channel_set_flags(channel, G_IO_FLAG_NONBLOCK, nullptr);
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            gchar buffer[4096];
            gsize read = 0;
            while (g_io_channel_read_chars(channel, buffer, sizeof buffer, &read, nullptr) == G_IO_STATUS_NORMAL &&
                   read > 0) {
                text.append(buffer, read);
            }
            return exited;
        },
        30));
    g_io_channel_unref(channel);
    close(out);
    g_spawn_close_pid(child);
    EXPECT_NE(text.find("AXButton\tInstall now"), std::string::npos) << text;
    EXPECT_NE(text.find("AXStaticText\tReady"), std::string::npos) << text;
    // GTK publishes its search box as an entry.
    EXPECT_NE(text.find("AXTextField\tFind a version"), std::string::npos) << text;
    host->saveScreenshot("gtk-accessibility-screenshot.png");
    window->close();
}

}  // namespace nvk::ui::gtk_accessibility_tests

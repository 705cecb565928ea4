// The share link and the file exporter in real windows under the display
// (Xvfb in CI), with openbox managing them when it is installed: the share
// link's menu copies the link to the desktop clipboard (read back with
// xclip), the save dialog shows the document's own name (screenshot in the
// build folder) and cancelling it clears the document. The desktop's colour
// scheme reaches a window's content through the application's appearance.

#include <gtest/gtest.h>

#include "nvk/test/TestWindowManager.h"

#include <gtk/gtk.h>
// Xlib's names stay out of other files.
#include <gdk/x11/gdkx.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nvk/DesktopAppearance.h"
#include "nvk/MainExecutor.h"
#include "nvk/NSApplication.h"
#include "nvk/NSPasteboard.h"
#include "nvk/NSWindow.h"
#include "nvk/PlatformAgnosticShareLink.h"
#include "nvk/ShareableFileDocument.h"
#include "nvk/TraitCollectionReader.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"

namespace toolbelt_window_tests {

namespace ui = nvk::ui;

using WindowManager = nvk::test::ScopedWindowManager;

// The checks run from left to right, and each one needs the one before it: GTK starts only when
// DISPLAY is set and not empty, and the default display is asked for only once GTK is up. A
// display that is not X11 counts as none, because the tests pass X window ids to xdotool.
bool hasX11Display() {
    const char* x = std::getenv("DISPLAY");
    return x && *x && ui::initializeGtk() && GDK_IS_X11_DISPLAY(gdk_display_get_default());
}

bool which(const char* program) {
    char* path = g_find_program_in_path(program);
    const bool found = path != nullptr;
    g_free(path);
    return found;
}

// Blocks until the program ends, without turning this process's main loop. It therefore suits
// programs that need no answer from this process; output() is for those that do. The arguments are
// taken by value because argv needs writable pointers, which stay valid while args lives.
bool run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int status = 0;
    GError* error = nullptr;
    const bool ok = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr,
                                 &status, &error);
    if (error) g_error_free(error);
    // The status is looked at only when the program could be started, so a missing program and a
    // non-zero exit both give false.
    return ok && g_spawn_check_wait_status(status, nullptr);
}

// Runs a program while the main loop keeps going (the program may ask this
// process for the clipboard) and returns its output.
std::optional<std::string> output(std::vector<std::string> args, double timeoutSeconds) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    GPid pid = 0;
    int out = -1;
    // Only standard output is piped. G_SPAWN_DO_NOT_REAP_CHILD leaves the exit status for the
    // child watch below, which could not collect it otherwise.
    if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr,
                                  static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                                  nullptr, &pid, nullptr, &out, nullptr, nullptr)) {
        return std::nullopt;
    }
    struct Exit {
        bool done = false;
        int status = 0;
    } exit;
    g_child_watch_add(
        pid,
        +[](GPid child, int status, gpointer data) {
            auto* e = static_cast<Exit*>(data);
            e->done = true;
            e->status = status;
            g_spawn_close_pid(child);
        },
        &exit);
    const bool finished = ui::runMainLoopUntil([&] { return exit.done; }, timeoutSeconds);
    std::string text;
    char buffer[4096];
    // Reading starts once the child has ended and goes on until read() returns 0 at the end of the
    // pipe. After a timeout the finished test comes first, so nothing is read.
    for (ssize_t n; finished && (n = ::read(out, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(out);
    // A timed-out program is asked to end, and the loop turns for up to five more seconds so that
    // the watch can collect it. The result is nullopt even if it then exits normally.
    if (!finished) {
        ::kill(pid, SIGTERM);
        ui::runMainLoopUntil([&] { return exit.done; }, 5);
        return std::nullopt;
    }
    // A failed exit gives nullopt, so an empty string means that the program succeeded and printed
    // nothing.
    if (!g_spawn_check_wait_status(exit.status, nullptr)) return std::nullopt;
    return text;
}

std::string screenshotPath(const std::string& name) { return std::string(NVK_SCREENSHOT_DIR) + "/" + name; }

// The desktop clipboard as the general pasteboard's back-end, for text.
class ClipboardText final : public nvk::NSPasteboardBackend {
public:
    // Only counts the change: the desktop clipboard keeps its text until write() replaces it. A
    // clear followed by a write raises the count by 2.
    void clear() override { ++changes_; }
    // The first string value found goes to the clipboard and ends the search; other types are
    // passed over. Items without a string still raise the change count.
    void write(std::vector<ItemContents> items) override {
        ++changes_;
        for (const auto& item : items) {
            for (const auto& [type, data] : item) {
                if (type != nvk::NSPasteboardTypeString) continue;
                // The bytes carry no terminator, so they are copied into a string whose c_str()
                // supplies one.
                const std::string text(data.begin(), data.end());
                gdk_clipboard_set_text(gdk_display_get_clipboard(gdk_display_get_default()), text.c_str());
                return;
            }
        }
    }
    // Nothing can be read back through this back-end; the test reads the desktop clipboard with
    // xclip instead.
    std::vector<std::shared_ptr<nvk::NSPasteboardItem>> items() override { return {}; }
    std::int64_t changeCount() override { return changes_; }

private:
    std::int64_t changes_ = 0;
};

// SetUp() prepares the process, show() fills host and window, and TearDown() copes with either
// being empty, since it also runs after a skipped SetUp().
struct WindowFixture : ::testing::Test {
    void SetUp() override {
        // Before GTK starts: GSettings picks its back-end once. The memory
        // one keeps the user's settings out of reach.
        g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
        // The skip returns from SetUp() here, so no window manager is started without a display.
        if (!hasX11Display()) GTEST_SKIP() << "no X display";
        ui::MainExecutorGLibSource::install();
        wm.emplace();
    }
    // The colour scheme is fixed to light so that the desktop's setting does not change the
    // picture. A test that needs to follow the desktop builds its host itself.
    void show(ui::View view, const std::string& title) {
        ui::GtkHost::Options options;
        options.colorScheme = ui::ColorScheme::light;
        options.title = title;
        host = ui::GtkHost::make(std::move(view), options);
        window = nvk::NSWindow::make();
        window->setTitle(title);
        host->attach(window);
        window->makeKeyAndOrderFront();
        // Both conditions matter to the callers: they read the drawing area's size and its X
        // surface, which exist only once the widget is laid out and mapped.
        ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->framesDrawn() > 0 && gtk_widget_get_mapped(host->drawingArea()); }, 20));
    }
    // The window closes before its host is released, and the window manager goes last, so it is
    // still there while the window disappears.
    void TearDown() override {
        if (window) window->close();
        host.reset();
        wm.reset();
    }
    std::optional<WindowManager> wm;
    std::shared_ptr<ui::GtkHost> host;
    std::shared_ptr<nvk::NSWindow> window;
};

// The action of the open menu's button titled `title`.
std::optional<std::string> menuAction(GtkWidget* popover, const std::string& title) {
    GMenuModel* model = gtk_popover_menu_get_menu_model(GTK_POPOVER_MENU(popover));
    // A stack of menus still to be searched, starting with the top one. Sections are added as they
    // are met; submenus are not followed.
    std::vector<GMenuModel*> pending{model};
    while (!pending.empty()) {
        GMenuModel* m = pending.back();
        pending.pop_back();
        for (int i = 0; i < g_menu_model_get_n_items(m); ++i) {
            char* label = nullptr;
            char* action = nullptr;
            g_menu_model_get_item_attribute(m, i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
            g_menu_model_get_item_attribute(m, i, G_MENU_ATTRIBUTE_ACTION, "s", &action);
            const bool match = label && action && title == label;
            // The action is copied before g_free() releases the string it comes from.
            std::string found = match ? action : "";
            g_free(label);
            g_free(action);
            if (match) return found;
            // The link is returned as a new reference, which is dropped right after the pointer is
            // stored.
            if (GMenuModel* section = g_menu_model_get_item_link(m, i, G_MENU_LINK_SECTION)) {
                pending.push_back(section);
                g_object_unref(section);
            }
        }
    }
    return std::nullopt;
}

// Follows the whole path of a copy: a click sent through the X server opens the menu, the menu's
// action writes to the pasteboard, its back-end sets the desktop clipboard, and a separate process
// reads it.
TEST_F(WindowFixture, ShareLinkMenuCopiesTheLinkToTheDesktopClipboard) {
    if (!which("xclip") || !which("xdotool")) GTEST_SKIP() << "no xclip or xdotool";
    // Has to be in place before the menu's action runs, since the copy reaches the desktop only
    // through this back-end.
    nvk::NSPasteboard::generalPasteboard()->setBackend(std::make_shared<ClipboardText>());
    const std::string link = "https://example.com/share?id=42";
    nvk::PlatformAgnosticShareLink shareLink(*nvk::URL::parse(link), std::nullopt, nullptr,
                                             [](const std::shared_ptr<nvk::NSImage>&) { return ui::Text("Share"); });
    show(ui::View(shareLink) | ui::frame(120, 40) | ui::padding(60), "Share link");

    // A real click on the button's centre.
    GtkWidget* area = host->drawingArea();
    const std::string xid =
        std::to_string(gdk_x11_surface_get_xid(gtk_native_get_surface(gtk_widget_get_native(area))));
    // The transform is the offset of the window's content inside its X surface, which is larger
    // when the window draws its own shadow. In a 240 by 160 area with an offset of 10 and 10, the
    // click goes to (130, 90).
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(gtk_widget_get_native(area), &sx, &sy);
    const double cx = gtk_widget_get_width(area) / 2.0, cy = gtk_widget_get_height(area) / 2.0;
    // xdotool only sends the events; they wait in the queue until the next line turns the main
    // loop.
    ASSERT_TRUE(run({"xdotool", "mousemove", "--window", xid, std::to_string(int(sx + cx)), std::to_string(int(sy + cy)),
                     "click", "1"}));
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->menus().openPopover() != nullptr; }, 10));
    // The condition is never true, so this simply runs the loop for half a second and lets the
    // menu finish drawing before the screenshot. The same pattern is used for the other pauses.
    ui::runMainLoopUntil([] { return false; }, 0.5);
    // The result is ignored: the picture is for people to look at, and a missing import program
    // does not fail the test.
    run({"import", "-window", "root", screenshotPath("share-link-menu.png")});

    GtkWidget* popover = host->menus().openPopover();
    auto action = menuAction(popover, "Copy link");
    ASSERT_TRUE(action.has_value());
    // The action is activated by the name found in the menu model, not by a second click. That
    // leaves the popover open, so the next line closes it.
    ASSERT_TRUE(gtk_widget_activate_action(popover, action->c_str(), nullptr));
    gtk_popover_popdown(GTK_POPOVER(popover));
    // This process owns the clipboard and must answer xclip's request from its main loop. With
    // run() the loop would stand still and xclip would wait for text that cannot come.
    const auto copied = output({"xclip", "-o", "-selection", "clipboard"}, 10);
    ASSERT_TRUE(copied.has_value());
    EXPECT_EQ(*copied, link);

    // The picker reset: another click opens the menu again.
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->menus().openPopover() == nullptr; }, 5));
    ui::runMainLoopUntil([] { return false; }, 0.3);
    // The coordinates are relative to the window, so those of the first click still hold even if
    // the window has been moved.
    ASSERT_TRUE(run({"xdotool", "mousemove", "--window", xid, std::to_string(int(sx + cx)), std::to_string(int(sy + cy)),
                     "click", "1"}));
    EXPECT_TRUE(ui::runMainLoopUntil([&] { return host->menus().openPopover() != nullptr; }, 10));
}

// The path alone is the document's identity: id(), the equality and the file URL all come from it.
// When a Report is built with braces, the first empty pair is for the base class.
struct Report : nvk::ShareableFileDocument<Report> {
    std::string path;
    static nvk::UTType contentType() { return *nvk::UTType::make("application/pdf"); }
    nvk::URL fileURL() const { return nvk::URL::fileURL(path); }
    const std::string& id() const { return path; }
    friend bool operator==(const Report& a, const Report& b) { return a.path == b.path; }
};

// Hands the view's private state to the test: body() stores its binding in the shared holder,
// through which the test sets and reads the document from outside.
struct Exporting {
    // Empty until body() has run once, so a test may use the binding only after show().
    std::shared_ptr<std::optional<ui::Binding<std::optional<Report>>>> file;
    std::shared_ptr<int> completions;
    ui::View body(ui::ViewContext& ctx) const {
        // Starts without a document, so no dialog is asked for until the test sets one.
        auto state = ctx.state<std::optional<Report>>(std::nullopt);
        *file = state.binding();
        // The completion callback can run after body() has returned, so it takes its own share of
        // the counter.
        auto count = completions;
        return ui::View(ui::Text("Report")) | ui::frame(200, 80) |
               nvk::platformAgnosticFileExporter(state.binding(), [count](nvk::ErrorPtr) { ++*count; });
    }
};

// Finds the mapped file chooser among the process's top-level windows, leaving out the given one.
// The returned pointer is borrowed, because the reference taken for each item is dropped inside
// the loop.
GtkWidget* shownDialog(GtkWindow* besides) {
    GListModel* toplevels = gtk_window_get_toplevels();
    GtkWidget* found = nullptr;
    for (guint i = 0; i < g_list_model_get_n_items(toplevels) && !found; ++i) {
        auto* w = static_cast<GtkWidget*>(g_list_model_get_item(toplevels, i));
        if (GTK_IS_WINDOW(w) && GTK_WINDOW(w) != besides && GTK_IS_FILE_CHOOSER(w) && gtk_widget_get_mapped(w)) found = w;
        g_object_unref(w);
    }
    return found;
}

TEST_F(WindowFixture, SaveDialogProposesTheFileNameAndCancellingClearsTheDocument) {
    const auto folder = std::filesystem::path(NVK_SCREENSHOT_DIR) / "export";
    std::filesystem::create_directories(folder);
    const auto source = folder / "Quarterly report.pdf";
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before the export starts.
    std::ofstream(source) << "%PDF-1.4";
    auto file = std::make_shared<std::optional<ui::Binding<std::optional<Report>>>>();
    auto completions = std::make_shared<int>(0);
    show(Exporting{file, completions}, "Export");

    (*file)->set(Report{{}, source.string()});
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->fileExports().dialog() != nullptr; }, 10));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(host->fileExports().dialog());
    char* name = gtk_file_chooser_get_current_name(chooser);
    ASSERT_NE(name, nullptr);
    // The space in the name shows that the dialog gets the plain file name and not the
    // percent-encoded form from the URL.
    EXPECT_STREQ(name, "Quarterly report.pdf");
    g_free(name);

    // GTK's own dialog where no portal runs: on screen, then cancelled
    // with Escape as a user would.
    GtkWidget* dialog = nullptr;
    // The predicate also stores the window it finds, which is used for the key press and for the
    // fallback answer below.
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return (dialog = shownDialog(host->window())) != nullptr; }, 10));
    ui::runMainLoopUntil([] { return false; }, 1.0);
    run({"import", "-window", "root", screenshotPath("export-dialog.png")});
    const std::string dialogId = std::to_string(gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(dialog))));
    if (which("xdotool")) {
        run({"xdotool", "windowactivate", "--sync", dialogId});
        run({"xdotool", "key", "--window", dialogId, "Escape"});
    }
    // This wait also lets GTK handle the Escape key sent above. An empty document is the sign that
    // the dialog was cancelled.
    if (!ui::runMainLoopUntil([&] { return !(*file)->get().has_value(); }, 5)) {
        // No key reached it (no window manager to focus it): answer as Cancel.
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    }
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return !(*file)->get().has_value(); }, 10));
    EXPECT_EQ(host->fileExports().dialog(), nullptr);
    // Cancelling is not a completion, so the exporter's callback must not have been called.
    EXPECT_EQ(*completions, 0);
}

// Appends the appearance's name each time the reader builds its content, so the last entry is what
// the window currently shows.
struct AppearanceProbe {
    std::shared_ptr<std::vector<std::string>> seen;
    ui::View body() const {
        auto record = seen;
        return nvk::TraitCollectionReader{{nvk::PlatformAgnosticUITrait::userInterfaceStyle},
                                          [record](const nvk::NSAppearance& a) {
                                              record->push_back(a.name);
                                              return ui::View(ui::Rectangle());
                                          }} |
               ui::frame(100, 100);
    }
};

TEST_F(WindowFixture, DesktopColorSchemeReachesTheWindowsContent) {
    auto* source = g_settings_schema_source_get_default();
    // g_settings_new() aborts the process when a schema is not installed, so it is looked up
    // first. TRUE extends the search to the parent sources.
    auto* schema = source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
    if (!schema) GTEST_SKIP() << "the desktop interface schema is not installed";
    g_settings_schema_unref(schema);
    // The memory back-end chosen in SetUp() is shared by the settings objects of this process, so
    // a write here reaches those that listen and never the user's own settings.
    GSettings* writer = g_settings_new("org.gnome.desktop.interface");
    auto seen = std::make_shared<std::vector<std::string>>();
    ui::GtkHost::Options options;  // follows the desktop
    host = ui::GtkHost::make(AppearanceProbe{seen}, options);
    window = nvk::NSWindow::make();
    host->attach(window);
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->framesDrawn() > 0; }, 20));
    // Checks the light starting point, so that the dark result below can only come from the
    // change.
    EXPECT_EQ(nvk::NSApplication::shared()->effectiveAppearance(), nvk::NSAppearance::aqua());

    g_settings_set_string(writer, "color-scheme", "prefer-dark");
    // Waits for the window's content, the last stage of the path, and tests for an empty list
    // before calling back().
    EXPECT_TRUE(ui::runMainLoopUntil([&] { return !seen->empty() && seen->back() == "NSAppearanceNameDarkAqua"; }, 10));
    EXPECT_EQ(nvk::NSApplication::shared()->effectiveAppearance(), nvk::NSAppearance::darkAqua());
    host->saveScreenshot(screenshotPath("desktop-dark.png"));
    g_object_unref(writer);
}

}  // namespace toolbelt_window_tests

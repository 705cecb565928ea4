// An async button in a real window under a window manager: its task throws,
// and a click with xdotool still finds the button usable again, with the
// caller's flag cleared. Skipped without an X display, xdotool or a window
// manager.

#include <gtest/gtest.h>

#include "nvk/test/TestWindowManager.h"

#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "nvk/AsyncButton.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"

namespace nvk::async_button_window_tests {

using ui::View;

// Puts a button whose asynchronous action throws into a real GTK window and clicks it twice
// through the X server. The page copies its running flag into a shared record when its body is
// evaluated, and the action counts its starts there, so the test can watch both from outside the
// view. Between steps the test runs the main loop until the expected state appears or a time limit
// passes.
struct Shared {
    int started = 0;
    bool running = false;
};

struct Page {
    std::shared_ptr<Shared> shared;
    View body(ui::ViewContext& ctx) const {
        auto running = ctx.state(false);
        auto s = shared;
        // The button changes the flag through the binding, so this copy follows at the next
        // evaluation of the body and the test has to wait for it.
        s->running = running.get();
        return View(AsyncButton::titled("Retry", std::string("Retrying"), "retry", std::nullopt, running.binding(),
                                        [s]() -> Async<void> {
                                            ++s->started;
                                            // The co_return below is not reached but makes the
                                            // lambda a coroutine, so the exception arises inside
                                            // the task and not as an ordinary throw at the call.
                                            throw std::runtime_error("offline");
                                            co_return;
                                        })) |
               ui::accessibilityIdentifier("retry") | ui::padding(30);
    }
};

bool which(const char* program) {
    char* path = g_find_program_in_path(program);
    bool found = path != nullptr;
    // The path is a newly allocated string or null, and g_free accepts null.
    g_free(path);
    return found;
}

bool run(std::vector<std::string> args) {
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which is a by-value copy that outlives the
    // blocking spawn. The list must end in a null pointer.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int status = 0;
    GError* error = nullptr;
    bool ok = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr,
                           &status, &error);
    if (error) g_error_free(error);
    // A program that starts but exits with an error counts as a failure too.
    return ok && g_spawn_check_wait_status(status, nullptr);
}

// Clicks the element's centre through the X server, as a user would.
bool clickElement(ui::GtkHost& host, const std::string& identifier) {
    auto element = host.graph().element(identifier);
    if (!element) return false;
    GtkWidget* widget = host.drawingArea();
    GtkNative* native = gtk_widget_get_native(widget);
    double sx = 0, sy = 0;
    // The widget's origin can lie inside the surface, for example within a window shadow, so this
    // offset is added to get a position in the X window.
    gtk_native_get_surface_transform(native, &sx, &sy);
    const Point c = element->frame.center();
    graphene_point_t in = GRAPHENE_POINT_INIT(static_cast<float>(c.x), static_cast<float>(c.y));
    graphene_point_t out;
    if (!gtk_widget_compute_point(widget, GTK_WIDGET(native), &in, &out)) return false;
    const auto xid = std::to_string(gdk_x11_surface_get_xid(gtk_native_get_surface(native)));
    return run({"xdotool", "mousemove", "--window", xid, std::to_string(static_cast<int>(sx + out.x)),
                std::to_string(static_cast<int>(sy + out.y)), "click", "1"});
}

TEST(AsyncButtonWindowTests, AButtonWhoseTaskThrowsIsUsableAgain) {
    if (!nvk::test::onX11Display()) GTEST_SKIP() << "no X display";
    if (!which("xdotool")) GTEST_SKIP() << "no xdotool";
    // Started before the window is made, so that the window is managed from the moment it shows.
    nvk::test::ScopedWindowManager wm;
    if (!nvk::test::windowManagerRuns()) GTEST_SKIP() << "no window manager";
    ui::MainExecutorGLibSource::install();

    auto shared = std::make_shared<Shared>();
    ui::GtkHost::Options options;
    options.title = "Async button";
    options.fontFamily = "DejaVu Sans";
    auto host = ui::GtkHost::make(Page{shared}, options);
    host->show(true);
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->framesDrawn() > 0 && gtk_widget_get_mapped(host->drawingArea()); }, 20));

    // The second round is the real check: a button left disabled by the first failure would not
    // raise the count to 2.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        ASSERT_TRUE(clickElement(*host, "retry")) << attempt;
        EXPECT_TRUE(ui::runMainLoopUntil([&] { return shared->started == attempt; }, 10)) << attempt;
        EXPECT_TRUE(ui::runMainLoopUntil(
            [&] {
                auto e = host->graph().element("retry");
                // A cleared flag alone is not enough; the button must also be enabled and have
                // gone from Retrying back to Retry.
                return !shared->running && e && e->isEnabled && e->label == "Retry";
            },
            10))
            << "attempt " << attempt << ": idle and enabled again after the failure";
    }
    host->close();
    // The condition is never met, so the loop runs for the full 0.05 seconds and can handle events
    // left by the close.
    ui::runMainLoopUntil([] { return false; }, 0.05);
}

}  // namespace nvk::async_button_window_tests

// Key to repaint in the single-line text view in a real window: from a key
// press sent to the X server (XTest) until the binding holds the new text
// and the window's frame clock has painted since. Keys are spaced beyond a
// frame period, as typing is. The same measurement of a bare GtkText in a
// bare window is the toolkit's own share. Needs an X display; skipped
// without one.

#include <benchmark/benchmark.h>

#include <gtk/gtk.h>
#include <gdk/x11/gdkx.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "nvk/MacSingleLineTextView.h"
#include "nvk/MainExecutor.h"
#include "nvk/NSWindow.h"
#include "nvk/PassthroughSubject.h"
#include "nvk/SingleLineNSTextView.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"

namespace {

using namespace nvk;
using namespace nvk::ui;

struct Page {
    std::shared_ptr<std::string> text;
    PassthroughSubject<Void, Never> focus;
    View body(ViewContext& ctx) const {
        auto state = ctx.state(std::string("Search"));
        auto t = text;
        *t = state.get();
        Binding<std::string> binding([state] { return state.get(); }, [state](std::string v) { state.set(std::move(v)); });
        MacSingleLineTextView field{.text = binding, .hasFocusRing = true, .font = NSFont::systemFont(15),
                                    .focusPublisher = eraseToAnyPublisher(focus)};
        return View(field) | frame(280, 32) | padding(20);
    }
};

bool haveX11() {
    const char* display = std::getenv("DISPLAY");
    return display && *display && initializeGtk() && GDK_IS_X11_DISPLAY(gdk_display_get_default());
}

// Types 'a' into the focused `editor` of `window` once per iteration and
// times each key until `grew` is true and the window has painted since.
template <class Grew>
void typeAndTime(benchmark::State& state, GtkWindow* window, GtkWidget* editor, Grew grew) {
    Display* x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    const auto xid = gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window)));
    XSetInputFocus(x, xid, RevertToParent, CurrentTime);
    gtk_widget_grab_focus(editor);
    runMainLoopUntil([&] { return gtk_window_is_active(window) && gtk_widget_has_focus(editor); }, 10);
    runMainLoopUntil([] { return false; }, 0.5);

    std::uint64_t paints = 0;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(editor);
    const gulong handler = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                                                ++*static_cast<std::uint64_t*>(data);
                                            }),
                                            &paints);
    const ::KeyCode a = XKeysymToKeycode(x, XK_a);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        XTestFakeKeyEvent(x, a, True, CurrentTime);
        XTestFakeKeyEvent(x, a, False, CurrentTime);
        XFlush(x);
        std::uint64_t paintsAtChange = 0;
        while (true) {
            g_main_context_iteration(nullptr, TRUE);
            if (!paintsAtChange && grew()) paintsAtChange = paints + 1;
            if (paintsAtChange && paints >= paintsAtChange) break;
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // Typing pace: let the frame clock fall idle before the next key.
        runMainLoopUntil([] { return false; }, 0.05);
    }
    g_signal_handler_disconnect(clock, handler);
}

void BM_SingleLineFieldKeyToRepaint(benchmark::State& state) {
    if (!haveX11()) {
        state.SkipWithError("no X display");
        return;
    }
    MainExecutorGLibSource::install();
    auto text = std::make_shared<std::string>();
    PassthroughSubject<Void, Never> focus;
    GtkHost::Options options;
    options.fontFamily = "DejaVu Sans";
    auto host = GtkHost::make(Page{text, focus}, options);
    // A window model, so the field's text view can become its first responder.
    auto window = NSWindow::make();
    host->attach(window);
    host->show(true);
    GtkWidget* editor = nullptr;
    runMainLoopUntil(
        [&] {
            if (!window->firstResponder()) focus.send(Void{});
            auto view = std::dynamic_pointer_cast<NSTextView>(window->firstResponder());
            editor = view ? host->textInputs().editorFor(*view) : nullptr;
            return editor && gtk_widget_get_mapped(editor);
        },
        20);
    if (!editor || !GTK_IS_TEXT(editor)) {
        state.SkipWithError("no one-line text widget");
        return;
    }
    // Focus selected the whole text: the first key replaces it, later ones add.
    std::size_t length = text->size() + 1;
    typeAndTime(state, host->window(), editor, [&] {
        const std::size_t now = text->size();
        const bool grew = now != length && now > 0 && text->back() == 'a';
        if (grew) length = now;
        return grew;
    });
    host->close();
}
BENCHMARK(BM_SingleLineFieldKeyToRepaint)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

void BM_BareGtkTextKeyToRepaint(benchmark::State& state) {
    if (!haveX11()) {
        state.SkipWithError("no X display");
        return;
    }
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    GtkWidget* editor = gtk_text_new();
    gtk_widget_set_size_request(editor, 280, 32);
    gtk_window_set_child(window, editor);
    gtk_editable_set_text(GTK_EDITABLE(editor), "Search");
    gtk_window_present(window);
    runMainLoopUntil([&] { return gtk_widget_get_mapped(editor); }, 20);
    std::size_t length = std::string(gtk_editable_get_text(GTK_EDITABLE(editor))).size();
    typeAndTime(state, window, editor, [&] {
        const std::size_t now = std::string(gtk_editable_get_text(GTK_EDITABLE(editor))).size();
        const bool grew = now != length;
        length = now;
        return grew;
    });
    gtk_window_destroy(window);
}
BENCHMARK(BM_BareGtkTextKeyToRepaint)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

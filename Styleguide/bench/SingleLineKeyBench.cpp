// Key to repaint in the single-line text view in a real window: from a key
// press sent to the X server (XTest) until the binding holds the new text
// and the window's frame clock has painted since. Keys are spaced beyond a
// frame period, as typing is. The same measurement of a bare GtkText in a
// bare window is the toolkit's own share. Needs an X display; skipped
// without one.

#include <benchmark/benchmark.h>

#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "nvk/MacSingleLineTextView.h"
#include "KeyToRepaint.h"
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
using nvk::ui::bench::haveX11Display;
using nvk::ui::bench::typeAndTime;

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

void BM_SingleLineFieldKeyToRepaint(benchmark::State& state) {
    if (!haveX11Display()) {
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
    if (!haveX11Display()) {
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

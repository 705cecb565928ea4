// Typing latency in a real window at 100,000 characters: from a key press
// sent to the X server (XTest) until the text widget has repainted with
// the character in the text model. Keys are spaced beyond a frame period,
// as typing is, so the time is the path's and not the wait for the next
// frame slot. The same measurement of a bare GtkTextView in a bare window
// is the toolkit's own share. Needs an X display; skipped without one.

#include <benchmark/benchmark.h>

#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "KeyToRepaint.h"
#include "nvk/MainExecutor.h"
#include "nvk/NSTextView.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/NSViewRepresentable.h"

namespace {

using namespace nvk;
using namespace nvk::ui;
using nvk::ui::bench::haveX11Display;
using nvk::ui::bench::typeAndTime;

std::string longText() {
    std::string text;
    while (text.size() < 100'000) text += "The quick brown fox jumps over the lazy dog near the riverbank.\n";
    text.resize(100'000);
    return text;
}

struct LongText {
    std::shared_ptr<NSTextView>* out;
    std::shared_ptr<NSTextView> makeNSView(NSViewRepresentableContext<LongText>&) const {
        auto view = NSTextView::make();
        view->setString(longText());
        view->setSelectedRange({50'000, 0});
        *out = view;
        return view;
    }
    void updateNSView(NSTextView&, NSViewRepresentableContext<LongText>&) const {}
    std::optional<Size> sizeThatFits(ProposedViewSize, NSTextView&, NSViewRepresentableContext<LongText>&) const {
        return Size{600, 400};
    }
};

struct Page {
    std::shared_ptr<NSTextView>* out;
    View body(ViewContext&) const { return representable(LongText{out}) | padding(10); }
};

void BM_TypingLatencyKeyToRepaint100k(benchmark::State& state) {
    if (!haveX11Display()) {
        state.SkipWithError("no X display");
        return;
    }
    MainExecutorGLibSource::install();
    std::shared_ptr<NSTextView> view;
    auto host = GtkHost::make(Page{&view}, GtkHost::Options());
    gtk_window_present(host->window());
    GtkWidget* editor = nullptr;
    runMainLoopUntil(
        [&] {
            editor = view ? host->textInputs().editorFor(*view) : nullptr;
            return editor && gtk_widget_get_mapped(editor);
        },
        20);
    if (!editor) {
        state.SkipWithError("no text widget");
        return;
    }
    std::size_t length = view->textStorage()->length();
    typeAndTime(state, host->window(), editor, [&] {
        const std::size_t now = view->textStorage()->length();
        const bool grew = now > length;
        length = now;
        return grew;
    });
}
BENCHMARK(BM_TypingLatencyKeyToRepaint100k)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

void BM_BareGtkTextViewKeyToRepaint100k(benchmark::State& state) {
    if (!haveX11Display()) {
        state.SkipWithError("no X display");
        return;
    }
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    GtkWidget* scrolled = gtk_scrolled_window_new();
    GtkWidget* editor = gtk_text_view_new();
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), editor);
    gtk_widget_set_size_request(scrolled, 600, 400);
    gtk_window_set_child(window, scrolled);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(editor));
    const std::string text = longText();
    gtk_text_buffer_set_text(buffer, text.data(), static_cast<int>(text.size()));
    GtkTextIter middle;
    gtk_text_buffer_get_iter_at_offset(buffer, &middle, 50'000);
    gtk_text_buffer_place_cursor(buffer, &middle);
    gtk_window_present(window);
    runMainLoopUntil([&] { return gtk_widget_get_mapped(editor); }, 20);
    int length = gtk_text_buffer_get_char_count(buffer);
    typeAndTime(state, window, editor, [&] {
        const int now = gtk_text_buffer_get_char_count(buffer);
        const bool grew = now > length;
        length = now;
        return grew;
    });
    gtk_window_destroy(window);
}
BENCHMARK(BM_BareGtkTextViewKeyToRepaint100k)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace

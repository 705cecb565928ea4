// An AppKit text view in a real window under a window manager (openbox,
// started here when none runs): xdotool types into the GtkTextView laid
// over the view, and the keys reach the text model, the binding it feeds
// and the command handler; an input-method composition becomes marked
// text; one click into a field lets the user type. Content drawn over a
// text view (a drawn sheet) hides its widget. A page under a
// right-to-left language is mirrored where it is drawn and clicked. The
// screenshots go to the build folder.

#include <gtest/gtest.h>

#include "nvk/test/AccessibilityBus.h"
#include "nvk/test/TestWindowManager.h"
#include "nvk/test/XInput.h"

#include <fontconfig/fontconfig.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unicode/locid.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "nvk/MainExecutor.h"
#include "nvk/NSFont.h"
#include "nvk/NSTextField.h"
#include "nvk/NSTextView.h"
#include "nvk/NSWindow.h"
#include "nvk/ui/Bitmap.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/NSViewRepresentable.h"
#include "nvk/ui/ReferenceImage.h"
#include "nvk/ui/State.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/TextInputCover.h"

extern char** environ;

namespace nvk::ui::gtk_text_input_tests {

using nvk::test::windowManagerRuns;
using nvk::test::onX11Display;
using WindowManager = nvk::test::ScopedWindowManager;

struct Shared {
    std::shared_ptr<NSTextView> view;
    std::shared_ptr<NSTextField> field;
    int fieldActions = 0;
    std::vector<std::string> commands;
    std::string shownText;
    // The text view's text at each change it reports.
    std::vector<std::string> changes;
    // The font of the view and the field, when not the default.
    std::optional<NSFont> font;
};

// The owner's side: the binding follows every change, Return and Escape
// are the owner's commands.
struct EditorDelegate : NSTextViewDelegate {
    std::optional<Binding<std::string>> text;
    std::shared_ptr<Shared> shared;
    void textDidChange(NSTextView& view) override {
        if (shared) shared->changes.push_back(view.string());
        if (text) text->set(view.string());
    }
    bool textViewDoCommandBySelector(NSTextView&, std::string_view selector) override {
        if (selector != "insertNewline:" && selector != "cancelOperation:") return false;
        shared->commands.emplace_back(selector);
        return true;
    }
};

struct Editor {
    struct Coordinator {
        std::shared_ptr<EditorDelegate> delegate = std::make_shared<EditorDelegate>();
        // The binding's value last given to the view: the view keeps text
        // set on it since, until the binding changes.
        std::optional<std::string> applied;
    };
    Binding<std::string> text;
    std::shared_ptr<Shared> shared;

    std::shared_ptr<NSTextView> makeNSView(NSViewRepresentableContext<Editor>& ctx) const {
        auto view = NSTextView::make();
        view->setDelegate(ctx.coordinator.delegate);
        view->setFont(shared->font.value_or(NSFont::systemFont(16)));
        view->setTextContainerInset({4, 4});
        view->setInsertionPointColor(NSColor::sRGB(0.9, 0.1, 0.1));
        view->setSelectedTextBackgroundColor(NSColor::sRGB(1, 0.85, 0.2));
        view->setBackgroundColor(NSColor::sRGB(0.93, 0.96, 1));
        shared->view = view;
        return view;
    }
    void updateNSView(NSTextView& view, NSViewRepresentableContext<Editor>& ctx) const {
        ctx.coordinator.delegate->text = text;
        ctx.coordinator.delegate->shared = shared;
        if (ctx.coordinator.applied == text.get()) return;
        ctx.coordinator.applied = text.get();
        if (view.string() != text.get()) view.setString(text.get());
    }
    std::optional<Size> sizeThatFits(ProposedViewSize, NSTextView&, NSViewRepresentableContext<Editor>&) const {
        return Size{320, 90};
    }
};

// A one-line field, edited in a GtkText once a click starts editing.
struct Field {
    std::shared_ptr<Shared> shared;
    std::shared_ptr<NSTextField> makeNSView(NSViewRepresentableContext<Field>&) const {
        auto field = NSTextField::textFieldWithString("");
        field->setPlaceholderString("Name");
        if (shared->font) field->setFont(*shared->font);
        auto out = shared;
        field->setAction([out](NSTextField&) { ++out->fieldActions; });
        shared->field = field;
        return field;
    }
    void updateNSView(NSTextField&, NSViewRepresentableContext<Field>&) const {}
    std::optional<Size> sizeThatFits(ProposedViewSize, NSTextField&, NSViewRepresentableContext<Field>&) const {
        return Size{320, 28};
    }
};

struct Page {
    std::shared_ptr<Shared> shared;
    View body(ViewContext& ctx) const {
        auto text = ctx.state(std::string());
        shared->shownText = text.get();
        return VStack({.spacing = 12}, {Text("Typed: " + text.get()), representable(Editor{text.binding(), shared}),
                                        representable(Field{shared})}) |
               padding(20) | frame({.width = 360});
    }
};

bool which(const char* program) {
    char* path = g_find_program_in_path(program);
    bool found = path != nullptr;
    g_free(path);
    return found;
}

bool run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int status = 0;
    GError* error = nullptr;
    bool ok = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr,
                           &status, &error);
    if (error) g_error_free(error);
    return ok && g_spawn_check_wait_status(status, nullptr);
}

std::string widgetText(GtkWidget* editor) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(editor));
    GtkTextIter a, z;
    gtk_text_buffer_get_bounds(buffer, &a, &z);
    char* t = gtk_text_buffer_get_text(buffer, &a, &z, TRUE);
    std::string s = t;
    g_free(t);
    return s;
}

bool clickWithXdotool(GtkWidget* widget, double x, double y) {
    GtkNative* native = gtk_widget_get_native(widget);
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(native, &sx, &sy);
    graphene_point_t in = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
    graphene_point_t out;
    if (!gtk_widget_compute_point(widget, GTK_WIDGET(native), &in, &out)) return false;
    const std::string xid = nvk::test::xWindowOf(widget);
    return run({"xdotool", "mousemove", "--window", xid, std::to_string(static_cast<int>(sx + out.x)),
                std::to_string(static_cast<int>(sy + out.y)), "click", "1"});
}

TEST(GtkTextInputTests, TypingReachesTheModelTheBindingAndTheCommandHandler) {
    if (!onX11Display()) GTEST_SKIP() << "no X display";
    if (!which("xdotool")) GTEST_SKIP() << "no xdotool";
    WindowManager wm;
    if (!windowManagerRuns()) GTEST_SKIP() << "no window manager";
    MainExecutorGLibSource::install();

    auto shared = std::make_shared<Shared>();
    GtkHost::Options options;
    options.title = "Text input";
    auto host = GtkHost::make(Page{shared}, options);
    gtk_window_present(host->window());
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            GtkWidget* e = shared->view ? host->textInputs().editorFor(*shared->view) : nullptr;
            return e && gtk_widget_get_mapped(e) && gtk_widget_get_width(e) > 100;
        },
        20));
    GtkWidget* editor = host->textInputs().editorFor(*shared->view);
    ASSERT_TRUE(GTK_IS_TEXT_VIEW(editor));
    // The widget sits where the view was drawn: below the label, inside the padding.
    graphene_rect_t bounds;
    ASSERT_TRUE(gtk_widget_compute_bounds(gtk_widget_get_parent(editor), host->drawingArea(), &bounds));
    EXPECT_NEAR(bounds.origin.x, 20, 1);
    EXPECT_GT(bounds.origin.y, 30);
    EXPECT_NEAR(bounds.size.width, 320, 1);
    EXPECT_NEAR(bounds.size.height, 90, 1);

    ASSERT_TRUE(clickWithXdotool(editor, 60, 20));
    ASSERT_TRUE(runMainLoopUntil([&] { return gtk_widget_has_focus(editor); }, 10));
    ASSERT_TRUE(run({"xdotool", "type", "--delay", "30", "hello"}));
    EXPECT_TRUE(runMainLoopUntil([&] { return shared->view->string() == "hello" && shared->shownText == "hello"; }, 10))
        << shared->view->string();
    EXPECT_EQ(widgetText(editor), "hello");

    ASSERT_TRUE(run({"xdotool", "key", "--delay", "30", "Return", "Escape"}));
    EXPECT_TRUE(runMainLoopUntil([&] { return shared->commands.size() == 2; }, 10));
    EXPECT_EQ(shared->commands, (std::vector<std::string>{"insertNewline:", "cancelOperation:"}));
    EXPECT_EQ(shared->view->string(), "hello");

    // Arrows move the model's selection (the widget follows); Backspace is
    // the widget's deletion, handed to the model.
    ASSERT_TRUE(run({"xdotool", "key", "--delay", "30", "Left", "Left", "BackSpace"}));
    EXPECT_TRUE(runMainLoopUntil([&] { return shared->view->string() == "helo" && shared->shownText == "helo"; }, 10))
        << shared->view->string();
    EXPECT_EQ(shared->view->selectedRange(), (NSRange{2, 0}));
    EXPECT_EQ(widgetText(editor), "helo");

    // A composition is the model's marked text and the widget's preedit; its
    // commit replaces it in the model and lands in the widget once.
    g_signal_emit_by_name(editor, "preedit-changed", "ka");
    EXPECT_TRUE(shared->view->hasMarkedText());
    EXPECT_EQ(shared->view->string(), "hekalo");
    EXPECT_EQ(widgetText(editor), "helo");
    gtk_text_buffer_insert_interactive_at_cursor(gtk_text_view_get_buffer(GTK_TEXT_VIEW(editor)), "ü", -1, TRUE);
    g_signal_emit_by_name(editor, "preedit-changed", "");
    EXPECT_FALSE(shared->view->hasMarkedText());
    EXPECT_EQ(shared->view->string(), "heülo");
    EXPECT_EQ(widgetText(editor), "heülo");

    // Typing over a selection is one change, not a deletion and an insertion.
    shared->changes.clear();
    ASSERT_TRUE(run({"xdotool", "key", "--delay", "30", "ctrl+a"}));
    ASSERT_TRUE(runMainLoopUntil([&] { return shared->view->selectedRange() == NSRange{0, 5}; }, 10));
    ASSERT_TRUE(run({"xdotool", "type", "--delay", "30", "Z"}));
    EXPECT_TRUE(runMainLoopUntil([&] { return shared->view->string() == "Z"; }, 10)) << shared->view->string();
    runMainLoopUntil([] { return false; }, 0.3);
    EXPECT_EQ(shared->changes, (std::vector<std::string>{"Z"}));
    EXPECT_EQ(widgetText(editor), "Z");

    // One click into the field starts editing in a field editor, shown as a
    // GtkText that takes the keyboard at once: typing right after that one
    // click fills the field, and Return is the field's action, not a
    // newline, and ends editing (the content takes the keyboard back).
    ASSERT_TRUE(clickWithXdotool(host->drawingArea(), 60, 24 + bounds.origin.y + 90));
    GtkWidget* line = nullptr;
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            auto editor2 = shared->field->currentEditor();
            line = editor2 ? host->textInputs().editorFor(*editor2) : nullptr;
            return line && gtk_widget_get_mapped(line) && gtk_widget_has_focus(line);
        },
        10))
        << (line ? "the field's editing widget never took the keyboard" : "no editing widget for the field");
    ASSERT_TRUE(GTK_IS_TEXT(line));
    ASSERT_TRUE(run({"xdotool", "type", "--delay", "30", "Adaa"}));
    ASSERT_TRUE(run({"xdotool", "key", "--delay", "30", "BackSpace", "Return"}));
    EXPECT_TRUE(runMainLoopUntil([&] { return shared->fieldActions == 1; }, 10));
    EXPECT_EQ(shared->field->stringValue(), "Ada");
    EXPECT_TRUE(runMainLoopUntil([&] { return gtk_widget_has_focus(host->drawingArea()); }, 10));
    EXPECT_FALSE(shared->field->currentEditor());
    runMainLoopUntil([] { return false; }, 0.3);
    host->saveScreenshot(std::string(NVK_SCREENSHOT_DIR) + "/text-input.png", true);

    // Text set by the owner reaches the widget.
    shared->view->setString("replaced");
    EXPECT_EQ(widgetText(editor), "replaced");
}

// The fixture font joins the process's fonts before any text is laid out
// (Pango reads the font list once): its digits are proportional unless
// "tnum" is on.
class ProportionalDigitsFont : public ::testing::Environment {
public:
    void SetUp() override {
        FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(NVK_TEST_FONTS_DIR "/ProportionalDigits.ttf"));
    }
};
[[maybe_unused]] const auto* const kProportionalDigitsFont = ::testing::AddGlobalTestEnvironment(new ProportionalDigitsFont);

// Digits being edited, in the text view's widget and in the field's, keep
// the tabular widths a monospaced-digit font draws them with.
TEST(GtkTextInputTests, AMonospacedDigitFontKeepsItsDigitsOfOneWidthWhileEdited) {
    if (!onX11Display()) GTEST_SKIP() << "no X display";
    if (!which("xdotool")) GTEST_SKIP() << "no xdotool";
    WindowManager wm;
    if (!windowManagerRuns()) GTEST_SKIP() << "no window manager";
    MainExecutorGLibSource::install();

    const NSFontDescriptor family = NSFont::systemFont(20).fontDescriptor().withFamily("Proportional Digits Test");
    for (const bool tabular : {false, true}) {
        SCOPED_TRACE(tabular ? "monospaced digits" : "proportional digits");
        auto shared = std::make_shared<Shared>();
        shared->font = NSFont::make(family.withMonospacedDigits(tabular), 20);
        ASSERT_TRUE(shared->font);
        auto host = GtkHost::make(Page{shared}, GtkHost::Options{});
        gtk_window_present(host->window());
        ASSERT_TRUE(runMainLoopUntil(
            [&] {
                GtkWidget* e = shared->view ? host->textInputs().editorFor(*shared->view) : nullptr;
                return e && gtk_widget_get_mapped(e) && gtk_widget_get_width(e) > 100;
            },
            20));
        GtkWidget* editor = host->textInputs().editorFor(*shared->view);
        shared->view->setString("0000\n1111");
        ASSERT_TRUE(runMainLoopUntil([&] { return widgetText(editor) == "0000\n1111"; }, 10));
        // Each line's end, from its start, as the widget lays it out.
        auto lineWidth = [&](int line) {
            GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(editor));
            GtkTextIter start, end;
            gtk_text_buffer_get_iter_at_line_offset(buffer, &start, line, 0);
            gtk_text_buffer_get_iter_at_line_offset(buffer, &end, line, 4);
            GdkRectangle a, z;
            gtk_text_view_get_iter_location(GTK_TEXT_VIEW(editor), &start, &a);
            gtk_text_view_get_iter_location(GTK_TEXT_VIEW(editor), &end, &z);
            return z.x - a.x;
        };
        ASSERT_TRUE(runMainLoopUntil([&] { return lineWidth(0) > 0 && lineWidth(1) > 0; }, 10));
        if (tabular) {
            EXPECT_NEAR(lineWidth(1), lineWidth(0), 1) << "text view";
        } else {
            ASSERT_LT(lineWidth(1), lineWidth(0) - 10) << "the fixture font is missing";
        }

        // The field's editing widget, after a click into the field.
        graphene_rect_t bounds;
        ASSERT_TRUE(gtk_widget_compute_bounds(gtk_widget_get_parent(editor), host->drawingArea(), &bounds));
        ASSERT_TRUE(clickWithXdotool(host->drawingArea(), 60, 24 + bounds.origin.y + 90));
        GtkWidget* line = nullptr;
        ASSERT_TRUE(runMainLoopUntil(
            [&] {
                auto fieldEditor = shared->field->currentEditor();
                line = fieldEditor ? host->textInputs().editorFor(*fieldEditor) : nullptr;
                return line && gtk_widget_get_mapped(line) && gtk_widget_has_focus(line);
            },
            10));
        ASSERT_TRUE(GTK_IS_TEXT(line));
        // Once the widget shows the digits from their start (it scrolls
        // while its layout catches up), the caret after the fourth.
        auto typedWidth = [&](const char* digits) {
            gtk_editable_set_text(GTK_EDITABLE(line), digits);
            graphene_rect_t at{}, from{};
            const bool shown = runMainLoopUntil(
                [&] {
                    gtk_text_compute_cursor_extents(GTK_TEXT(line), 4, &at, nullptr);
                    gtk_text_compute_cursor_extents(GTK_TEXT(line), 0, &from, nullptr);
                    return from.origin.x == 0 && at.origin.x > 20;
                },
                10);
            EXPECT_TRUE(shown) << digits << " from " << from.origin.x << " to " << at.origin.x;
            return at.origin.x - from.origin.x;
        };
        const float zeros = typedWidth("0000");
        const float ones = typedWidth("1111");
        if (tabular) {
            EXPECT_NEAR(ones, zeros, 1) << "one-line field";
        } else {
            EXPECT_LT(ones, zeros - 10) << "one-line field";
        }
        host->close();
    }
}

std::size_t differingPixels(const Bitmap& a, const Bitmap& b) {
    std::size_t n = 0;
    for (int y = 0; y < std::min(a.pixelHeight(), b.pixelHeight()); ++y)
        for (int x = 0; x < std::min(a.pixelWidth(), b.pixelWidth()); ++x) {
            const RGBA p = a.pixel(x, y), q = b.pixel(x, y);
            n += std::abs(p.red - q.red) + std::abs(p.green - q.green) + std::abs(p.blue - q.blue) > 0.1 ? 1 : 0;
        }
    return n;
}

// A text view under a scrim drawn over it while `covered`, and a cover
// drawn before it (its background), which hides nothing.
struct CoveredPage {
    std::shared_ptr<Shared> shared;
    std::shared_ptr<std::optional<State<bool>>> covered;
    View body(ViewContext& ctx) const {
        auto text = ctx.state(std::string("under the sheet"));
        auto on = ctx.state(false);
        *covered = on;
        return VStack({representable(Editor{text.binding(), shared})}) | padding(20) |
               background(View(Color::clear) | coversTextInput()) |
               overlay(View(Color::black.opacity(on.get() ? 0.3 : 0)) | coversTextInput(on.get()));
    }
};

TEST(GtkTextInputTests, ContentDrawnOverATextViewHidesItsWidgetUntilItGoes) {
    if (!onX11Display()) GTEST_SKIP() << "no X display";
    WindowManager wm;
    if (!windowManagerRuns()) GTEST_SKIP() << "no window manager";
    MainExecutorGLibSource::install();

    auto shared = std::make_shared<Shared>();
    auto covered = std::make_shared<std::optional<State<bool>>>();
    GtkHost::Options options;
    options.title = "Covered text input";
    auto host = GtkHost::make(CoveredPage{shared, covered}, options);
    gtk_window_present(host->window());
    auto shown = [&] {
        GtkWidget* e = shared->view ? host->textInputs().editorFor(*shared->view) : nullptr;
        return e && gtk_widget_get_mapped(e);
    };
    ASSERT_TRUE(runMainLoopUntil(shown, 20)) << "a cover drawn before the view hides nothing";
    GtkWidget* editor = host->textInputs().editorFor(*shared->view);

    (*covered)->set(true);
    EXPECT_TRUE(runMainLoopUntil([&] { return !gtk_widget_get_visible(gtk_widget_get_parent(editor)); }, 10));
    // The view draws its own text where the widget was (dark glyph pixels
    // inside the light text view, dimmed by the scrim).
    runMainLoopUntil([] { return false; }, 0.3);
    const std::string before = std::string(NVK_SCREENSHOT_DIR) + "/text-input-covered.png";
    host->saveScreenshot(before, true);

    // Text the program sets while the widget is hidden is drawn by the view.
    shared->view->setString("set by the program while covered, over two lines of text");
    const std::string after = std::string(NVK_SCREENSHOT_DIR) + "/text-input-covered-changed.png";
    EXPECT_TRUE(runMainLoopUntil(
        [&] {
            host->saveScreenshot(after, true);
            return differingPixels(*Bitmap::readPNG(before), *Bitmap::readPNG(after)) > 100;
        },
        5))
        << "the covered view kept its old text on screen";

    (*covered)->set(false);
    EXPECT_TRUE(runMainLoopUntil([&] { return gtk_widget_get_visible(gtk_widget_get_parent(editor)) && shown(); }, 10));
    EXPECT_EQ(host->textInputs().editorFor(*shared->view), editor) << "the same widget shows again";
}

// A page under a right-to-left user-interface language.
struct MirroredPage {
    std::shared_ptr<Shared> shared;
    std::shared_ptr<int> confirmed;
    View body(ViewContext&) const {
        auto out = confirmed;
        return VStack({.alignment = HorizontalAlignment::leading, .spacing = 10},
                      {Text("Name") | font(Font::system(13)), representable(Field{shared}) | accessibilityIdentifier("field"),
                       HStack({.spacing = 8}, {Button("OK", [out] { ++*out; }) | accessibilityIdentifier("ok"),
                                               Button("Cancel", [] {}) | accessibilityIdentifier("cancel")})}) |
               padding(20) | frame({.width = 400, .alignment = Alignment::topLeading});
    }
};

// The window's layout follows the user-interface language: under Hebrew
// the page runs from the right, the pointer meets the views where they are
// drawn, and the field's editing widget lies over the field's mirrored
// place. Drawn by Cairo, the frame matches its reviewed reference.
TEST(GtkTextInputTests, ARightToLeftPageIsMirroredWhereItIsDrawnAndClicked) {
    if (!onX11Display()) GTEST_SKIP() << "no X display";
    if (!which("xdotool")) GTEST_SKIP() << "no xdotool";
    WindowManager wm;
    if (!windowManagerRuns()) GTEST_SKIP() << "no window manager";
    MainExecutorGLibSource::install();
    struct Language {
        icu::Locale before = icu::Locale::getDefault();
        Language() {
            UErrorCode status = U_ZERO_ERROR;
            icu::Locale::setDefault(icu::Locale("he_IL"), status);
        }
        ~Language() {
            UErrorCode status = U_ZERO_ERROR;
            icu::Locale::setDefault(before, status);
        }
    } hebrew;

    auto shared = std::make_shared<Shared>();
    auto confirmed = std::make_shared<int>(0);
    GtkHost::Options options;
    options.title = "Mirrored";
    options.fontFamily = "DejaVu Sans";
    options.colorScheme = ColorScheme::light;
    auto host = GtkHost::make(MirroredPage{shared, confirmed}, options);
    gtk_window_present(host->window());
    ASSERT_TRUE(runMainLoopUntil([&] { return gtk_widget_get_mapped(host->drawingArea()) && host->framesDrawn() > 0; }, 20));
    // No hover on the page while it is compared with its reference.
    ASSERT_TRUE(run({"xdotool", "mousemove", "1270", "790"}));
    runMainLoopUntil([] { return false; }, 0.2);

    // Leading is the right: the field and the first button end 20 points
    // from the right edge.
    const double width = gtk_widget_get_width(host->drawingArea());
    ASSERT_NEAR(width, 400, 1);
    const Rect field = host->graph().element("field")->frame;
    const Rect ok = host->graph().element("ok")->frame;
    const Rect cancel = host->graph().element("cancel")->frame;
    EXPECT_NEAR(field.maxX(), 380, 0.5);
    EXPECT_NEAR(ok.maxX(), 380, 0.5);
    EXPECT_LT(cancel.maxX(), ok.minX());

    // The reference is the Cairo renderer's, the one the installer runs
    // with. GL here is Mesa's software renderer, whose pixels follow its
    // build and the processor; the GL run checks the places only.
    GskRenderer* renderer = gtk_native_get_renderer(gtk_widget_get_native(host->drawingArea()));
    if (GSK_IS_CAIRO_RENDERER(renderer)) {
        const std::string path = std::string(NVK_SCREENSHOT_DIR) + "/right-to-left-page.png";
        host->saveScreenshot(path);
        EXPECT_TRUE(NVK_MATCHES_REFERENCE_IMAGE(*Bitmap::readPNG(path), "right-to-left-page"));
    }

    // The first button is the one at the right.
    ASSERT_TRUE(clickWithXdotool(host->drawingArea(), ok.midX(), ok.midY()));
    EXPECT_TRUE(runMainLoopUntil([&] { return *confirmed == 1; }, 10));

    // One click near the field's right end starts editing; its widget lies
    // over the field and takes the typing.
    ASSERT_TRUE(clickWithXdotool(host->drawingArea(), field.maxX() - 20, field.midY()));
    GtkWidget* line = nullptr;
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            auto editor = shared->field->currentEditor();
            line = editor ? host->textInputs().editorFor(*editor) : nullptr;
            return line && gtk_widget_get_mapped(line) && gtk_widget_has_focus(line);
        },
        10));
    graphene_rect_t bounds{};
    EXPECT_TRUE(runMainLoopUntil(
        [&] {
            return gtk_widget_compute_bounds(line, host->drawingArea(), &bounds) && bounds.origin.x >= field.minX() - 0.5 &&
                   bounds.origin.x + bounds.size.width <= field.maxX() + 0.5 && bounds.size.width > 100;
        },
        5))
        << "the field at " << field.minX() << "..." << field.maxX() << ", its widget at " << bounds.origin.x << "+"
        << bounds.size.width;
    ASSERT_TRUE(run({"xdotool", "type", "--delay", "30", "Ada"}));
    ASSERT_TRUE(run({"xdotool", "key", "Return"}));
    EXPECT_TRUE(runMainLoopUntil([&] { return shared->fieldActions == 1; }, 10));
    EXPECT_EQ(shared->field->stringValue(), "Ada");
}

// A hosted text field or view between two buttons, for the keyboard order.
enum class Hosted { field, oneLineView, multiLineView };

struct HostedText {
    Hosted kind;
    std::shared_ptr<Shared> shared;
    std::shared_ptr<NSView> makeNSView(NSViewRepresentableContext<HostedText>&) const {
        if (kind == Hosted::field) {
            auto field = NSTextField::textFieldWithString("Ada");
            field->setPlaceholderString("Name");
            shared->field = field;
            return field;
        }
        auto view = NSTextView::make();
        if (kind == Hosted::oneLineView) {
            view->setFieldEditor(true);
            view->textContainer()->setMaximumNumberOfLines(1);
        }
        view->setAccessibilityLabel("Note");
        shared->view = view;
        return view;
    }
    void updateNSView(NSView&, NSViewRepresentableContext<HostedText>&) const {}
    std::optional<Size> sizeThatFits(ProposedViewSize, NSView&, NSViewRepresentableContext<HostedText>&) const {
        return Size{240, kind == Hosted::multiLineView ? 80.0 : 28.0};
    }
};

struct TabPage {
    Hosted kind;
    std::shared_ptr<Shared> shared;
    View body(ViewContext&) const {
        return VStack({.spacing = 12}, {Button("Before", [] {}), representable(HostedText{kind, shared}), Button("After", [] {})}) |
               padding(20) | frame({.width = 300});
    }
};

// A hosted text field or view is a stop of the keyboard order, in a window
// model or none: Tab from the control before it enters it, and a reader
// sees it focused, editable and holding its text as typed; Tab leaves it
// for the control after it (a multi-line view takes Tab as a character
// and lets Control-Tab leave), and Shift-Tab goes back through it.
TEST(GtkTextInputTests, TabEntersAndLeavesAHostedTextFieldOrViewAndAReaderSeesItFocusedWithItsText) {
    if (!onX11Display() || !nvk::test::xdotoolAvailable()) GTEST_SKIP() << "no X display or xdotool";
    if (!nvk::test::busReaderAvailable()) GTEST_SKIP() << "no session bus or reader";
    WindowManager wm;
    if (!windowManagerRuns()) GTEST_SKIP() << "no window manager";
    MainExecutorGLibSource::install();
    using nvk::test::has;
    using nvk::test::readUntilFocused;
    using nvk::test::statesOf;
    using nvk::test::xdotool;

    struct Case {
        Hosted kind;
        bool windowModel;
        const char* role;
        const char* title;
        const char* typed;
    };
    for (const Case& c : {Case{Hosted::field, false, "AXTextField", "Name", "Grace"},
                          Case{Hosted::field, true, "AXTextField", "Name", "Grace"},
                          Case{Hosted::oneLineView, false, "AXTextField", "Note", "milk"},
                          Case{Hosted::multiLineView, true, "AXTextArea", "Note", "milk"}}) {
        SCOPED_TRACE(std::string(c.title) + (c.windowModel ? " in a window model" : " without a window model") +
                     (c.kind == Hosted::multiLineView ? ", several lines" : ""));
        auto shared = std::make_shared<Shared>();
        GtkHost::Options options;
        options.title = "Keyboard order";
        options.fontFamily = "DejaVu Sans";
        auto host = GtkHost::make(TabPage{c.kind, shared}, options);
        auto window = NSWindow::make();
        if (c.windowModel) host->attach(window);
        host->show(true);
        ASSERT_TRUE(runMainLoopUntil([&] { return host->framesDrawn() > 0 && gtk_widget_get_mapped(host->drawingArea()); }, 20));
        gtk_widget_grab_focus(host->drawingArea());
        auto text = [&] { return c.kind == Hosted::field ? shared->field->stringValue() : shared->view->string(); };
        auto focusedAfter = [&](const std::vector<std::string>& keys, const char* role, const char* title) {
            std::vector<std::string> args{"key", "--delay", "60"};
            args.insert(args.end(), keys.begin(), keys.end());
            EXPECT_TRUE(xdotool(args));
            const std::string tree = readUntilFocused(role, title);
            EXPECT_TRUE(has(statesOf(tree, role, title), "focused")) << keys.back() << " to " << title << "\n" << tree;
            return tree;
        };

        focusedAfter({"Tab"}, "AXButton", "Before");
        std::string tree = focusedAfter({"Tab"}, c.role, c.title);
        EXPECT_TRUE(has(statesOf(tree, c.role, c.title), "editable")) << tree;
        // All of a field's text is selected as Tab enters it: typing replaces it.
        ASSERT_TRUE(xdotool({"type", "--delay", "60", c.typed}));
        ASSERT_TRUE(runMainLoopUntil([&] { return text() == c.typed; }, 10)) << text();
        tree = nvk::test::readBus({"until", std::string(c.title) + "\t" + c.typed});
        EXPECT_EQ(nvk::test::busColumn(tree, c.role, c.title, 2), c.typed) << tree;
        EXPECT_TRUE(has(statesOf(tree, c.role, c.title), "focused")) << tree;

        const bool multiLine = c.kind == Hosted::multiLineView;
        if (multiLine) {
            ASSERT_TRUE(xdotool({"key", "Tab"}));
            EXPECT_TRUE(runMainLoopUntil([&] { return text() == std::string(c.typed) + "\t"; }, 10))
                << "Tab is a character here: " << text();
            ASSERT_TRUE(xdotool({"key", "BackSpace"}));
            ASSERT_TRUE(runMainLoopUntil([&] { return text() == c.typed; }, 10)) << text();
        }
        focusedAfter({multiLine ? "ctrl+Tab" : "Tab"}, "AXButton", "After");
        EXPECT_EQ(text(), c.typed) << "leaving typed nothing and kept the text";
        focusedAfter({"shift+Tab"}, c.role, c.title);
        focusedAfter({multiLine ? "ctrl+shift+Tab" : "shift+Tab"}, "AXButton", "Before");
        EXPECT_EQ(text(), c.typed);
        host->close();
        runMainLoopUntil([] { return false; }, 0.05);
    }
}

}  // namespace nvk::ui::gtk_text_input_tests

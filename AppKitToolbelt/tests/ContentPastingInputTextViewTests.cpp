/*
 * Tests how a text view that takes pasted content routes what is on the pasteboard. The routing
 * test writes items to the general pasteboard, builds a view whose callbacks record into an Owner,
 * sends a paste and waits for the view's paste task before reading the text, file addresses and
 * image counts. What arrives depends on switches for pasting, URL reading and graphics, and on a
 * veto over strings. Other tests cover change reports and the release of a view during a paste.
 * The general pasteboard is shared state, so a test that pastes from it fills it first.
 */
#include "nvk/ContentPastingInputTextView.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include "nvk/BlockingWait.h"

namespace content_pasting_input_text_view_tests {

using namespace nvk;

std::vector<std::uint8_t> pngOf(int w, int h) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    std::vector<std::uint8_t> out;
    // cairo may hand over the data in several pieces, so the callback appends. It has no captures
    // because cairo expects a plain function pointer; the vector travels through the closure
    // argument.
    cairo_surface_write_to_png_stream(
        s,
        [](void* closure, const unsigned char* data, unsigned int length) {
            auto* v = static_cast<std::vector<std::uint8_t>*>(closure);
            v->insert(v->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &out);
    cairo_surface_destroy(s);
    return out;
}

using Item = std::vector<std::pair<std::string_view, std::vector<std::uint8_t>>>;

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

void putOnGeneralPasteboard(const std::vector<Item>& items) {
    const auto& pasteboard = NSPasteboard::generalPasteboard();
    pasteboard->clearContents();
    std::vector<std::shared_ptr<NSPasteboardItem>> written;
    // One Item becomes one pasteboard item, which can hold several types of the same content, such
    // as an address both as a URL and as text.
    for (const auto& entries : items) {
        auto item = std::make_shared<NSPasteboardItem>();
        for (const auto& [type, data] : entries) item->setDataForType(data, type);
        written.push_back(item);
    }
    pasteboard->writeObjects(written);
}

// What the owner saw.
struct Owner {
    std::vector<std::vector<std::string>> files;
    std::vector<std::size_t> images;
    // One entry per reported text change, holding whether spelling correction was on at that
    // moment.
    std::vector<bool> correctionWhileInserting;
    int vetoes = 0;
};

std::shared_ptr<ContentPastingInputTextView> makeView(Owner& owner) {
    auto view = ContentPastingInputTextView::make({0, 0, 300, 100});
    view->setString("[]");
    // The caret sits between the brackets, so pasted text appears inside them and "[]" means
    // nothing was inserted.
    view->setSelectedRange({1, 0});
    view->setDidPasteFileURLs([&owner](const std::vector<URL>& urls) {
        std::vector<std::string> texts;
        for (const auto& u : urls) texts.push_back(u.absoluteString());
        owner.files.push_back(texts);
    });
    view->setDidPasteImages([&owner](const auto& images) { owner.images.push_back(images.size()); });
    // The view is captured as a raw pointer: a shared one, stored in the view's own handler, would
    // keep the view alive for good. The owner is borrowed and must outlive the view.
    view->setAttributedTextChangeHandler([&owner, raw = view.get()](const NSAttributedString&) {
        owner.correctionWhileInserting.push_back(raw->isAutomaticSpellingCorrectionEnabled());
    });
    return view;
}

void pasteAndWait(ContentPastingInputTextView& view, Owner& owner) {
    view.doCommandBySelector("paste:");
    // The command's own report comes before the pasteboard is read.
    owner.correctionWhileInserting.clear();
    // With pasting disabled there is no task, and so nothing to wait for.
    if (view.pasteTask()) blockingWait(*view.pasteTask());
}

TEST(ContentPastingInputTextViewTests, PasteRouting) {
    const Item webAddress{{NSPasteboardTypeURL, bytes("https://quorrel.example/x")},
                          {NSPasteboardTypeString, bytes("https://quorrel.example/x")}};
    const Item text{{NSPasteboardTypeString, bytes("hi")}};
    const Item image{{NSPasteboardTypePNG, pngOf(2, 2)}};
    const Item fileA{{NSPasteboardTypeFileURL, bytes("file:///tmp/a.txt")}};
    const Item fileB{{NSPasteboardTypeFileURL, bytes("file:///tmp/b%20c.txt")}};
    struct Case {
        const char* name;
        std::vector<Item> pasteboard;
        bool pasteEnabled, urls, graphics, veto;
        std::string text;
        std::vector<std::vector<std::string>> files;
        std::vector<std::size_t> images;
    };
    // With URL reading on, addresses go in before plain text whatever the pasteboard order: in the
    // third case "hi" is the first item, yet the result is the address followed by "hi".
    const Case cases[] = {
        {"address as text", {webAddress}, true, false, false, false, "[https://quorrel.example/x]", {}, {}},
        {"address through the URL reader", {webAddress}, true, true, false, false, "[https://quorrel.example/x]", {}, {}},
        {"text follows the address", {text, webAddress}, true, true, false, false, "[https://quorrel.example/xhi]", {}, {}},
        {"two files", {fileA, fileB}, true, true, false, false, "[]",
         {{"file:///tmp/a.txt", "file:///tmp/b%20c.txt"}}, {}},
        {"files without the URL reader", {fileA, fileB}, true, false, false, false, "[]", {}, {}},
        {"image without importsGraphics", {text, image}, true, false, false, false, "[hi]", {}, {}},
        {"image with importsGraphics", {text, image}, true, false, true, false, "[hi]", {}, {1}},
        {"veto blocks addresses and text", {webAddress, text}, true, true, false, true, "[]", {}, {}},
        {"paste disabled", {text, image, fileA}, false, true, true, false, "[]", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        putOnGeneralPasteboard(c.pasteboard);
        Owner owner;
        auto view = makeView(owner);
        view->setPasteEnabled(c.pasteEnabled);
        view->setCanPasteURLs(c.urls);
        view->setImportsGraphics(c.graphics);
        view->setAutomaticSpellingCorrectionEnabled(true);
        if (c.veto) {
            view->setShouldAllowStringsToPaste([&owner](const std::vector<std::string>&) {
                ++owner.vetoes;
                return false;
            });
        }
        pasteAndWait(*view, owner);
        EXPECT_EQ(view->string(), c.text);
        EXPECT_EQ(owner.files, c.files);
        EXPECT_EQ(owner.images, c.images);
        EXPECT_EQ(view->pasteTask().has_value(), c.pasteEnabled);
        // The veto is asked twice in its case, once for the addresses and once for the text, and
        // refuses both.
        EXPECT_EQ(owner.vetoes, c.veto ? 2 : 0);
        // Inserted uncorrected, correction back on afterwards.
        EXPECT_EQ(owner.correctionWhileInserting.empty(), c.text == "[]");
        for (bool on : owner.correctionWhileInserting) EXPECT_FALSE(on);
        EXPECT_TRUE(view->isAutomaticSpellingCorrectionEnabled());
        EXPECT_FALSE(view->isAutomaticTextReplacementEnabled());
    }
}

TEST(ContentPastingInputTextViewTests, StringsFollowOneAnotherAndSettingsComeBackAsTheyWere) {
    Owner owner;
    auto view = makeView(owner);
    // Only replacement is on beforehand, so restoring has to bring back each setting's own value;
    // switching both on would fail here.
    view->setAutomaticTextReplacementEnabled(true);
    view->pasteStrings({"a", "b", "c"});
    EXPECT_EQ(view->string(), "[abc]");
    // Caret 1 plus three one-letter strings gives 4.
    EXPECT_EQ(view->selectedRange(), (NSRange{4, 0}));
    EXPECT_EQ(owner.correctionWhileInserting, (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(view->isAutomaticTextReplacementEnabled());
    EXPECT_FALSE(view->isAutomaticSpellingCorrectionEnabled());
}

TEST(ContentPastingInputTextViewTests, ReportsTextAndMarkedTextAndRefusesDrops) {
    auto view = ContentPastingInputTextView::make({0, 0, 300, 100});
    std::vector<std::string> texts;
    std::vector<bool> marked;
    view->setAttributedTextChangeHandler([&](const NSAttributedString& t) { texts.push_back(t.string()); });
    view->setInputHasMarkedTextChangeHandler([&](bool m) { marked.push_back(m); });
    EXPECT_TRUE(view->acceptableDragTypes().empty());

    view->setMarkedText("k", {1, 0}, {NSNotFound, 0});
    ASSERT_FALSE(marked.empty());
    EXPECT_TRUE(marked.back());
    view->unmarkText();
    EXPECT_FALSE(marked.back());

    texts.clear();
    // Moving the caret leaves the text alone but is still reported. It also puts the caret before
    // the k, which is why the newline below lands in front of it.
    view->doCommandBySelector("moveLeft:");
    EXPECT_EQ(texts, (std::vector<std::string>{"k"}));
    // A newline is reported once, by the text change it makes.
    texts.clear();
    view->doCommandBySelector("insertNewline:");
    EXPECT_EQ(texts, (std::vector<std::string>{"\nk"}));
}

TEST(ContentPastingInputTextViewTests, AViewReleasedDuringAPasteReceivesNothing) {
    putOnGeneralPasteboard({{{NSPasteboardTypeFileURL, bytes("file:///tmp/a.txt")}}});
    int calls = 0;
    std::optional<Task<void>> task;
    {
        auto view = ContentPastingInputTextView::make();
        view->setCanPasteURLs(true);
        view->setDidPasteFileURLs([&](const std::vector<URL>&) { ++calls; });
        view->paste();
        // Copying the task out lets the test wait for it after the view's last owner here is gone.
        // Had the paste kept the view alive, the callback would have been counted.
        task = view->pasteTask();
    }
    blockingWait(*task);
    EXPECT_EQ(calls, 0);
}

}  // namespace content_pasting_input_text_view_tests

/*
 * A text view that turns pasted URLs, strings and images into inserted text or callbacks, and
 * reports text and marked text changes to handlers. A paste starts a task that runs the readers
 * built for the view's current settings; each reader returns to the view through a weak reference
 * and calls the matching paste method. The overrides let the base class act first and then report,
 * so handlers see the state after the base call.
 */
#include "nvk/ContentPastingInputTextView.h"

namespace nvk {

namespace {

using WeakView = std::weak_ptr<NSResponder>;

// Gives null once the view is gone, and the pasted content is then dropped.
std::shared_ptr<ContentPastingInputTextView> lockView(const WeakView& weak) {
    return std::dynamic_pointer_cast<ContentPastingInputTextView>(weak.lock());
}

// The readers' handlers: on the main executor, done at once.
Async<void> pasteURLsLater(WeakView weak, std::vector<URL> urls) {
    // The arguments are taken by value, so the coroutine owns them however late it runs.
    if (auto view = lockView(weak)) view->pasteURLs(urls);
    co_return;
}
Async<void> pasteStringsLater(WeakView weak, std::vector<std::string> strings) {
    if (auto view = lockView(weak)) view->pasteStrings(strings);
    co_return;
}
Async<void> pasteImagesLater(WeakView weak, std::vector<std::shared_ptr<NSImage>> images) {
    if (auto view = lockView(weak)) view->pasteImages(images);
    co_return;
}

}  // namespace

std::shared_ptr<ContentPastingInputTextView> ContentPastingInputTextView::make(Rect frame) {
    return std::make_shared<ContentPastingInputTextView>(frame);
}

ContentPastingInputTextView::ContentPastingInputTextView(Rect frame) : SelfSizingNSTextView(frame) {}

ContentPastingInputTextView::ContentPastingInputTextView(Rect frame, std::shared_ptr<NSTextContainer> container)
    : SelfSizingNSTextView(frame, std::move(container)) {}

void ContentPastingInputTextView::paste() {
    if (!pasteEnabled_) return;
    auto readers = pasteboardReaders();
    // The view keeps one paste task, and a new paste replaces it. Readers and pasteboard are
    // picked now, so later changes to the settings don't affect a paste under way.
    pasteTask_.emplace(TaskOptions{.name = "ContentPastingInputTextView.paste", .priority = TaskPriority::userInitiated},
                       [readers = std::move(readers), pasteboard = pasteboardForPaste()]() { return read(pasteboard, readers); });
}

std::vector<std::shared_ptr<PasteboardReader>> ContentPastingInputTextView::pasteboardReaders() {
    // The view owns the task that is given these readers; a strong capture could keep the view
    // alive through its own task.
    WeakView weak = weak_from_this();
    std::vector<std::shared_ptr<PasteboardReader>> readers;
    if (canPasteURLs_) {
        readers.push_back(StandardPasteboardReader<URL>::make(
            [weak](std::vector<URL> urls) { return pasteURLsLater(weak, std::move(urls)); }));
    }
    readers.push_back(StandardPasteboardReader<std::string>::make(
        [weak](std::vector<std::string> strings) { return pasteStringsLater(weak, std::move(strings)); }));
    if (importsGraphics()) {
        readers.push_back(StandardPasteboardReader<std::shared_ptr<NSImage>>::make(
            [weak](std::vector<std::shared_ptr<NSImage>> images) {
                return pasteImagesLater(weak, std::move(images));
            }));
    }
    return readers;
}

// File URLs go to the callback, others are inserted as text, and a URL with no text is dropped.
// Given a file and a web link, the link is inserted and then the file is reported, even if
// shouldAllowStringsToPaste_ refused the link.
void ContentPastingInputTextView::pasteURLs(const std::vector<URL>& urls) {
    std::vector<std::string> strings;
    std::vector<URL> files;
    for (const auto& url : urls) {
        if (url.isFileURL()) files.push_back(url);
        else if (!url.absoluteString().empty()) strings.push_back(url.absoluteString());
    }
    // Text goes in before files are reported.
    if (!strings.empty()) pasteStrings(strings);
    if (!files.empty() && didPasteFileURLs_) didPasteFileURLs_(files);
}

void ContentPastingInputTextView::pasteImages(const std::vector<std::shared_ptr<NSImage>>& images) {
    if (didPasteImages_) didPasteImages_(images);
}

void ContentPastingInputTextView::pasteStrings(const std::vector<std::string>& strings) {
    // The check covers the whole batch: a refusal inserts none of the strings.
    if (shouldAllowStringsToPaste_ && !shouldAllowStringsToPaste_(strings)) return;
    // Correction and replacement are off during the insertion so that pasted text goes in as it
    // is. Only those that were on are turned on again, which keeps the user's settings.
    const bool correction = isAutomaticSpellingCorrectionEnabled();
    const bool replacement = isAutomaticTextReplacementEnabled();
    if (correction) setAutomaticSpellingCorrectionEnabled(false);
    if (replacement) setAutomaticTextReplacementEnabled(false);
    // However many strings, the paste is one undo step.
    performEditsAsOneStep([&] {
        // The selection is read anew for each string, as the insertion before it moved the caret.
        for (const auto& string : strings) insertText(string, selectedRange());
    });
    if (correction) setAutomaticSpellingCorrectionEnabled(true);
    if (replacement) setAutomaticTextReplacementEnabled(true);
}

void ContentPastingInputTextView::reportText() {
    if (attributedTextChangeHandler_) attributedTextChangeHandler_(attributedText());
}

void ContentPastingInputTextView::reportMarkedText() {
    if (inputHasMarkedTextChangeHandler_) inputHasMarkedTextChangeHandler_(hasMarkedText());
}

void ContentPastingInputTextView::didChangeText() {
    SelfSizingNSTextView::didChangeText();
    reportText();
    reportMarkedText();
}

void ContentPastingInputTextView::setMarkedText(const NSAttributedString& text, NSRange selectedRange,
                                                NSRange replacementRange) {
    SelfSizingNSTextView::setMarkedText(text, selectedRange, replacementRange);
    reportMarkedText();
}

void ContentPastingInputTextView::unmarkText() {
    SelfSizingNSTextView::unmarkText();
    reportMarkedText();
}

bool ContentPastingInputTextView::shouldChangeTextInRanges(const std::vector<NSRange>& ranges,
                                                           const std::optional<std::vector<std::string>>& replacements) {
    // The base class alone decides; the report doesn't alter the answer.
    const bool answer = SelfSizingNSTextView::shouldChangeTextInRanges(ranges, replacements);
    reportMarkedText();
    return answer;
}

void ContentPastingInputTextView::doCommandBySelector(std::string_view selector) {
    SelfSizingNSTextView::doCommandBySelector(selector);
    // A newline's text change is reported by didChangeText.
    if (selector != "insertNewline:") reportText();
    reportMarkedText();
}

}  // namespace nvk

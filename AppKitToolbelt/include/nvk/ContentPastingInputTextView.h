#pragma once
// A multi-line, self-sizing input text view that takes over paste: instead of the
// platform's paste it reads the general pasteboard with pasteboard readers
// and routes what it finds. Text (and web addresses when canPasteURLs is
// on) is inserted at the selection with automatic spelling correction and
// text replacement suspended; file addresses and images go to the owner's
// handlers. Reader order: URLs (only with canPasteURLs), strings, images
// (only when the view imports graphics); each handler finishes before the
// next starts, and a web address read as a URL is inserted before files are
// reported.
//
// It reports every text change and every change of the input method's
// marked-text state to its owner and refuses dropped content. The paste
// handlers hold the view weakly: a view released during a paste receives
// nothing. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nvk/NSImage.h"
#include "nvk/SelfSizingNSTextView.h"
#include "nvk/PasteboardReader.h"
#include "nvk/Task.h"
#include "nvk/URL.h"

namespace nvk {

class ContentPastingInputTextView : public SelfSizingNSTextView {
public:
    using AttributedTextChangeHandler = std::function<void(const NSAttributedString&)>;
    using MarkedTextChangeHandler = std::function<void(bool hasMarkedText)>;
    using ImagesHandler = std::function<void(const std::vector<std::shared_ptr<NSImage>>&)>;
    using FileURLsHandler = std::function<void(const std::vector<URL>&)>;
    using StringsFilter = std::function<bool(const std::vector<std::string>&)>;

    static std::shared_ptr<ContentPastingInputTextView> make(Rect frame = {});
    explicit ContentPastingInputTextView(Rect frame = {});
    ContentPastingInputTextView(Rect frame, std::shared_ptr<NSTextContainer> container);

    void setAttributedTextChangeHandler(AttributedTextChangeHandler h) { attributedTextChangeHandler_ = std::move(h); }
    void setInputHasMarkedTextChangeHandler(MarkedTextChangeHandler h) { inputHasMarkedTextChangeHandler_ = std::move(h); }
    bool isPasteEnabled() const { return pasteEnabled_; }
    void setPasteEnabled(bool enabled) { pasteEnabled_ = enabled; }
    bool canPasteURLs() const { return canPasteURLs_; }
    void setCanPasteURLs(bool can) { canPasteURLs_ = can; }
    void setDidPasteImages(ImagesHandler h) { didPasteImages_ = std::move(h); }
    void setDidPasteFileURLs(FileURLsHandler h) { didPasteFileURLs_ = std::move(h); }
    // Kept for the owner; the view does not call it.
    const std::function<void()>& didEscape() const { return didEscape_; }
    void setDidEscape(std::function<void()> h) { didEscape_ = std::move(h); }
    // False for the whole list blocks the paste of those strings.
    void setShouldAllowStringsToPaste(StringsFilter h) { shouldAllowStringsToPaste_ = std::move(h); }

    // Nothing can be dropped onto the view.
    std::vector<std::string> acceptableDragTypes() const override { return {}; }
    // With paste enabled, starts a user-initiated task that reads the
    // general pasteboard (the desktop's selection for a middle click's
    // pasteSelection()) with pasteboardReaders() taken now, and returns.
    void paste() override;
    // The task of the last paste, none before the first.
    const std::optional<Task<void>>& pasteTask() const { return pasteTask_; }

    // Inserts each string in turn at the selection, correction suspended.
    virtual void pasteStrings(const std::vector<std::string>& strings);
    // Made anew on each call.
    virtual std::vector<std::shared_ptr<PasteboardReader>> pasteboardReaders();
    // What the URL and image readers hand over: web addresses are pasted
    // as their absolute strings, then file addresses go to
    // didPasteFileURLs; images go to didPasteImages.
    void pasteURLs(const std::vector<URL>& urls);
    void pasteImages(const std::vector<std::shared_ptr<NSImage>>& images);

    using SelfSizingNSTextView::setMarkedText;
    void didChangeText() override;
    void setMarkedText(const NSAttributedString& text, NSRange selectedRange, NSRange replacementRange) override;
    void unmarkText() override;
    bool shouldChangeTextInRanges(const std::vector<NSRange>& ranges,
                                  const std::optional<std::vector<std::string>>& replacements) override;
    void doCommandBySelector(std::string_view selector) override;

private:
    void reportText();
    void reportMarkedText();

    AttributedTextChangeHandler attributedTextChangeHandler_;
    MarkedTextChangeHandler inputHasMarkedTextChangeHandler_;
    bool pasteEnabled_ = true;
    bool canPasteURLs_ = false;
    ImagesHandler didPasteImages_;
    FileURLsHandler didPasteFileURLs_;
    std::function<void()> didEscape_;
    StringsFilter shouldAllowStringsToPaste_;
    std::optional<Task<void>> pasteTask_;
};

}  // namespace nvk

#pragma once
// The AppKit side of the single-line text view: the container that owns a
// borderless, transparent scroll view around a field-editor text view,
// refuses line feeds, centres the line vertically, scrolls it sideways to
// keep the caret in sight and routes five commands
// and the loss of focus to its delegate. Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "nvk/NSScrollView.h"
#include "nvk/NSTextView.h"

namespace nvk {

// How the AppKit side reports to its owner (the bridge's coordinator).
class SingleLineNSTextViewDelegate {
public:
    virtual ~SingleLineNSTextViewDelegate() = default;
    virtual void didChangeText(const std::string& text) = 0;
    // True when the owner's closure ran (the text view's own handling is
    // then skipped).
    virtual bool handleInsertNewLine() = 0;
    virtual bool handleCancelOperation() = 0;
    virtual bool handleInsertTab() = 0;
    virtual bool handleMoveUp() = 0;
    virtual bool handleMoveDown() = 0;
    virtual void didResignFirstResponder() = 0;
    virtual void didBecomeFirstResponder() {}
};

class SingleLineNSTextView : public NSView, public NSTextViewDelegate {
public:
    // Routes commands and focus changes to the container that set it up.
    class CommandReactingTextView : public NSTextView {
    public:
        explicit CommandReactingTextView(Rect frame = {}) : NSTextView(frame) {}
        std::weak_ptr<SingleLineNSTextView> owner;

        void doCommandBySelector(std::string_view selector) override;
        void mouseDown(const NSEvent& event) override;
        bool becomeFirstResponder() override;
        bool resignFirstResponder() override;

    private:
        // A click is focusing the view: it keeps the caret the click put.
        bool clicking_ = false;
    };

    static std::shared_ptr<SingleLineNSTextView> make(bool hasFocusRing);
    explicit SingleLineNSTextView(bool hasFocusRing);

    std::weak_ptr<SingleLineNSTextViewDelegate> delegate;

    const std::shared_ptr<NSScrollView>& scrollView() const { return scrollView_; }
    std::shared_ptr<CommandReactingTextView> textView() const;
    // Whether the scroll view's exterior focus ring shows while the text
    // view has focus (drawn by the declarative side, see MacSingleLineTextView).
    bool hasFocusRing() const { return hasFocusRing_; }

    // Whether a caller's closure handled the command.
    bool handleCommand(std::string_view selector);
    // Insets the text container so the line sits in the middle.
    void centerTextVertically();
    // Selects the whole text and centres it again.
    void selectAllAndCenter();
    // Scrolls the line sideways so the end of the selection shows.
    void scrollCaretToVisible();

    void layout() override;
    void viewDidMoveToSuperview() override;
    void resizeSubviewsWithOldSize(Size oldSize) override;

    // NSTextViewDelegate
    bool textViewShouldChangeText(NSTextView&, NSRange, const std::optional<std::string>& replacement) override;
    void textDidChange(NSTextView&) override;
    void textViewDidChangeSelection(NSTextView&) override;

private:
    void setupTextView(bool hasFocusRing);
    void fitTextViewToContent();

    std::shared_ptr<NSScrollView> scrollView_;
    bool hasFocusRing_;
};

}  // namespace nvk

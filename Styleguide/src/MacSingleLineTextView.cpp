#include "nvk/MacSingleLineTextView.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "nvk/AssetTokens.h"
#include "nvk/MainExecutor.h"
#include "nvk/NSTextContainer.h"
#include "nvk/SingleLineNSTextView.h"
#include "nvk/NSWindow.h"
#include "nvk/Sink.h"
#include "nvk/StyleguideLog.h"
#include "nvk/ViewUtilities.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/NSViewRepresentable.h"
#include "nvk/ui/Shapes.h"

namespace nvk {

namespace {

// Failure reports carry the component's own file, as its other platform does.
constexpr std::string_view kReportFile = "Styleguide/MacSingleLineTextView";

void report(std::string_view message, std::uint64_t line, std::string_view function) {
    styleguideLog().assertionFailure(std::string(message), {}, LogCallSite(kReportFile, line, function));
}

bool sameFont(const std::optional<NSFont>& a, const NSFont& b) { return a && a->fontDescriptor() == b.fontDescriptor(); }

// Room kept after the caret when the line scrolls to it.
constexpr double kCaretRoom = 2;

}  // namespace

// MARK: - Text view

void SingleLineNSTextView::CommandReactingTextView::doCommandBySelector(std::string_view selector) {
    if (auto o = owner.lock(); o && o->handleCommand(selector)) return;
    NSTextView::doCommandBySelector(selector);
}

void SingleLineNSTextView::CommandReactingTextView::mouseDown(const NSEvent& event) {
    clicking_ = true;
    NSTextView::mouseDown(event);
    clicking_ = false;
}

bool SingleLineNSTextView::CommandReactingTextView::becomeFirstResponder() {
    if (!NSTextView::becomeFirstResponder()) return false;
    if (auto o = owner.lock()) {
        if (auto d = o->delegate.lock()) d->didBecomeFirstResponder();
    }
    // A click put the caret where it landed: selecting everything would let
    // the next key replace the text.
    if (clicking_) return true;
    // Select everything once the key or request that focused the field is done.
    auto self = std::static_pointer_cast<CommandReactingTextView>(shared_from_this());
    MainExecutor::shared().enqueue([self] {
        if (auto o = self->owner.lock()) o->selectAllAndCenter();
    });
    return true;
}

bool SingleLineNSTextView::CommandReactingTextView::resignFirstResponder() {
    bool resigned = NSTextView::resignFirstResponder();
    if (auto o = owner.lock()) {
        if (auto d = o->delegate.lock()) d->didResignFirstResponder();
    }
    return resigned;
}

// MARK: - Container

std::shared_ptr<SingleLineNSTextView> SingleLineNSTextView::make(bool hasFocusRing) {
    auto view = std::make_shared<SingleLineNSTextView>(hasFocusRing);
    view->setupTextView(hasFocusRing);
    return view;
}

SingleLineNSTextView::SingleLineNSTextView(bool hasFocusRing)
    : NSView(Rect{}), scrollView_(NSScrollView::make()), hasFocusRing_(hasFocusRing) {
    scrollView_->setDocumentView(std::make_shared<CommandReactingTextView>());
}

std::shared_ptr<SingleLineNSTextView::CommandReactingTextView> SingleLineNSTextView::textView() const {
    return std::static_pointer_cast<CommandReactingTextView>(scrollView_->documentView());
}

void SingleLineNSTextView::setupTextView(bool hasFocusRing) {
    hasFocusRing_ = hasFocusRing;
    scrollView_->setDrawsBackground(false);
    scrollView_->setBackgroundColor(NSColor::clearColor());
    scrollView_->setHasVerticalScroller(false);
    scrollView_->setHasHorizontalScroller(false);
    scrollView_->setContentInsets({});
    addSubview(scrollView_);
    pinToSuperviewEdges(scrollView_, {});

    auto text = textView();
    text->owner = std::static_pointer_cast<SingleLineNSTextView>(shared_from_this());
    text->setTextColor(Assets::NSColor::OneOff::appForeground());
    text->setDrawsBackground(false);
    text->setFieldEditor(true);
    text->setVerticallyResizable(true);
    text->setHorizontallyResizable(true);
    text->setDelegate(std::shared_ptr<NSTextViewDelegate>(shared_from_this(), static_cast<NSTextViewDelegate*>(this)));
    if (const auto& container = text->textContainer()) {
        container->setMaximumNumberOfLines(1);
        container->setWidthTracksTextView(false);
        container->setHeightTracksTextView(true);
        container->setLineBreakMode(NSLineBreakMode::byClipping);
        container->setLineFragmentPadding(1.0);
    } else {
        report("Expected NSTextView to have textContainer", __LINE__, "setupTextView(hasFocusRing:)");
    }
    centerTextVertically();
}

void SingleLineNSTextView::centerTextVertically() {
    auto text = textView();
    if (!text->textContainer()) {
        report("Expected NSTextView to have textContainer", __LINE__, "centerTextVertically()");
        return;
    }
    auto* layoutManager = text->textLayoutManager();
    if (!layoutManager) {
        report("Expected NSTextView to have layoutManager", __LINE__, "centerTextVertically()");
        return;
    }
    const Rect used = layoutManager->usageBoundsForTextContainer();
    double inset = (scrollView_->bounds().height() - used.height()) * 0.5;
    if (!(inset > 0)) inset = 0;  // negative or not a number
    text->setTextContainerInset({0, inset});
}

void SingleLineNSTextView::selectAllAndCenter() {
    textView()->NSTextView::doCommandBySelector("selectAll:");
    centerTextVertically();
}

void SingleLineNSTextView::layout() {
    NSView::layout();
    fitTextViewToContent();
    centerTextVertically();
}

void SingleLineNSTextView::fitTextViewToContent() {
    // The line scrolls sideways: the text view is as wide as the clip view,
    // or as its text when that is wider, and as tall as the field.
    auto text = textView();
    const double used = text->textLayoutManager() ? text->textLayoutManager()->usageBoundsForTextContainer().width() : 0;
    const Size clip = scrollView_->contentSize();
    const Size wanted{std::max(clip.width, std::ceil(used) + 2), clip.height};
    if (text->frame().size.width != wanted.width || text->frame().size.height != wanted.height) text->setFrameSize(wanted);
}

void SingleLineNSTextView::scrollCaretToVisible() {
    // The line scrolls sideways inside the field, so the end of the
    // selection (where typing goes on) stays in sight.
    auto text = textView();
    auto* layoutManager = text->textLayoutManager();
    const auto& clip = scrollView_->contentView();
    if (!layoutManager || !clip) return;
    const NSRange selection = text->selectedRange();
    if (selection.location == NSNotFound) return;
    const double caret = text->textContainerInset().width +
                         layoutManager->insertionPointX(selection.location + selection.length);
    const double visible = clip->bounds().width();
    const double widest = std::max(0.0, text->frame().width() - visible);
    double x = clip->bounds().minX();
    if (caret - kCaretRoom < x) x = caret - kCaretRoom;
    if (caret + kCaretRoom > x + visible) x = caret + kCaretRoom - visible;
    x = std::clamp(x, 0.0, widest);
    if (x == clip->bounds().minX()) return;
    clip->scrollToPoint({x, clip->bounds().minY()});
    scrollView_->reflectScrolledClipView(*clip);
}

void SingleLineNSTextView::textViewDidChangeSelection(NSTextView&) { scrollCaretToVisible(); }

void SingleLineNSTextView::viewDidMoveToSuperview() {
    NSView::viewDidMoveToSuperview();
    auto self = std::static_pointer_cast<SingleLineNSTextView>(shared_from_this());
    MainExecutor::shared().enqueue([self] { self->centerTextVertically(); });
}

void SingleLineNSTextView::resizeSubviewsWithOldSize(Size oldSize) {
    NSView::resizeSubviewsWithOldSize(oldSize);
    centerTextVertically();
    const Size size = bounds().size;
    if (size.width == oldSize.width && size.height == oldSize.height) return;
    const Size maximum{std::numeric_limits<double>::max(), frame().height()};
    if (const auto& container = textView()->textContainer()) container->setSize(maximum);
    fitTextViewToContent();
}

bool SingleLineNSTextView::handleCommand(std::string_view selector) {
    auto d = delegate.lock();
    if (!d) return false;
    if (selector == "insertNewline:") return d->handleInsertNewLine();
    if (selector == "cancelOperation:") return d->handleCancelOperation();
    if (selector == "insertTab:") return d->handleInsertTab();
    if (selector == "moveUp:") return d->handleMoveUp();
    if (selector == "moveDown:") return d->handleMoveDown();
    return false;
}

bool SingleLineNSTextView::textViewShouldChangeText(NSTextView&, NSRange, const std::optional<std::string>& replacement) {
    // A line feed anywhere refuses the whole replacement (a CR LF pair too):
    // pasted lines are not trimmed into one.
    return !replacement || replacement->find('\n') == std::string::npos;
}

void SingleLineNSTextView::textDidChange(NSTextView& view) {
    fitTextViewToContent();
    centerTextVertically();
    scrollCaretToVisible();
    if (auto d = delegate.lock()) d->didChangeText(view.string());
}

// MARK: - Bridge

namespace {

class SingleLineCoordinator final : public SingleLineNSTextViewDelegate {
public:
    explicit SingleLineCoordinator(MacSingleLineTextView o) : owner(std::move(o)) {}
    ~SingleLineCoordinator() override {
        selectAll_.cancel();
        focus_.cancel();
    }
    // The newest value, replaced whole on every update.
    MacSingleLineTextView owner;

    // An empty token stands for no subscription.
    void setSelectAllCancellable(AnyCancellable next) { replace(selectAll_, std::move(next)); }
    void setFocusCancellable(AnyCancellable next) { replace(focus_, std::move(next)); }

    void didChangeText(const std::string& text) override { owner.text.set(text); }
    bool handleInsertNewLine() override { return run(owner.insertNewLine); }
    bool handleCancelOperation() override { return run(owner.cancelOperation); }
    bool handleInsertTab() override { return run(owner.insertTab); }
    bool handleMoveUp() override { return run(owner.moveUp); }
    bool handleMoveDown() override { return run(owner.moveDown); }
    void didResignFirstResponder() override {
        if (focused) focused->set(false);
        if (owner.resignFirstResponder) owner.resignFirstResponder();
    }
    void didBecomeFirstResponder() override {
        if (focused) focused->set(true);
    }
    // Whether the text view has focus, for the ring; replaced on every update.
    std::optional<ui::State<bool>> focused;

private:
    static bool run(const OptionalAction& action) {
        if (!action) return false;
        action();
        return true;
    }
    // Keeps the new one, then cancels the one it replaces.
    static void replace(AnyCancellable& slot, AnyCancellable next) {
        AnyCancellable old = std::move(slot);
        slot = std::move(next);
        old.cancel();
    }
    AnyCancellable selectAll_;
    AnyCancellable focus_;
};

struct SingleLineNSTextViewRepresentable {
    MacSingleLineTextView values;
    ui::State<bool> focused;

    // The view holds its delegate weakly; the tree keeps this box.
    struct Coordinator {
        std::shared_ptr<SingleLineCoordinator> object;
    };
    using Context = ui::NSViewRepresentableContext<SingleLineNSTextViewRepresentable>;

    Coordinator makeCoordinator() const { return {std::make_shared<SingleLineCoordinator>(values)}; }

    std::shared_ptr<SingleLineNSTextView> makeNSView(Context& ctx) const {
        auto view = SingleLineNSTextView::make(values.hasFocusRing);
        view->textView()->setString(values.text.get());
        view->delegate = ctx.coordinator.object;
        return view;
    }

    void updateNSView(SingleLineNSTextView& view, Context& ctx) const {
        auto text = view.textView();
        // Set from outside: no change report, so nothing loops back.
        if (text->string() != values.text.get()) {
            text->setString(values.text.get());
            // Its width follows the new line (a cleared field is no wider
            // than its clip view again), then the caret shows.
            view.layout();
            view.scrollCaretToVisible();
        }
        if (!sameFont(text->font(), values.font)) text->setFont(values.font);
        const NSColor caret = values.insertionPointColor.value_or(NSColor::textInsertionPointColor());
        if (!(text->insertionPointColor() == caret)) text->setInsertionPointColor(caret);
        const NSColor selection = values.selectedTextBackgroundColor.value_or(NSColor::selectedTextBackgroundColor());
        if (!(text->selectedTextBackgroundColor() == selection)) text->setSelectedTextBackgroundColor(selection);

        auto& coordinator = *ctx.coordinator.object;
        std::weak_ptr<SingleLineNSTextView> weak = std::static_pointer_cast<SingleLineNSTextView>(view.shared_from_this());
        if (values.selectAllPublisher) {
            // A publisher that replays its value to each new subscriber
            // must not select on every update: the first value is dropped.
            auto seen = std::make_shared<bool>(false);
            coordinator.setSelectAllCancellable(sink(*values.selectAllPublisher, [weak, seen](const Void&) {
                if (!std::exchange(*seen, true)) return;
                if (auto v = weak.lock()) v->selectAllAndCenter();
            }));
        } else {
            coordinator.setSelectAllCancellable(AnyCancellable());
        }
        if (values.focusPublisher) {
            coordinator.setFocusCancellable(sink(*values.focusPublisher, [weak](const Void&) {
                auto v = weak.lock();
                if (!v) return;
                if (auto window = v->window()) window->makeFirstResponder(v->textView());
            }));
        } else {
            coordinator.setFocusCancellable(AnyCancellable());
        }
        coordinator.owner = values;
        coordinator.focused = focused;
    }
};

}  // namespace

// AppKit draws a scroll view's exterior ring around it while its document
// view has focus; here the declarative side draws it, in the view layer's
// focus-ring look, outside the field's frame.
ui::View MacSingleLineTextView::body(ui::ViewContext& ctx) const {
    auto focused = ctx.state(false);
    // The ring comes and goes inside an overlay that stays, so the field
    // keeps its identity (and its AppKit view) across focus changes.
    const bool shown = hasFocusRing && focused.get();
    // One text-field element carrying the text, as a native field reads.
    return ui::representable(SingleLineNSTextViewRepresentable{*this, focused}) |
           ui::accessibilityElement({.value = text.get(), .role = ui::AccessibilityRole::textField}) |
           ui::overlay(ui::If(shown,
                              ui::RoundedRectangle(4).inset(-2).stroke(ui::Color::accentColor.opacity(0.6), 3) |
                                  ui::allowsHitTesting(false),
                              ui::View()));
}

}  // namespace nvk

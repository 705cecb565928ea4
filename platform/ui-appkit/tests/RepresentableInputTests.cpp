#include "nvk/NSScrollView.h"
#include "nvk/NSTextField.h"
#include "nvk/NSTextInputPeer.h"
#include "nvk/NSTextView.h"
#include "nvk/NSWindow.h"
#include "nvk/ui/AccessibilityActions.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/Keyboard.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/NSHostingView.h"
#include "nvk/ui/NSViewRepresentable.h"
#include "nvk/ui/ScrollView.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/ViewGraph.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace nvk;
using namespace nvk::ui;

namespace nvk::ui::representable_input_tests {

using Log = std::vector<std::string>;

std::string at(const NSEvent& e) {
    return std::to_string(int(e.locationInWindow().x)) + "," + std::to_string(int(e.locationInWindow().y));
}

class Recorder : public NSView {
public:
    Recorder(std::shared_ptr<Log> log, Rect frame) : NSView(frame), log_(std::move(log)) {}
    void rightMouseDown(const NSEvent& e) override { log_->push_back("rightDown " + std::to_string(e.buttonNumber()) + " " + at(e)); }
    void rightMouseUp(const NSEvent& e) override { log_->push_back("rightUp " + std::to_string(e.buttonNumber())); }
    void otherMouseDown(const NSEvent& e) override { log_->push_back("otherDown " + std::to_string(e.buttonNumber())); }
    void otherMouseUp(const NSEvent& e) override { log_->push_back("otherUp " + std::to_string(e.buttonNumber())); }
    void mouseMoved(const NSEvent& e) override { log_->push_back("moved " + at(e)); }
    void mouseEntered(const NSEvent&) override { log_->push_back("entered"); }
    void mouseExited(const NSEvent&) override { log_->push_back("exited"); }

private:
    std::shared_ptr<Log> log_;
};

struct RecorderView {
    std::shared_ptr<Log> log;
    std::shared_ptr<Recorder> makeNSView(NSViewRepresentableContext<RecorderView>&) const {
        return std::make_shared<Recorder>(log, Rect{0, 0, 200, 100});
    }
    void updateNSView(Recorder&, NSViewRepresentableContext<RecorderView>&) const {}
};

TEST(RepresentableInput, EveryButtonAndHoverReachTheAppKitView) {
    auto log = std::make_shared<Log>();
    ViewGraph graph(VStack({.spacing = 0}, {Text("Top") | frame(200, 40), representable(RecorderView{log}) | frame(200, 100)}));
    graph.update();
    graph.layout({200, 140});

    // Window (50, 60) is 20 below the AppKit view's top: (50, 80) in it.
    EXPECT_TRUE(graph.otherButton({50, 60}, 1, true));
    graph.otherButton({60, 70}, 1, false);
    EXPECT_TRUE(graph.otherButton({50, 60}, 2, true));
    graph.otherButton({50, 60}, 2, false);
    EXPECT_FALSE(graph.otherButton({50, 10}, 2, true));  // over the text: nobody takes it
    EXPECT_EQ(*log, (Log{"rightDown 1 50,80", "rightUp 1", "otherDown 2", "otherUp 2"}));

    log->clear();
    graph.pointerMoved({50, 60});
    graph.pointerMoved({52, 60});
    graph.pointerMoved({50, 10});
    graph.pointerMoved({50, 60});
    graph.pointerExited();
    EXPECT_EQ(*log, (Log{"entered", "moved 50,80", "moved 52,80", "exited", "entered", "moved 50,80", "exited"}));
}

class FlippedDocument : public NSView {
public:
    using NSView::NSView;
    bool isFlipped() const override { return true; }
};

// An AppKit scroll view 200 x 100 over a document of the given height.
struct AppKitScroller {
    double documentHeight;
    std::shared_ptr<NSScrollView> makeNSView(NSViewRepresentableContext<AppKitScroller>&) const {
        auto scroll = NSScrollView::make({0, 0, 200, 100});
        scroll->setDocumentView(std::make_shared<FlippedDocument>(Rect{0, 0, 200, documentHeight}));
        return scroll;
    }
    void updateNSView(NSScrollView&, NSViewRepresentableContext<AppKitScroller>&) const {}
};

TEST(RepresentableInput, WheelScrollsTheAppKitViewFirstThenTheDeclarativeScrollView) {
    for (double documentHeight : {300.0, 80.0}) {
        SCOPED_TRACE(documentHeight);
        ViewGraph graph(ScrollView(VStack({.spacing = 0}, {representable(AppKitScroller{documentHeight}) | frame(200, 100),
                                                           Rectangle() | frame(200, 400)})));
        graph.update();
        graph.layout({200, 200});
        auto node = graph.hitTest({50, 50});
        ASSERT_TRUE(node);
        auto scroll = std::dynamic_pointer_cast<NSScrollView>(node->dataAs<RepresentableDescBase::Data>().view);
        ASSERT_TRUE(scroll);

        EXPECT_TRUE(graph.scroll({50, 50}, ScrollEvent{0, 30}));
        graph.update();
        graph.layout({200, 200});
        if (documentHeight > 100) {
            // The AppKit document moves; the declarative content stays.
            EXPECT_EQ(scroll->contentView()->bounds().origin, (Point{0, 30}));
            EXPECT_EQ(node->frame.minY(), 0);
        } else {
            // Nothing to scroll in the AppKit view: the enclosing one takes it.
            EXPECT_EQ(scroll->contentView()->bounds().origin, (Point{0, 0}));
            EXPECT_EQ(node->frame.minY(), -30);
        }
    }
}

TEST(RepresentableInput, HostedContentTakesTheWheelAndPassesOnWhatItCannotUse) {
    // An AppKit scroll view whose document holds two hosting views: one with
    // a tall declarative scroll view, one with a short text.
    auto window = NSWindow::make();
    window->setFrame({0, 0, 200, 100}, false);
    auto scroll = NSScrollView::make({0, 0, 200, 100});
    auto document = std::make_shared<FlippedDocument>(Rect{0, 0, 200, 300});
    scroll->setDocumentView(document);
    window->setContentView(scroll);
    auto tall = NSHostingView::make(ScrollView(Rectangle() | frame(100, 500) | accessibilityIdentifier("tall")),
                                    {0, 0, 100, 100});
    auto shortText = NSHostingView::make(Text("Short") | frame(100, 100), {100, 0, 100, 100});
    document->addSubview(tall);
    document->addSubview(shortText);

    auto wheel = [&](Point p, double dy) {
        auto e = NSEvent::mouseEvent(NSEventType::scrollWheel, p, {});
        e.setScrollingDelta(0, dy);
        window->sendEvent(e);
    };
    wheel({50, 50}, -40);
    EXPECT_EQ(scroll->contentView()->bounds().origin, (Point{0, 0}));
    tall->graph().update();
    tall->graph().layout({100, 100});
    EXPECT_EQ(tall->graph().element("tall")->frame.minY(), -40);

    wheel({150, 50}, -40);
    EXPECT_EQ(scroll->contentView()->bounds().origin, (Point{0, 40}));
}

// An AppKit text field: editable, or a label.
struct FieldView {
    bool editable;
    std::shared_ptr<NSTextField>* made;
    std::shared_ptr<NSTextField> makeNSView(NSViewRepresentableContext<FieldView>&) const {
        auto field = editable ? NSTextField::textFieldWithString("Ada") : NSTextField::labelWithString("Label");
        *made = field;
        return field;
    }
    void updateNSView(NSTextField&, NSViewRepresentableContext<FieldView>&) const {}
};

// An editable hosted field is a stop of the keyboard order (a label is
// not): focus reaching it by key starts editing, focus going elsewhere (by
// key or by a press on another control) ends it; Tab from a field that is
// the only stop keeps it there.
TEST(RepresentableInput, AnEditableFieldIsAStopOfTheKeyboardOrderThatEditsWhileFocused) {
    std::shared_ptr<NSTextField> field, label;
    ViewGraph graph(VStack({.spacing = 0}, {Button("Before", [] {}), representable(FieldView{false, &label}) | frame(200, 30),
                                            representable(FieldView{true, &field}) | frame(200, 30),
                                            Button("After", [] {})}));
    graph.update();
    graph.layout({200, 200});
    const KeyPressEvent tab{KeyEquivalent::tab(), EventModifiers::none};
    const KeyPressEvent backTab{KeyEquivalent::tab(), EventModifiers::shift};

    EXPECT_TRUE(graph.keyDown(tab));
    ASSERT_TRUE(graph.focusedFrame());
    const Rect before = *graph.focusedFrame();
    EXPECT_TRUE(graph.keyDown(tab));
    ASSERT_TRUE(graph.focusedFrame());
    const Rect inField = *graph.focusedFrame();
    EXPECT_GE(inField.minY(), before.maxY() + 30) << "the label is no stop";
    ASSERT_TRUE(field->currentEditor());
    EXPECT_EQ(field->currentEditor()->selectedRange(), (NSRange{0, 3}));
    EXPECT_TRUE(graph.keyDown(tab));
    ASSERT_TRUE(graph.focusedFrame());
    const Rect after = *graph.focusedFrame();
    EXPECT_GE(after.minY(), inField.maxY());
    EXPECT_FALSE(field->currentEditor());
    EXPECT_TRUE(graph.keyDown(backTab));
    EXPECT_EQ(graph.focusedFrame(), inField);
    EXPECT_TRUE(field->currentEditor());
    EXPECT_FALSE(label->currentEditor());

    graph.pointerDown(after.center());
    graph.pointerUp(after.center());
    EXPECT_EQ(graph.focusedFrame(), after);
    EXPECT_FALSE(field->currentEditor()) << "a press on another control ends editing";

    std::shared_ptr<NSTextField> alone;
    ViewGraph single(representable(FieldView{true, &alone}) | frame(200, 30));
    single.update();
    single.layout({200, 30});
    EXPECT_TRUE(single.keyDown(tab));
    EXPECT_TRUE(alone->currentEditor());
    EXPECT_FALSE(single.moveFocusFrom({100, 15}, false)) << "no other stop to go to";
    EXPECT_TRUE(alone->currentEditor());
}

// A field's box (padding, an icon, a clear button) takes a press anywhere
// for the field: a press at its edges or on its icon focuses the field and
// starts editing with the caret at the nearest point, selecting nothing,
// whether it was editing or not; one on the clear button is the button's.
// Tab into it selects its text, as a desktop field does.
TEST(RepresentableInput, APressAnywhereInAFieldsBoxGoesToTheField) {
    std::shared_ptr<NSTextField> field;
    int clears = 0;
    ViewGraph graph(VStack({.spacing = 0},
                           {HStack({.spacing = 6}, {Color::gray | frame(13, 13), representable(FieldView{true, &field}) | frame(120, 20),
                                                    Button(Color::red | frame(20, 20), [&] { ++clears; })}) |
                                padding(8) | background(Color::white) | textFieldBox() |
                                accessibilityElement(AccessibilityChildBehavior::combine) | accessibilityIdentifier("box"),
                            Button(Color::blue | frame(200, 40), [] {})}));
    graph.update();
    graph.layout({200, 100});
    Rect box;
    for (const auto& e : graph.accessibilityElements())
        if (e.identifier == "box") box = e.frame;
    ASSERT_GT(box.width(), 150);
    // The field's frame, where Tab puts focus first.
    ASSERT_TRUE(graph.keyDown({KeyEquivalent::tab(), EventModifiers::none}));
    ASSERT_TRUE(graph.focusedFrame());
    const Rect fieldFrame = *graph.focusedFrame();
    auto press = [&](Point p) {
        graph.pointerDown(p);
        graph.pointerUp(p);
    };
    ASSERT_TRUE(field->currentEditor());
    EXPECT_EQ(field->currentEditor()->selectedRange(), (NSRange{0, 3})) << "Tab selects the text";
    // The field is as wide as "Ada": the caret goes before the text left
    // of its middle and after it right of its middle.
    struct Case {
        const char* where;
        Point at;
        std::size_t caret;
    };
    for (const Case& c : {Case{"below the top edge, at the end", {fieldFrame.maxX() - 2, box.minY() + 3}, 3},
                          Case{"above the bottom edge, at the start", {fieldFrame.minX() + 2, box.maxY() - 3}, 0},
                          Case{"beside the field, before the clear button", {fieldFrame.maxX() + 3, box.midY()}, 3},
                          Case{"on the icon", {box.minX() + 14, box.midY()}, 0},
                          Case{"in the leading padding", {box.minX() + 2, box.minY() + 2}, 0}}) {
        SCOPED_TRACE(c.where);
        for (const bool editing : {false, true}) {
            SCOPED_TRACE(editing ? "while editing" : "after editing ended");
            if (editing) {
                field->currentEditor()->setSelectedRange({1, 1});
            } else {
                press({box.maxX() - 1, box.maxY() + 20});
                ASSERT_FALSE(field->currentEditor()) << "a press on the button below ends editing";
                ASSERT_NE(graph.focusedFrame(), fieldFrame);
            }
            press(c.at);
            ASSERT_TRUE(field->currentEditor());
            EXPECT_EQ(graph.focusedFrame(), fieldFrame) << "the field holds focus";
            EXPECT_EQ(field->currentEditor()->selectedRange(), (NSRange{c.caret, 0}));
            EXPECT_EQ(field->currentEditor()->string(), "Ada");
        }
    }
    press({box.maxX() - 8 - 10, box.midY()});
    EXPECT_EQ(clears, 1);
}

// Focus the program gives a control (a focus binding) while a hosted field
// edits takes it from the field, whose editing ends.
TEST(RepresentableInput, FocusTheProgramMovesEndsAFieldsEditing) {
    std::shared_ptr<NSTextField> field;
    bool wants = false;
    Binding<bool> focus([&] { return wants; }, [&](bool v) { wants = v; });
    auto root = [&] {
        return VStack({.spacing = 0},
                      {representable(FieldView{true, &field}) | frame(200, 30), Button("After", [] {}) | focused(focus)});
    };
    ViewGraph graph(root());
    graph.update();
    graph.layout({200, 60});
    ASSERT_TRUE(graph.keyDown({KeyEquivalent::tab(), EventModifiers::none}));
    ASSERT_TRUE(field->currentEditor());
    wants = true;
    graph.setRoot(root());
    graph.update();
    graph.layout({200, 60});
    EXPECT_FALSE(field->currentEditor()) << "the field let focus go";
    ASSERT_TRUE(graph.focusedFrame());
    EXPECT_GE(graph.focusedFrame()->minY(), 30);
    EXPECT_TRUE(wants);
}

// A focus binding around a hosted field gives the field the focus: Tab
// reaches the field in one stop and starts its editing, the binding
// follows the keyboard, and the program setting it starts (and clearing
// it ends) the editing.
TEST(RepresentableInput, AFocusBindingAroundAFieldFocusesTheFieldItself) {
    std::shared_ptr<NSTextField> field;
    bool wants = false;
    Binding<bool> focus([&] { return wants; }, [&](bool v) { wants = v; });
    auto root = [&] {
        return VStack({.spacing = 0}, {Button("Before", [] {}) | frame(200, 30),
                                       representable(FieldView{true, &field}) | frame(200, 30) | focused(focus)});
    };
    ViewGraph graph(root());
    auto reload = [&] {
        graph.setRoot(root());
        graph.update();
        graph.layout({200, 60});
    };
    reload();
    const KeyPressEvent tab{KeyEquivalent::tab(), EventModifiers::none};
    // Which row holds the focus: "before", "field" or "none".
    auto focusRow = [&] {
        const auto f = graph.focusedFrame();
        return !f ? std::string("none") : f->minY() < 30 ? std::string("before") : std::string("field");
    };

    ASSERT_TRUE(graph.keyDown(tab));
    EXPECT_EQ(focusRow(), "before");
    ASSERT_TRUE(graph.keyDown(tab));
    EXPECT_EQ(focusRow(), "field");
    EXPECT_TRUE(field->currentEditor()) << "Tab starts the field's editing";
    EXPECT_TRUE(wants);
    ASSERT_TRUE(graph.keyDown(tab));
    EXPECT_EQ(focusRow(), "before") << "the binding and its field are one stop";
    EXPECT_FALSE(field->currentEditor());
    EXPECT_FALSE(wants);

    wants = true;
    reload();
    EXPECT_EQ(focusRow(), "field");
    EXPECT_TRUE(field->currentEditor()) << "the program's focus starts editing";
    wants = false;
    reload();
    EXPECT_FALSE(field->currentEditor()) << "and taking it away ends it";
    EXPECT_EQ(focusRow(), "none");

    // A press in the field focuses it, and the binding hears it.
    graph.pointerDown({100, 45});
    graph.pointerUp({100, 45});
    EXPECT_TRUE(field->currentEditor());
    EXPECT_TRUE(wants);
}

struct KeyboardPeer : NSTextInputPeer {
    int takes = 0;
    int releases = 0;
    void textDidEdit(NSRange, std::size_t, std::size_t) override {}
    void selectionDidChange() override {}
    void appearanceDidChange() override {}
    void takeKeyboard() override { ++takes; }
    void releaseKeyboard() override { ++releases; }
};

struct TextViewHost {
    std::shared_ptr<NSTextView>* out;
    std::shared_ptr<NSTextView> makeNSView(NSViewRepresentableContext<TextViewHost>&) const {
        return *out = std::make_shared<NSTextView>(Rect{0, 0, 200, 30});
    }
    void updateNSView(NSTextView&, NSViewRepresentableContext<TextViewHost>&) const {}
};

// Focus can reach a hosted text view before the window host has made its
// editing widget (a Tab on the frame the page first shows): the widget
// takes the keyboard as it comes. Focus that left before then takes
// nothing.
TEST(RepresentableInput, ATextViewFocusedBeforeItsWidgetCameGetsTheKeyboardAsItComes) {
    std::shared_ptr<NSTextView> text;
    ViewGraph graph(VStack({.spacing = 0}, {representable(TextViewHost{&text}) | frame(200, 30), Button("After", [] {})}));
    graph.update();
    graph.layout({200, 60});
    const KeyPressEvent tab{KeyEquivalent::tab(), EventModifiers::none};
    const KeyPressEvent backTab{KeyEquivalent::tab(), EventModifiers::shift};

    ASSERT_TRUE(graph.keyDown(tab));
    ASSERT_TRUE(text && !text->inputPeer());
    auto peer = std::make_shared<KeyboardPeer>();
    text->setInputPeer(peer);
    EXPECT_EQ(peer->takes, 1);

    text->setInputPeer(nullptr);
    ASSERT_TRUE(graph.keyDown(tab));
    ASSERT_TRUE(graph.keyDown(backTab));
    ASSERT_TRUE(graph.keyDown(tab));
    auto later = std::make_shared<KeyboardPeer>();
    text->setInputPeer(later);
    EXPECT_EQ(later->takes, 0) << "the focus went on before the widget came";
}

}  // namespace nvk::ui::representable_input_tests

// The host's accessibility mirror: only changed elements are touched, and
// another process reads our windows through AT-SPI as a screen reader
// does (the accessibility bus comes up with the session bus of
// dbus-run-session): roles, states, keyboard focus, text, and presses.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nvk/NSTextField.h"
#include "nvk/NSTextView.h"
#include "nvk/NSWindow.h"
#include "nvk/test/AccessibilityBus.h"
#include "nvk/test/XInput.h"
#include "nvk/ui/AccessibilityActions.h"
#include "nvk/ui/AccessibilityMirror.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/NSViewRepresentable.h"
#include "nvk/ui/Picker.h"
#include "nvk/ui/ProgressView.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/Toggle.h"

using namespace nvk;
using namespace nvk::ui;

namespace nvk::ui::gtk_accessibility_tests {

// Writes each call the mirror makes as one line, such as "insert 0 Title", so a test can compare
// which calls came and in what order. The log is borrowed: the mirror owns this sink, so the log
// has to outlive the mirror.
struct Recorder final : AccessibilityMirror::Sink {
    std::vector<std::string>* log;
    explicit Recorder(std::vector<std::string>* l) : log(l) {}
    void insert(std::size_t i, const AccessibilityElement& e) override {
        log->push_back("insert " + std::to_string(i) + " " + e.label);
    }
    // `changes` is printed as a decimal number: below, a new value gives 2 and hiding gives 4.
    void update(std::size_t i, const AccessibilityElement& e, std::uint8_t changes) override {
        log->push_back("update " + std::to_string(i) + " " + e.label + " " + std::to_string(changes));
    }
    void remove(std::size_t i) override { log->push_back("remove " + std::to_string(i)); }
};

// Fields not passed keep their defaults, so two elements built from the same arguments count as
// unchanged when the mirror compares them.
AccessibilityElement element(AccessibilityRole role, std::string label, std::string value = {}) {
    AccessibilityElement e;
    e.role = role;
    e.label = std::move(label);
    e.value = std::move(value);
    return e;
}

// The mirror compares each list with the one before it, position by position. The log is cleared
// between steps, so an expectation sees the calls of one update alone.
TEST(AccessibilityMirror, TouchesOnlyChangedElements) {
    std::vector<std::string> log;
    AccessibilityMirror mirror(std::make_unique<Recorder>(&log));
    mirror.update({element(AccessibilityRole::staticText, "Title"), element(AccessibilityRole::button, "Install"),
                   element(AccessibilityRole::progressIndicator, "Progress", "10%")});
    EXPECT_EQ(log, (std::vector<std::string>{"insert 0 Title", "insert 1 Install", "insert 2 Progress"}));
    log.clear();
    auto hiddenButton = element(AccessibilityRole::button, "Install");
    hiddenButton.isHidden = true;
    mirror.update({element(AccessibilityRole::staticText, "Title"), hiddenButton,
                   element(AccessibilityRole::progressIndicator, "Progress", "20%")});
    EXPECT_EQ(log, (std::vector<std::string>{"update 1 Install 4", "update 2 Progress 2"}));
    log.clear();
    // A new role remakes the object; a shorter list removes from the end.
    mirror.update({element(AccessibilityRole::button, "Title")});
    // The two surplus elements go first, highest index down, so each remaining index still names
    // the same object. Then index 0 is removed and inserted again, since static text became a
    // button.
    EXPECT_EQ(log, (std::vector<std::string>{"remove 2", "remove 1", "remove 0", "insert 0 Title"}));
    log.clear();
    mirror.update({element(AccessibilityRole::button, "Title")});
    EXPECT_TRUE(log.empty());
    // GTK's search box is a role of its own: gaining the trait remakes the
    // object; a named action changes nothing GTK can show.
    auto search = element(AccessibilityRole::button, "Title");
    search.isSearchField = true;
    mirror.update({search});
    EXPECT_EQ(log, (std::vector<std::string>{"remove 0", "insert 0 Title"}));
    log.clear();
    search.actions.push_back({"Clear", [] {}});
    mirror.update({search});
    EXPECT_TRUE(log.empty());
    log.clear();
    // States and focus are changes of their own; a press runs the element's
    // action as last updated.
    int pressed = 0;
    auto box = element(AccessibilityRole::checkBox, "Remember");
    mirror.update({box});
    // Turning the button into a checkbox remakes the object; those calls are not under test here.
    log.clear();
    struct Case {
        std::function<void(AccessibilityElement&)> change;
        int bit;
    };
    // The changes pile up on the same box, so each pass differs from the one before in a single
    // field and must report a single kind of change. Setting isExpanded to false counts too:
    // collapsed is a state of its own, apart from an element that does not expand. Gaining an
    // action also counts as state.
    for (const Case& c : {Case{[](auto& e) { e.checked = AccessibilityCheckedState::checked; }, AccessibilityMirror::state},
                          Case{[](auto& e) { e.isSelected = true; }, AccessibilityMirror::state},
                          Case{[](auto& e) { e.isExpanded = false; }, AccessibilityMirror::state},
                          Case{[&](auto& e) { e.activate = [&pressed] { ++pressed; }; }, AccessibilityMirror::state},
                          Case{[](auto& e) { e.isFocusable = true; }, AccessibilityMirror::focus},
                          Case{[](auto& e) { e.isFocused = true; }, AccessibilityMirror::focus}}) {
        c.change(box);
        mirror.update({box});
        EXPECT_EQ(log, (std::vector<std::string>{"update 0 Remember " + std::to_string(c.bit)}));
        log.clear();
    }
    // The action was set in the fourth case and two updates followed, so this also shows that
    // later updates keep it. Index 1 is past the only element and runs nothing, which leaves the
    // count at 1.
    EXPECT_TRUE(mirror.activate(0));
    EXPECT_FALSE(mirror.activate(1)) << "no such element";
    EXPECT_EQ(pressed, 1);
}

bool hasDisplay() {
    const char* x = std::getenv("DISPLAY");
    return x && *x;
}

// The search box is plain text given a text field's role and the search trait, so its line on the
// bus comes from the accessibility modifiers and not from a real input.
struct Installer {
    View body(ViewContext&) const {
        View search = Text("Find a version") | accessibilityElement({.role = AccessibilityRole::textField}) |
                      accessibilityAddTraits(AccessibilityTraits::searchField());
        return VStack({.spacing = 12},
                      {Text("Ready"), search, Button("Install now", [] {}) | accessibilityIdentifier("install")}) |
               padding(24) | frame({.width = 300});
    }
};

using nvk::test::has;
using nvk::test::readBus;
using nvk::test::statesOf;

// The order matters: GTK is started only once the display and the bus address are known to be
// there.
bool busReady() { return hasDisplay() && std::getenv("DBUS_SESSION_BUS_ADDRESS") && initializeGtk(); }

// Shows the content in the host's own window and runs the main loop until a frame is drawn and the
// area is mapped. Returns null when that does not happen in time, so callers assert on the host
// before using it.
std::shared_ptr<GtkHost> showWindow(View content) {
    GtkHost::Options options;
    options.fontFamily = "DejaVu Sans";
    options.colorScheme = ColorScheme::light;
    auto host = GtkHost::make(std::move(content), options);
    host->show(true);
    if (!runMainLoopUntil([&] { return host->framesDrawn() > 0 && gtk_widget_get_mapped(host->drawingArea()); }, 20))
        return nullptr;
    return host;
}

TEST(GtkAccessibility, AnATSPIClientReadsTheButtonOfOurWindow) {
    if (!busReady()) GTEST_SKIP() << "no display or session bus";
    GtkHost::Options options;
    options.fontFamily = "DejaVu Sans";
    options.colorScheme = ColorScheme::light;
    auto host = GtkHost::make(Installer{}, options);
    auto window = NSWindow::make();
    window->setTitle("Accessibility test");
    host->attach(window);
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(runMainLoopUntil([&] { return host->framesDrawn() > 0; }, 20));
    ASSERT_FALSE(host->accessibilityMirror().elements().empty());

    const std::string text = readBus({});
    // Comparing with "absent" asks only that the element is listed; its states do not matter here.
    EXPECT_NE(statesOf(text, "AXButton", "Install now"), "absent") << text;
    EXPECT_NE(statesOf(text, "AXStaticText", "Ready"), "absent") << text;
    // GTK publishes its search box as an entry.
    EXPECT_NE(statesOf(text, "AXTextField", "Find a version"), "absent") << text;
    host->saveScreenshot("gtk-accessibility-screenshot.png");
    window->close();
}

// The log is shared, so the test sees presses made on the copy of this view that the host keeps.
// The button's closure holds its own pointer to the log and does not depend on this struct.
struct Settings {
    std::shared_ptr<std::vector<std::string>> log;
    View body(ViewContext& ctx) const {
        auto remember = ctx.state(false);
        auto dark = ctx.state(false);
        auto size = ctx.state(0);
        auto out = log;
        return VStack({.alignment = HorizontalAlignment::leading, .spacing = 12},
                      {Button("Apply", [out] { out->push_back("apply"); }),
                       Toggle("Remember", remember.binding()) | accessibilityIdentifier("remember"),
                       Toggle("Dark", dark.binding()) | toggleStyle(SwitchToggleStyle{}),
                       Picker("Size", size.binding(), {{"Small", 0}, {"Large", 1}}) | pickerStyle(PickerStyle::segmented),
                       Button("Disabled", [] {}) | disabled(true)}) |
               padding(20);
    }
};

// What a screen reader reads of controls: checked toggles (by the pointer
// and by Space), the chosen segment, disabled controls, the focusable ones
// and the one with focus as Tab moves it, and presses through the bus.
TEST(GtkAccessibility, AScreenReaderReadsStatesAndFocusAndPressesControls) {
    if (!busReady() || !nvk::test::xdotoolAvailable()) GTEST_SKIP() << "no display, session bus or xdotool";
    auto log = std::make_shared<std::vector<std::string>>();
    auto host = showWindow(Settings{log});
    ASSERT_TRUE(host);
    // The drawing area takes the focus as a whole; the exact state lists below hold no "focused",
    // so no control inside has it yet.
    gtk_widget_grab_focus(host->drawingArea());

    std::string tree = readBus({});
    // These are whole state lists, in the order the reader prints them: its table of names first,
    // then "disabled", then "pressable". An extra state would fail the comparison as much as a
    // missing one.
    EXPECT_EQ(statesOf(tree, "AXCheckBox", "Remember"), "focusable,pressable") << tree;
    EXPECT_EQ(statesOf(tree, "AXCheckBox", "Dark"), "focusable,pressable") << "GTK's switch; " << tree;
    EXPECT_EQ(statesOf(tree, "AXRadioButton", "Small"), "selected,focusable,pressable") << tree;
    EXPECT_EQ(statesOf(tree, "AXRadioButton", "Large"), "focusable,pressable") << tree;
    EXPECT_TRUE(has(statesOf(tree, "AXButton", "Disabled"), "disabled")) << tree;
    // The reader prints "pressable" when the element offers at least one action, so a disabled
    // button must offer none.
    EXPECT_FALSE(has(statesOf(tree, "AXButton", "Disabled"), "pressable")) << tree;

    // The pointer checks the checkbox.
    Rect remember;
    for (const auto& e : host->graph().accessibilityElements())
        if (e.identifier == "remember") remember = e.frame;
    ASSERT_TRUE(nvk::test::pointAt(host->drawingArea(), {remember.minX() + 7, remember.center().y}, {"click", "1"}));
    // The two tabs enclose an empty value column, and "checked" comes first in the reader's state
    // list, so this text appears only once the box is checked.
    tree = readBus({"until", "Remember\t\tchecked"});
    EXPECT_TRUE(has(statesOf(tree, "AXCheckBox", "Remember"), "checked")) << tree;

    // Tab moves the focus a reader announces, control by control, from the
    // checkbox the click focused.
    struct Step {
        const char* keys;
        const char* role;
        const char* title;
    };
    // Two steps forward and two back end on the checkbox where they began, which is the control
    // the Space below acts on.
    for (const Step& step : {Step{"Tab", "AXCheckBox", "Dark"}, Step{"Tab", "AXRadioButton", "Small"},
                             Step{"shift+Tab", "AXCheckBox", "Dark"}, Step{"shift+Tab", "AXCheckBox", "Remember"}}) {
        ASSERT_TRUE(nvk::test::xdotool({"key", step.keys}));
        // The text waited for is the title alone, which is listed whether or not the element has
        // focus. The read can therefore return before the focus has moved, and the loop reads
        // again, up to ten times, until "focused" shows.
        for (int i = 0; i < 10 && !has(statesOf(tree, step.role, step.title), "focused"); ++i)
            tree = readBus({"until", std::string(step.title) + "\t"});
        EXPECT_TRUE(has(statesOf(tree, step.role, step.title), "focused")) << step.keys << " to " << step.title << "\n" << tree;
        // Emptied so that the next step reads the bus at least once, instead of judging by a tree
        // read before its key.
        tree.clear();
    }
    // Space flips the focused one back; then to the switch, which Space turns on.
    ASSERT_TRUE(nvk::test::xdotool({"key", "space", "Tab", "space"}));
    // The keys are handled in order, so once the switch reads as checked, the first Space has
    // already unchecked the checkbox and its state can be tested from the same tree.
    tree = readBus({"until", "Dark\t\tchecked"});
    EXPECT_FALSE(has(statesOf(tree, "AXCheckBox", "Remember"), "checked")) << tree;
    EXPECT_TRUE(has(statesOf(tree, "AXCheckBox", "Dark"), "checked")) << tree;

    // Pressed through the bus: a button runs its action, a segment is chosen.
    EXPECT_NE(readBus({"press", "Apply"}).find("\npressed"), std::string::npos);
    // The reader reports the press as soon as the bus call succeeds; the main loop runs on here
    // until the button's own closure has filled the log.
    EXPECT_TRUE(runMainLoopUntil([&] { return !log->empty(); }, 10));
    // The newline tells the reader's "pressed" from its "not pressed", which holds the same word.
    EXPECT_NE(readBus({"press", "Large"}).find("\npressed"), std::string::npos);
    tree = readBus({"until", "Large\t\tselected"});
    EXPECT_TRUE(has(statesOf(tree, "AXRadioButton", "Large"), "selected")) << tree;
    EXPECT_FALSE(has(statesOf(tree, "AXRadioButton", "Small"), "selected")) << tree;
    host->close();
}

struct MessageView {
    std::shared_ptr<NSTextView> makeNSView(NSViewRepresentableContext<MessageView>&) const {
        auto view = NSTextView::make({0, 0, 240, 80});
        view->setString("Hello from the input");
        view->setAccessibilityLabel("Message");
        return view;
    }
    void updateNSView(NSTextView&, NSViewRepresentableContext<MessageView>&) const {}
};

// Sets no accessibility label: the test expects the placeholder "Name" as the field's title and
// "Ada" as its value.
struct NameField {
    std::shared_ptr<NSTextField> makeNSView(NSViewRepresentableContext<NameField>&) const {
        auto field = NSTextField::make({0, 0, 240, 22});
        field->setStringValue("Ada");
        field->setPlaceholderString("Name");
        return field;
    }
    void updateNSView(NSTextField&, NSViewRepresentableContext<NameField>&) const {}
};

// AppKit text views and fields hosted in a window are editable text on the
// bus, their text the value; one line and several read back apart.
TEST(GtkAccessibility, HostedTextViewsAndFieldsAreEditableTextWithTheirText) {
    if (!busReady()) GTEST_SKIP() << "no display or session bus";
    auto host = showWindow(VStack({.spacing = 12}, {representable(MessageView{}) | frame({.width = 240, .height = 80}),
                                                     representable(NameField{}) | frame({.width = 240, .height = 22}),
                                                     Button("Send", [] {})}) |
                           padding(20));
    ASSERT_TRUE(host);
    const std::string tree = readBus({"until", "Hello from the input"});
    const auto area = statesOf(tree, "AXTextArea", "Message");
    EXPECT_TRUE(has(area, "editable") && has(area, "multi-line")) << tree;
    // The closing tab ends the value column, so the value must be the whole text and not just
    // begin with it.
    EXPECT_NE(tree.find("AXTextArea\tMessage\tHello from the input\t"), std::string::npos) << tree;
    const auto field = statesOf(tree, "AXTextField", "Name");
    EXPECT_TRUE(has(field, "editable") && !has(field, "multi-line")) << tree;
    EXPECT_NE(tree.find("AXTextField\tName\tAda\t"), std::string::npos) << tree;
    host->close();
}

// Values and hints reach a reader in forms GTK 4.8 passes on: progress
// as a range value, a checkbox's value and hint as its description.
TEST(GtkAccessibility, AReaderReadsProgressAsARangeAndValuesAndHintsAsDescriptions) {
    if (!busReady()) GTEST_SKIP() << "no display or session bus";
    auto host = showWindow(
        VStack({.spacing = 12},
               {Button("Remember me", [] {}) |
                    accessibilityElement({.label = "Checkbox", .value = "Checked", .role = AccessibilityRole::checkBox,
                                          .hint = "Tap to toggle", .ignoresChildren = true}),
                ProgressView(0.4) | accessibilityLabel("Download") | frame({.width = 200, .height = 4}),
                // The built-in look's own label names the bar; it is no text of its own.
                ProgressView({.value = 3, .total = 12, .label = Text("Copying files"), .currentValueLabel = Text("3 of 12")}) |
                    frame({.width = 200})}) |
        padding(20));
    ASSERT_TRUE(host);
    const std::string tree = readBus({"until", "AXProgressIndicator\tCopying files"});
    // Columns count from 0: role, title, value, states, description, range. Column 4 is the
    // description, where the value "Checked" and the hint "Tap to toggle" arrive joined by a
    // comma.
    EXPECT_EQ(nvk::test::busColumn(tree, "AXCheckBox", "Checkbox", 4), "Checked, Tap to toggle") << tree;
    EXPECT_EQ(nvk::test::busColumn(tree, "AXProgressIndicator", "Download", 2), "0.4") << tree;
    EXPECT_EQ(nvk::test::busColumn(tree, "AXProgressIndicator", "Download", 5), "0..1") << tree;
    // The bar reports its fraction, not its raw value: 3 of 12 is 0.25.
    EXPECT_EQ(nvk::test::busColumn(tree, "AXProgressIndicator", "Copying files", 2), "0.25") << tree;
    EXPECT_EQ(nvk::test::busLine(tree, "AXStaticText", "Copying files"), "") << tree;
    EXPECT_EQ(nvk::test::busLine(tree, "AXStaticText", "3 of 12"), "") << tree;
    host->close();
}

// Windows say what they are, named by their title.
TEST(GtkAccessibility, ADialogAndAnAlertAreDialogAndAlertRolesNamedByTitle) {
    if (!busReady()) GTEST_SKIP() << "no display or session bus";
    struct Case {
        GtkHost::Options::Role role;
        const char* title;
        const char* line;
    };
    // The part after the slash is AT-SPI's own role name, the only thing that tells the two kinds
    // apart, since both read back as AXWindow. The closing tab makes the title match to its end.
    for (const Case& c : {Case{GtkHost::Options::Role::dialog, "Preferences", "AXWindow/dialog\tPreferences\t"},
                          Case{GtkHost::Options::Role::alert, "Delete the chat?", "AXWindow/alert\tDelete the chat?\t"}}) {
        GtkHost::Options options;
        options.title = c.title;
        options.role = c.role;
        options.fontFamily = "DejaVu Sans";
        auto host = GtkHost::make(Button("OK", [] {}) | padding(20), options);
        host->show(true);
        ASSERT_TRUE(runMainLoopUntil([&] { return host->framesDrawn() > 0; }, 20));
        const std::string tree = readBus({"until", c.line});
        EXPECT_NE(tree.find(c.line), std::string::npos) << tree;
        host->close();
    }
}

}  // namespace nvk::ui::gtk_accessibility_tests

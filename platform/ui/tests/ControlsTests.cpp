// Toggles, pickers, menus, context menus, links and labels through the
// headless host's pointer path and menu model.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "nvk/ui/AccessibilityActions.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Image.h"
#include "nvk/ui/ImageRenderer.h"
#include "nvk/ui/Label.h"
#include "nvk/ui/LabeledContent.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Link.h"
#include "nvk/ui/Menu.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Picker.h"
#include "nvk/ui/ProgressView.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/Toggle.h"

using namespace nvk::ui;

namespace controls_tests {

// The host takes the size of its content, so frames and click points are those of the control
// itself, without free space around it.
HeadlessHost::Options fitting() {
    HeadlessHost::Options o;
    o.sizeToFit = true;
    return o;
}

// A toggle on a state of its own, reporting each value it shows.
struct ToggleHarness {
    // Null is allowed and is the first style tested: the toggle as it looks without a chosen
    // style.
    std::shared_ptr<const ToggleStyle> style;
    bool isDisabled = false;
    // The body appends the value on each evaluation, so the last entry is what the toggle
    // currently shows. Tests read only that entry, since the number of evaluations is not part of
    // the contract.
    std::shared_ptr<std::vector<bool>> shown;
    View body(ViewContext& ctx) const {
        auto on = ctx.state(false);
        shown->push_back(on.get());
        return Toggle("Wi-Fi", on.binding()) | toggleStyle(style) | disabled(isDisabled) | accessibilityIdentifier("toggle");
    }
};

TEST(ControlsTests, AToggleFlipsOnEachClickInEveryStyleUnlessDisabled) {
    std::vector<std::shared_ptr<const ToggleStyle>> styles{nullptr, std::make_shared<SwitchToggleStyle>(),
                                                           std::make_shared<ButtonToggleStyle>(),
                                                           std::make_shared<CheckboxToggleStyle>()};
    for (std::size_t i = 0; i < styles.size(); ++i) {
        auto shown = std::make_shared<std::vector<bool>>();
        HeadlessHost host(ToggleHarness{styles[i], false, shown}, fitting());
        // The reader's value is "off" or "on" whichever style draws the toggle, so one check
        // serves the four of them.
        EXPECT_EQ(host.element("toggle")->value, "off") << i;
        host.click("toggle");
        EXPECT_EQ(host.element("toggle")->value, "on") << i;
        EXPECT_EQ(shown->back(), true) << i;
        host.click("toggle");
        EXPECT_EQ(shown->back(), false) << i;

        // The disabled toggle writes to a log of its own, because the first log already ends in
        // false and would prove nothing.
        auto unchanged = std::make_shared<std::vector<bool>>();
        HeadlessHost off(ToggleHarness{styles[i], true, unchanged}, fitting());
        off.click("toggle");
        EXPECT_EQ(unchanged->back(), false) << i;
    }
}

TEST(ControlsTests, MenuItemsRunOnceAndDisabledItemsDoNot) {
    // The items' closures hold this by reference, so it is declared before them and before the
    // host that keeps them.
    std::vector<std::string> log;
    std::vector<MenuItem> items{
        MenuButton("Rename", [&] { log.push_back("rename"); }),
        MenuButton("Sort by date", [&] { log.push_back("date"); }).checked(),
        MenuDivider(),
        MenuSection("Danger", {MenuButton("Delete", [&] { log.push_back("delete"); }, ButtonRole::destructive).disabled()}),
        Submenu("Share", {MenuButton("Copy link", [&] { log.push_back("copy"); })}),
    };
    HeadlessHost host(Menu("Actions", items) | accessibilityIdentifier("menu"), fitting());
    auto& menus = host.menus();
    EXPECT_FALSE(menus.isOpen());
    host.click("menu");
    ASSERT_TRUE(menus.isOpen());
    // A menu opened from its control is anchored to the control's whole frame, unlike a context
    // menu, which is anchored to a point.
    EXPECT_EQ(menus.current()->anchor, host.frame("menu"));
    // The outline marks a checked item with "[x]", a divider with "-", a section title with "#", a
    // disabled item with parentheses and a submenu with ">". Items of a section or submenu are
    // indented by two spaces.
    EXPECT_EQ(menus.outline(), (std::vector<std::string>{"Rename", "[x] Sort by date", "-", "# Danger", "  (Delete)",
                                                         "> Share", "  Copy link"}));
    // A disabled or unknown title returns false and leaves the menu open. A title inside a submenu
    // is found as well, and a successful choice closes the menu.
    EXPECT_FALSE(menus.choose("Delete"));
    EXPECT_TRUE(menus.isOpen());
    EXPECT_FALSE(menus.choose("Nothing"));
    EXPECT_TRUE(menus.choose("Copy link"));
    EXPECT_FALSE(menus.isOpen());
    // The menu is closed by now, so the same title finds nothing. The log then shows that the item
    // ran once.
    EXPECT_FALSE(menus.choose("Copy link"));
    EXPECT_EQ(log, std::vector<std::string>{"copy"});

    // A disabled menu does not open.
    HeadlessHost closed(Menu("Actions", items) | disabled(true) | accessibilityIdentifier("menu"), fitting());
    closed.click("menu");
    EXPECT_FALSE(closed.menus().isOpen());
}

TEST(ControlsTests, AMenuWithAPrimaryActionOpensFromItsIndicator) {
    int primary = 0;
    HeadlessHost host(Menu("Save", {MenuButton("Save As…", [] {})}, [&] { ++primary; }) | accessibilityIdentifier("menu"),
                      fitting());
    Rect f = host.frame("menu");
    // One control answers in two places: near the left edge the primary action runs, and near the
    // right edge the indicator opens the menu without running the action again.
    host.click(Point{f.minX() + 6, f.midY()});
    EXPECT_EQ(primary, 1);
    EXPECT_FALSE(host.menus().isOpen());
    host.click(Point{f.maxX() - 4, f.midY()});
    EXPECT_EQ(primary, 1);
    EXPECT_TRUE(host.menus().isOpen());
}

// A style that marks its state: the label on red at rest, on blue while
// pressed, 4 points around it.
struct MarkStyle final : ButtonStyle {
    View makeBody(ViewContext&, const ButtonStyleConfiguration& c) const override {
        // The background comes after the padding and so fills it too: a 60 by 14 label gives a
        // coloured area of 68 by 22.
        return c.label | padding(4) | background(View(c.isPressed ? Color::rgb(0, 0, 1) : Color::rgb(1, 0, 0)));
    }
};

TEST(ControlsTests, AMenuDrawsItsLabelInTheButtonStyleAndLooksPressedWhileOpen) {
    auto marked = std::make_shared<MarkStyle>();
    // Both builders give the same identifier, so `size` can measure a menu or a button in the same
    // way.
    auto menu = [](View label) { return Menu(std::move(label), {MenuButton("Rename", [] {})}) | accessibilityIdentifier("c"); };
    auto button = [](View label) { return Button(std::move(label), [] {}) | accessibilityIdentifier("c"); };
    auto size = [](View v) {
        HeadlessHost host(std::move(v), fitting());
        return host.frame("c").size;
    };
    // The fixed frame makes the sizes independent of the font, which allows exact comparisons.
    const View title = Text("Actions") | frame(60, 14);
    // Under a style the menu is just the style's body: no bezel, no second
    // chevron, the size of a button of that style.
    EXPECT_EQ(size(menu(title) | buttonStyle(marked)), (Size{68, 22}));
    EXPECT_EQ(size(menu(title) | buttonStyle(marked)), size(button(title) | buttonStyle(marked)));
    // The default style keeps the pop-up look, wider than a button by its chevron.
    EXPECT_GT(size(menu(title)).width, size(button(title)).width);

    HeadlessHost host(menu(title) | buttonStyle(marked), fitting());
    // Point (1, 1) lies in the 4-point padding, clear of the label, so it shows the style's colour
    // alone. Each call renders again and sees the latest state.
    auto corner = [&] { return host.render()->pixelAt({1, 1}); };
    EXPECT_EQ(corner().red, 1);
    host.click("c");
    ASSERT_TRUE(host.menus().isOpen());
    // The update lets the style's body run with the new pressed state before the next corner is
    // read; the same goes for the updates after closing.
    host.update();
    EXPECT_EQ(corner().blue, 1) << "pressed while its menu shows";
    // Dismissing closes the menu without running an item, and the label must return to its resting
    // look here too.
    host.menus().dismiss();
    host.update();
    EXPECT_EQ(corner().red, 1);
    // Chosen from: closed before the item runs, and no longer pressed.
    host.click("c");
    host.update();
    EXPECT_TRUE(host.menus().choose("Rename"));
    host.update();
    EXPECT_EQ(corner().red, 1);
}

TEST(ControlsTests, ABorderedStyleOutsideAnotherDrawsItsBezelAroundIt) {
    auto marked = std::make_shared<MarkStyle>();
    auto bordered = std::make_shared<BorderedButtonStyle>();
    auto plain = std::make_shared<PlainButtonStyle>();
    const View title = Text("Go") | frame(40, 14);
    // The menu and the button share one fixed title, so each case expects the same size from both.
    auto control = [&](bool isMenu) {
        return isMenu ? Menu(title, {MenuButton("Go", [] {})}) | accessibilityIdentifier("c")
                      : Button(title, [] {}) | accessibilityIdentifier("c");
    };
    struct Case {
        const char* name;
        // The style is a function, so a case can apply several styles in order; the one applied
        // first is the innermost.
        std::function<View(View)> style;
        Size size;
        bool marked;
    };
    // The bezel: 10 points each side, 3 above and below, at least 22 high.
    const Case cases[] = {
        {"marked", [&](View v) { return v | buttonStyle(marked); }, {48, 22}, true},
        {"marked inside bordered", [&](View v) { return v | buttonStyle(marked) | buttonStyle(bordered); }, {68, 28}, true},
        {"the innermost style inside bordered",
         [&](View v) { return v | buttonStyle(marked) | buttonStyle(plain) | buttonStyle(bordered); }, {68, 28}, true},
        {"bordered inside marked", [&](View v) { return v | buttonStyle(bordered) | buttonStyle(marked); }, {60, 22}, false},
    };
    // The sizes follow from the 40 by 14 title. The marking style adds 4 on each side, giving 48
    // by 22, and a bezel around that adds 20 and 6, giving 68 by 28. A bezel directly on the title
    // gives 60 by 20, raised to the minimum height of 22; the marking style outside it adds
    // nothing.
    for (const auto& c : cases) {
        for (bool isMenu : {false, true}) {
            HeadlessHost host(c.style(control(isMenu)), fitting());
            EXPECT_EQ(host.frame("c").size, c.size) << c.name << (isMenu ? " menu" : " button");
            const Rect f = host.frame("c");
            // The sample sits one point below the top of the 22-point area, above the label: at
            // offset 1 when the control is 22 high and at (28 - 22) / 2 + 1 = 4 when it is 28. The
            // resting red has no green, so low green means the marking style was drawn.
            EXPECT_EQ(host.render()->pixelAt({f.midX(), f.minY() + (c.size.height - 22) / 2 + 1}).green < 0.1, c.marked)
                << c.name << (isMenu ? " menu" : " button");
        }
    }
}

TEST(ControlsTests, PickerOptionImagesShowInTheRowsAndTheLabelButAReaderHearsTitles) {
    auto swatch = [](Color c) { return Circle{}.fill(c) | frame(12, 12); };
    // It starts at 9, an index no option has, so a callback that never ran cannot look like a
    // choice.
    auto chosen = std::make_shared<std::size_t>(9);
    HeadlessHost host(Picker("Colour",
                             {PickerEntry("Red", swatch(Color::rgb(1, 0, 0))), PickerEntry("Blue", swatch(Color::rgb(0, 0, 1))),
                              PickerEntry("None")},
                             1, [chosen](std::size_t i) { *chosen = i; }),
                      fitting());
    std::optional<AccessibilityElement> button;
    // The picker must offer a button and no image element; the button found here supplies the
    // frame for the pixel scan and the click.
    for (const auto& e : host.graph().accessibilityElements()) {
        EXPECT_NE(e.role, AccessibilityRole::image) << "the image stays out of the reader's way";
        if (e.role == AccessibilityRole::button) button = e;
    }
    ASSERT_TRUE(button);
    EXPECT_EQ(button->label, "Colour");
    EXPECT_EQ(button->value, "Blue");
    // The pop-up's label: the chosen option's image before its title.
    const Rect f = button->frame;
    auto bitmap = host.render();
    bool blueSwatch = false;
    // The swatch's exact place in the label is not assumed, so the middle row is scanned point by
    // point. The narrow limits accept only nearly pure blue.
    for (double x = f.minX(); x < f.maxX(); x += 1) {
        RGBA p = bitmap->pixelAt({x, f.midY()});
        blueSwatch = blueSwatch || (p.blue > 0.9 && p.red < 0.1 && p.green < 0.1);
    }
    EXPECT_TRUE(blueSwatch);
    // The rows carry the images, drawn as the picker's place would.
    host.click(f.center());
    ASSERT_TRUE(host.menus().isOpen());
    // The items are read before the choice below, which closes the menu they belong to.
    const auto& items = host.menus().current()->items;
    ASSERT_EQ(items.size(), 3u);
    // An option without an image still has an image view in its row, but an empty one.
    EXPECT_TRUE(items[2].image.isEmpty());
    // The row's image is drawn on its own, apart from the host, so its size and colour can be
    // checked exactly.
    auto image = ImageRenderer(items[0].image).render();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (Size{12, 12}));
    EXPECT_EQ(image->pixelAt({6, 6}), (RGBA{1, 0, 0, 1}));
    EXPECT_EQ(host.menus().outline(), (std::vector<std::string>{"Red", "[x] Blue", "None"}));
    // The choice is made by title, and the callback receives the option's position, 0 for "Red".
    EXPECT_TRUE(host.menus().choose("Red"));
    EXPECT_EQ(*chosen, 0u);
}

TEST(ControlsTests, AContextMenuOpensAtThePointerOnASecondaryClickOnly) {
    int opened = 0;
    HeadlessHost host(Color::gray | frame(120, 60) | contextMenu({MenuButton("Open", [&] { ++opened; })}) |
                          accessibilityIdentifier("area"),
                      fitting());
    host.click(Point{30, 20});
    EXPECT_FALSE(host.menus().isOpen());
    // The anchor is an empty rectangle at the pointer. The ordinary click before it, at the same
    // point, opened nothing.
    host.secondaryClick({30, 20});
    ASSERT_TRUE(host.menus().isOpen());
    EXPECT_EQ(host.menus().current()->anchor, Rect(30, 20, 0, 0));
    EXPECT_TRUE(host.menus().choose("Open"));
    EXPECT_EQ(opened, 1);
    // Outside the content nothing opens.
    host.secondaryClick({200, 200});
    EXPECT_FALSE(host.menus().isOpen());
}

enum class Sort { name, date, size };

struct PickerHarness {
    PickerStyle style;
    // Written on each evaluation of the body, so it follows the state and not merely the binding's
    // last write.
    std::shared_ptr<Sort> last;
    View body(ViewContext& ctx) const {
        auto sort = ctx.state(Sort::name);
        *last = sort.get();
        // The options pair a title with a tag, and choosing one writes its tag, not its position,
        // through the binding.
        return Picker<Sort>("Sort", sort.binding(), {{"Name", Sort::name}, {"Date", Sort::date}, {"Size", Sort::size}}) |
               pickerStyle(style) | accessibilityIdentifier("picker");
    }
};

// A view with the modal trait hides the elements outside it (the
// frontmost modal one wins), and escape runs the frontmost escape action
// within it.
TEST(ControlsTests, ModalViewsHideTheRestAndEscapeRunsTheirAction) {
    // Each action appends its panel's name, so an action that ran twice, or two that both ran,
    // would show in the string.
    auto escaped = std::make_shared<std::string>();
    auto escape = [escaped](std::string who) { return [escaped, who] { *escaped += who; }; };
    struct Case {
        const char* name;
        View view;
        std::vector<std::string> shown;
        std::string escaped;
    };
    // The panels differ only in name and in the modal trait; both kinds carry an escape action, so
    // the cases decide which one wins.
    const auto panel = [&](std::string name, bool modal) {
        View v = VStack({Text(name + " title"), Text(name + " body")}) | accessibilityAction(AccessibilityActionKind::escape, escape(name));
        return modal ? std::move(v) | accessibilityAddTraits(AccessibilityTraits::modal()) : v;
    };
    const std::vector<Case> cases = {
        {"no modal view", ZStack({panel("back", false), panel("front", false)}), {"back title", "back body", "front title", "front body"}, "front"},
        {"a modal view", ZStack({panel("back", false), panel("sheet", true)}), {"sheet title", "sheet body"}, "sheet"},
        {"the frontmost modal view", ZStack({panel("first", true), panel("second", true)}), {"second title", "second body"}, "second"},
        {"escape stays within the modal view", ZStack({panel("sheet", true), Text("after") | accessibilityAction(AccessibilityActionKind::escape, escape("after"))}),
         {"sheet title", "sheet body"}, "sheet"},
        {"no escape action", Text("plain") | accessibilityAddTraits(AccessibilityTraits{}), {"plain"}, ""},
    };
    for (const auto& c : cases) {
        escaped->clear();
        HeadlessHost host(c.view);
        std::vector<std::string> shown;
        // The labels expected here leave out what a modal view hides. Elements without a label are
        // skipped, as they could not be told apart by name.
        for (const auto& e : host.graph().accessibilityElements(false))
            if (!e.label.empty()) shown.push_back(e.label);
        EXPECT_EQ(shown, c.shown) << c.name;
        // The result tells whether an action was found. In the fourth case "after" is in front and
        // has an escape action too, yet the sheet's runs, because the search stays inside the
        // modal view.
        EXPECT_EQ(host.graph().performAccessibilityEscape(), !c.escaped.empty()) << c.name;
        EXPECT_EQ(*escaped, c.escaped) << c.name;
    }
}

TEST(ControlsTests, TheSearchFieldTraitAndNamedActionsReachTheirElements) {
    std::vector<std::string> ran;
    // The inner closure copies `name`, which is a parameter and is gone once `run` returns, but
    // refers to `ran`, which lives as long as the test.
    auto run = [&ran](std::string name) { return [&ran, name] { ran.push_back(name); }; };
    auto names = [](const AccessibilityElement& e) {
        std::vector<std::string> out;
        for (const auto& a : e.actions) out.push_back(a.name);
        return out;
    };
    // The trait marks every element of its subtree, and nothing beside it.
    HeadlessHost marked(VStack({VStack({Text("query"), Text("hint")}) | accessibilityAddTraits(AccessibilityTraits::searchField()),
                                Text("after")}),
                        fitting());
    auto all = marked.graph().accessibilityElements();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_TRUE(all[0].isSearchField && all[1].isSearchField);
    EXPECT_FALSE(all[2].isSearchField);

    // Actions go on the subtree's first element, or on a group over a
    // subtree that has none; an empty list adds nothing.
    HeadlessHost acting(VStack({HStack({Text("one"), Text("two")}) | accessibilityAction("Clear", run("clear")) |
                                    accessibilityActions({{"Reset", run("reset")}}),
                                Color::red | frame(20, 20) | accessibilityAction("Fill", run("fill")) |
                                    accessibilityIdentifier("swatch"),
                                Text("plain") | accessibilityActions({})}),
                        fitting());
    all = acting.graph().accessibilityElements();
    // The four are "one", "two", the swatch and "plain". The stacks have no element of their own.
    ASSERT_EQ(all.size(), 4u);
    // The modifiers were put on the row, and both land on its first text, in the order in which
    // they were applied.
    EXPECT_EQ(names(all[0]), (std::vector<std::string>{"Clear", "Reset"}));
    EXPECT_TRUE(all[1].actions.empty());
    EXPECT_EQ(all[2].identifier, "swatch");
    // A plain colour has no element to carry the action, so a group is made for it, with the
    // colour's identifier and frame.
    EXPECT_EQ(all[2].role, AccessibilityRole::group);
    EXPECT_EQ(names(all[2]), (std::vector<std::string>{"Fill"}));
    EXPECT_NEAR(all[2].frame.width(), 20, 0.5);
    EXPECT_TRUE(all[3].actions.empty());
    // Index 1 is "Reset"; "Clear" on the same element must not run with it, as the log below
    // shows.
    all[0].actions[1].perform();
    all[2].actions[0].perform();
    EXPECT_EQ(ran, (std::vector<std::string>{"reset", "fill"}));

    // Combined, a text field with the trait makes one search field that
    // offers its parts' actions, then its own.
    View field = Text("") | accessibilityElement({.value = "cats", .role = AccessibilityRole::textField}) |
                 accessibilityAddTraits(AccessibilityTraits::searchField()) | accessibilityAction("Clear", run("clear"));
    HeadlessHost combined(HStack({Text("Find"), field, Button("Go", [] {})}) |
                              accessibilityElement(AccessibilityChildBehavior::combine) |
                              accessibilityAction("Close", run("close")),
                          fitting());
    all = combined.graph().accessibilityElements();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].role, AccessibilityRole::textField) << "a text field, though a button is among its parts";
    // The parts add up: the trait and the value come from the field, while its empty text adds
    // nothing to the label, which reads "Find, Go".
    EXPECT_TRUE(all[0].isSearchField);
    EXPECT_EQ(all[0].label, "Find, Go");
    EXPECT_EQ(all[0].value, "cats");
    // "Clear" belongs to the field inside the row and "Close" to the row itself, hence this order.
    EXPECT_EQ(names(all[0]), (std::vector<std::string>{"Clear", "Close"}));
}

TEST(ControlsTests, ACombinedElementReadsItsShownChildrenAsOne) {
    struct Case {
        const char* name;
        View children;
        std::string label;
        AccessibilityRole role;
        bool hidden;
    };
    const std::vector<Case> cases = {
        {"texts, a hidden one left out", VStack({Text("Storage"), Text("folder") | accessibilityHidden(true), Text("12 GB")}),
         "Storage, 12 GB", AccessibilityRole::staticText, false},
        {"a button makes it a button", HStack({Text("Sync"), Button("Retry", [] {})}), "Sync, Retry",
         AccessibilityRole::button, false},
        {"other roles make a group", HStack({Text("Photo"), Image("folder") | accessibilityLabel("Folder")}),
         "Photo, Folder", AccessibilityRole::group, false},
        {"all hidden stays hidden", VStack({Text("Secret") | accessibilityHidden(true)}), "Secret",
         AccessibilityRole::staticText, true},
    };
    // The role depends on the parts: texts alone stay static text, a button makes the whole a
    // button, and an image makes it a group. Hidden parts drop out of the label unless nothing
    // else is left; then the label is kept and the whole is hidden.
    for (const auto& c : cases) {
        // The padding is applied before the children are combined, so it belongs to the element's
        // frame.
        HeadlessHost host(VStack({Text("Before"), c.children | padding(4) |
                                                       accessibilityElement(AccessibilityChildBehavior::combine) |
                                                       accessibilityIdentifier("row")}),
                          fitting());
        // Called without an argument, this lists hidden elements too, so the last case also finds
        // two.
        auto all = host.graph().accessibilityElements();
        ASSERT_EQ(all.size(), 2u) << c.name << ": the row is one element beside its neighbour";
        EXPECT_EQ(all[0].label, "Before") << c.name;
        auto row = host.graph().element("row");
        ASSERT_TRUE(row) << c.name;
        EXPECT_EQ(row->label, c.label) << c.name;
        EXPECT_EQ(row->role, c.role) << c.name;
        EXPECT_EQ(row->isHidden, c.hidden) << c.name;
        // The whole row, its padding included.
        EXPECT_GE(row->frame.height() + 0.5, all[0].frame.height() + 8) << c.name;
    }
}

TEST(ControlsTests, PickersSetTheTagOfTheChosenOption) {
    auto last = std::make_shared<Sort>(Sort::name);
    HeadlessHost segmented(PickerHarness{PickerStyle::segmented, last}, fitting());
    // The segment is looked up again for each check, because an element found earlier describes
    // the state before the click. A missing title throws, which ends the test with a message.
    auto segment = [&](const std::string& title) {
        for (const auto& e : segmented.graph().accessibilityElements())
            if (e.role == AccessibilityRole::tab && e.label == title) return e;
        throw std::runtime_error("no segment " + title);
    };
    EXPECT_EQ(segment("Name").value, "selected");
    // Only the centre of the segment's frame is clicked, so the test does not depend on how wide
    // the titles are.
    segmented.click(segment("Size").frame.center());
    EXPECT_EQ(*last, Sort::size);
    EXPECT_EQ(segment("Size").value, "selected");
    EXPECT_TRUE(segment("Size").isSelected);
    EXPECT_EQ(segment("Name").value, "");
    EXPECT_FALSE(segment("Name").isSelected);

    // This picker has a state of its own that starts at `name`. Its first body overwrites the
    // `size` left in `last`, which is why "[x] Name" is expected.
    HeadlessHost popUp(PickerHarness{PickerStyle::menu, last}, fitting());
    for (const auto& e : popUp.graph().accessibilityElements())
        if (e.role == AccessibilityRole::button) popUp.click(e.frame.center());
    ASSERT_TRUE(popUp.menus().isOpen());
    EXPECT_EQ(popUp.menus().outline(), (std::vector<std::string>{"[x] Name", "Date", "Size"}));
    EXPECT_TRUE(popUp.menus().choose("Date"));
    // Choosing sets the state; `last` is written when the body runs again, so the update has to
    // come before the check.
    popUp.update();
    EXPECT_EQ(*last, Sort::date);
}

TEST(ControlsTests, LinksOpenTheirURLThroughTheEnvironment) {
    HeadlessHost host(Link("Help", "https://example.com/help") | accessibilityIdentifier("link"), fitting());
    host.click("link");
    // The host records the address, and comparing the whole list shows that one click opened it
    // once.
    EXPECT_EQ(host.openedURLs(), std::vector<std::string>{"https://example.com/help"});
    // The scheme is matched without regard to case. Web and mail addresses pass, while a file
    // path, an unknown scheme and text without a scheme are refused.
    EXPECT_TRUE(isOpenableBySystem("HTTPS://example.com"));
    EXPECT_TRUE(isOpenableBySystem("mailto:a@example.com"));
    EXPECT_FALSE(isOpenableBySystem("file:///etc/passwd"));
    EXPECT_FALSE(isOpenableBySystem("x-handler:run"));
    EXPECT_FALSE(isOpenableBySystem("not a url"));
}

TEST(ControlsTests, LabelStylesShowTitleIconOrBoth) {
    struct Case {
        std::shared_ptr<const LabelStyle> style;
        bool title;
        bool icon;
    };
    const Case cases[] = {{nullptr, true, true},
                          {std::make_shared<TitleOnlyLabelStyle>(), true, false},
                          {std::make_shared<IconOnlyLabelStyle>(), false, true}};
    for (const auto& c : cases) {
        HeadlessHost host(Label("Downloads", "folder") | labelStyle(c.style), fitting());
        bool title = false, icon = false;
        Rect titleFrame, iconFrame;
        for (const auto& e : host.graph().accessibilityElements()) {
            // A hidden text does not count as a shown title, so an icon-only label may keep one
            // without failing the case.
            if (e.role == AccessibilityRole::staticText && e.label == "Downloads" && !e.isHidden)
                title = true, titleFrame = e.frame;
            if (e.role == AccessibilityRole::image) icon = true, iconFrame = e.frame;
        }
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(icon, c.icon);
        // The 6-point gap can be measured only where both parts are drawn, which is the default
        // style.
        if (title && icon) {
            EXPECT_DOUBLE_EQ(titleFrame.minX() - iconFrame.maxX(), 6);
        }
        // A button showing any of them is named by the title.
        HeadlessHost button(Button(Label("Downloads", "folder"), [] {}) | labelStyle(c.style), fitting());
        const auto elements = button.graph().accessibilityElements(false);
        ASSERT_FALSE(elements.empty());
        // The button comes first among the elements and keeps its name even when the style shows
        // the icon alone.
        EXPECT_EQ(elements.front().role, AccessibilityRole::button);
        EXPECT_EQ(elements.front().label, "Downloads");
    }
}

// The icon of Label(title, systemImage) is the named symbol, as tall as the
// label's font and drawn in its foreground style.
TEST(ControlsTests, LabelIconIsTheSymbolAtTheFontSizeInTheForeground) {
    HeadlessHost::Options o = fitting();
    // White has full green and red has none, while both have full red, so the green channel tells
    // the symbol from the empty background.
    o.background = Color::white;
    HeadlessHost host(Label("Downloads", "folder") | font(Font::system(20)) | foregroundStyle(Color::hex(0xFF0000)), o);
    std::optional<AccessibilityElement> icon;
    for (const auto& e : host.graph().accessibilityElements())
        if (e.role == AccessibilityRole::image) icon = e;
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->label, "folder");
    EXPECT_EQ(icon->frame.size, (Size{20, 20}));
    auto bitmap = host.render();
    // The folder's body fills the lower middle of its 24-unit square; its corner is empty.
    RGBA body = bitmap->pixelAt({icon->frame.minX() + 10, icon->frame.minY() + 12.5});
    // The 24 units are drawn 20 points wide, so half a point is 0.6 units from the corner, and the
    // body sample at (10, 12.5) is unit (12, 15).
    RGBA corner = bitmap->pixelAt({icon->frame.minX() + 0.5, icon->frame.minY() + 0.5});
    EXPECT_GT(body.red, 0.95);
    EXPECT_LT(body.green, 0.05);
    EXPECT_GT(corner.green, 0.95);
}

TEST(ControlsTests, LabeledContentPutsTheValueAtTheTrailingEdge) {
    HeadlessHost::Options o;
    // A fixed width is needed here: in a host fitted to its content there need be no spare room
    // between the label and the value.
    o.size = {300, 40};
    HeadlessHost host(LabeledContent(Text("Version") | accessibilityIdentifier("label"),
                                     Text("1.2") | accessibilityIdentifier("value")),
                      o);
    // Only the outer edges are compared, so the result does not depend on how wide the font makes
    // either text.
    EXPECT_DOUBLE_EQ(host.frame("label").minX(), 0);
    EXPECT_DOUBLE_EQ(host.frame("value").maxX(), 300);
}

// A pressable card holding buttons: the card reads its own texts and each
// button inside is an element of its own after it, pressable by a reader.
TEST(ControlsTests, ButtonsInsideAButtonStayElementsOfTheirOwn) {
    std::vector<std::string> ran;
    auto run = [&ran](std::string name) { return [&ran, name] { ran.push_back(name); }; };
    // The card is itself the label of the button built below, so these two buttons lie inside
    // another one.
    View card = HStack({VStack({Text("Update ready"), Text("Restart to finish"), Button("Details", run("details"))}),
                        Button(Image("xmark"), run("close")) | accessibilityLabel("Close")});
    HeadlessHost host(VStack({Button(card, run("card")), Text("After")}), fitting());
    const auto all = host.graph().accessibilityElements();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].role, AccessibilityRole::button);
    // The card's name joins its two texts with a space and leaves out the names of the buttons
    // inside it.
    EXPECT_EQ(all[0].label, "Update ready Restart to finish");
    EXPECT_EQ(all[1].label, "Details");
    EXPECT_EQ(all[2].label, "Close");
    EXPECT_EQ(all[2].role, AccessibilityRole::button);
    EXPECT_EQ(all[3].label, "After");
    EXPECT_TRUE(all[1].isFocusable && all[2].isFocusable);
    // They are activated from last to first, so the log shows that each runs its own action, and
    // that pressing an inner button does not also press the card.
    for (std::size_t i : {2u, 1u, 0u}) {
        ASSERT_TRUE(all[i].activate) << i;
        all[i].activate();
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"close", "details", "card"}));
}

// The built-in look's label names its indicator and its current-value
// label says the value: one element over the whole view.
TEST(ControlsTests, ALabelledProgressViewIsOneNamedElement) {
    struct Case {
        const char* name;
        ProgressViewOptions options;
        std::string label;
        std::string value;
    };
    const std::vector<Case> cases = {
        {"label and current value", {.value = 3, .total = 12, .label = Text("Copying"), .currentValueLabel = Text("3 of 12")},
         "Copying", "3 of 12"},
        {"label only", {.value = 0.5, .label = Text("Copying")}, "Copying", "50%"},
        {"unlabelled", {.value = 0.5}, "", "50%"},
    };
    for (const auto& c : cases) {
        // The width is given, since a bar has no natural length in a host that fits its content.
        HeadlessHost host(ProgressView(c.options) | frame({.width = 200}), fitting());
        const auto all = host.graph().accessibilityElements();
        // The label and the current-value text do not appear as further elements; their words are
        // the name and the value of this one.
        ASSERT_EQ(all.size(), 1u) << c.name;
        EXPECT_EQ(all[0].role, AccessibilityRole::progressIndicator) << c.name;
        EXPECT_EQ(all[0].label, c.label) << c.name;
        EXPECT_EQ(all[0].value, c.value) << c.name;
        ASSERT_TRUE(all[0].range) << c.name;
        // The range holds the fraction done, so 3 of 12 is 0.25 and 0.5 without a total stays 0.5.
        // The name is compared as a string because comparing two `const char*` would compare
        // addresses.
        EXPECT_DOUBLE_EQ(all[0].range->current, c.name == std::string("label and current value") ? 0.25 : 0.5);
    }
}

namespace {
// Draws the label, a bar and the current-value label, as a style may.
struct LabelsAroundABarStyle final : CustomProgressViewStyle {
    View makeBody(ViewContext&, const ProgressViewStyleConfiguration& c) const override {
        // The style only arranges the views it is given. The indicator's role, name and value
        // expected below come from the progress view around it.
        return VStack({c.label, Rectangle().fill(Color::blue) | frame({.height = 4}), c.currentValueLabel});
    }
};
}  // namespace

// Controls in a labelled progress view's labels stay elements of their
// own after its indicator, which their texts do not name: a reader finds
// the Cancel button and presses it. The same with a style of its own.
TEST(ControlsTests, AControlInAProgressViewsLabelIsAnElementOfItsOwn) {
    for (const bool styled : {false, true}) {
        SCOPED_TRACE(styled ? "a style of its own" : "the built-in look");
        // The buttons' closures refer to these counters. They are declared before the host in each
        // round and so outlive it.
        int cancels = 0, retries = 0;
        View progress = ProgressView({.value = 3,
                                      .total = 12,
                                      .label = HStack({Text("Copying"), Button("Cancel", [&] { ++cancels; })}),
                                      .currentValueLabel = HStack({Text("3 of 12"), Button("Retry", [&] { ++retries; })})});
        if (styled) progress = std::move(progress) | progressViewStyle(LabelsAroundABarStyle{});
        HeadlessHost host(std::move(progress) | frame({.width = 240}), fitting());
        const auto all = host.graph().accessibilityElements();
        // The three are the indicator and the two buttons. The texts beside the buttons are not
        // elements of their own.
        ASSERT_EQ(all.size(), 3u);
        EXPECT_EQ(all[0].role, AccessibilityRole::progressIndicator);
        EXPECT_EQ(all[0].label, "Copying");
        // The built-in look says its current-value label; a style, which
        // may show the value anywhere, the fraction done.
        EXPECT_EQ(all[0].value, styled ? "25%" : "3 of 12");
        ASSERT_TRUE(all[0].range);
        EXPECT_DOUBLE_EQ(all[0].range->current, 0.25);
        // Being focusable and having an `activate` is what lets a reader reach and press the
        // buttons; the indicator is not checked for either.
        for (std::size_t i : {1u, 2u}) {
            EXPECT_EQ(all[i].role, AccessibilityRole::button) << i;
            EXPECT_TRUE(all[i].isFocusable) << i;
            ASSERT_TRUE(all[i].activate) << i;
        }
        EXPECT_EQ(all[1].label, "Cancel");
        EXPECT_EQ(all[2].label, "Retry");
        // Activating "Cancel" must leave the other counter at 0, which shows that the two buttons
        // were not merged or swapped.
        all[1].activate();
        EXPECT_EQ(cancels, 1);
        EXPECT_EQ(retries, 0);
    }
}

}  // namespace controls_tests

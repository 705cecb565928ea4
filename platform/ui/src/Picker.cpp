/*
 * Shows a choice among entries as a row of segments or as a pop-up menu, depending on the style in
 * the environment. PickerView does not change the selection itself: pressing an entry calls choose
 * with its index, and the new choice shows once the caller builds the picker with another selected
 * index.
 */
#include "nvk/ui/Picker.h"

#include "nvk/ui/Button.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Menu.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"

namespace nvk::ui {

namespace {

// The option's image (hidden from a reader, who hears the title) before
// its title.
View entryView(const PickerEntry& entry) {
    if (entry.image.isEmpty()) return Text(entry.title);
    return HStack({.alignment = VerticalAlignment::center, .spacing = 6},
                  {entry.image | accessibilityHidden(true), Text(entry.title)});
}

struct PickerView {
    std::string label;
    std::vector<PickerEntry> entries;
    std::optional<std::size_t> selected;
    std::function<void(std::size_t)> choose;

    View segments(ViewContext& ctx) const {
        bool dark = ctx.colorScheme() == ColorScheme::dark;
        std::vector<View> buttons;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // With nothing selected the comparison is false for each index, so no segment is
            // marked.
            bool on = selected == i;
            View segment = entryView(entries[i]) | padding(EdgeInsets{3, 10, 3, 10}) |
                           background(RoundedRectangle(4).fill(on ? (dark ? Color::grayscale(1, 0.3) : Color::white)
                                                                   : Color::clear)) |
                           padding(1);
            // The action holds its own copy of choose and the index, so it does not depend on this
            // view still being there when pressed.
            buttons.push_back(Button(std::move(segment), [choose = choose, i] { choose(i); }) |
                              buttonStyle(PlainButtonStyle{}) |
                              accessibilityElement({.value = on ? "selected" : "", .role = AccessibilityRole::tab, .isSelected = on}));
        }
        return HStack({.spacing = 0}, std::move(buttons)) |
               background(RoundedRectangle(5).fill(dark ? Color::grayscale(1, 0.1) : Color::grayscale(0, 0.08)));
    }

    View popUp() const {
        std::vector<MenuItem> items;
        for (std::size_t i = 0; i < entries.size(); ++i)
            items.push_back(
                MenuButton(entries[i].title, [choose = choose, i] { choose(i); }).checked(selected == i).withImage(entries[i].image));
        // A selected index has to be below entries.size(), since it is used here directly. With
        // none, the menu's face is an empty text.
        View menu = Menu(selected ? entryView(entries[*selected]) : Text(std::string()), std::move(items));
        // A reader hears the picker's label as its name and the choice as its value.
        if (label.empty()) return menu;
        return std::move(menu) | accessibilityLabel(label) | accessibilityValue(selected ? entries[*selected].title : std::string());
    }

    View body(ViewContext& ctx) const {
        // Any style but segmented gets the pop-up menu.
        View control = ctx.environment<PickerStyleKey>() == PickerStyle::segmented ? segments(ctx) : popUp();
        if (label.empty()) return control;
        // The label is drawn beside the control in both styles, while popUp() also gives it to the
        // menu as its accessibility label.
        return HStack({.spacing = 8}, {Text(label), control});
    }
};

}  // namespace

View Picker(std::string label, std::vector<PickerEntry> entries, std::optional<std::size_t> selectedIndex,
            std::function<void(std::size_t)> choose) {
    return PickerView{std::move(label), std::move(entries), selectedIndex, std::move(choose)};
}

}  // namespace nvk::ui

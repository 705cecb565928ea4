#pragma once
// Pickers: one of several options, each with a title, a tag and perhaps
// an image; the selection is the tag behind a binding. Shown as a pop-up
// menu (the default: the selected option, opening a menu with a check at
// the selection) or as segments side by side. An option's image is drawn
// before its title in the menu's rows, the pop-up's label and the
// segments; a reader hears the title alone. The label sits before the
// control; an empty label shows none.
//
//   Picker("Sort", sortBinding, {{"Name", Sort::name}, {"Date", Sort::date}}) | pickerStyle(PickerStyle::segmented)

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/State.h"
#include "nvk/ui/View.h"

namespace nvk::ui {

enum class PickerStyle { menu, segmented };

struct PickerStyleKey {
    using Value = PickerStyle;
    static Value defaultValue() { return PickerStyle::menu; }
};
inline auto pickerStyle(PickerStyle s) { return environment<PickerStyleKey>(s); }

// An option as shown: its title and image (empty: none).
struct PickerEntry {
    PickerEntry(std::string t, View i = View()) : title(std::move(t)), image(std::move(i)) {}  // NOLINT: a title alone
    PickerEntry(const char* t) : title(t) {}                                                  // NOLINT: a title alone
    std::string title;
    View image;
};

// The untyped picker: the options, the index of the selected one (none
// when the selection matches no tag) and what choosing an index does.
View Picker(std::string label, std::vector<PickerEntry> entries, std::optional<std::size_t> selectedIndex,
            std::function<void(std::size_t)> choose);

template <class Tag>
struct PickerOption {
    std::string title;
    Tag tag;
    View image{};
};

template <class Tag>
View Picker(std::string label, Binding<Tag> selection, std::vector<PickerOption<Tag>> options) {
    std::vector<PickerEntry> entries;
    std::optional<std::size_t> selected;
    Tag current = selection.get();
    for (std::size_t i = 0; i < options.size(); ++i) {
        entries.push_back({options[i].title, options[i].image});
        if (!selected && options[i].tag == current) selected = i;
    }
    return Picker(std::move(label), std::move(entries), selected,
                  [selection, options = std::move(options)](std::size_t i) { selection.set(options[i].tag); });
}

}  // namespace nvk::ui

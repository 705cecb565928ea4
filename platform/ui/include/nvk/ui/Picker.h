#pragma once
// Pickers: one of several options, each with a title and a tag; the
// selection is the tag behind a binding. Shown as a pop-up menu (the
// default: the selected title, opening a menu with a check at the
// selection) or as segments side by side. The label sits before the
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

// The untyped picker: option titles, the index of the selected option (none
// when the selection matches no tag) and what choosing an index does.
View Picker(std::string label, std::vector<std::string> titles, std::optional<std::size_t> selectedIndex,
            std::function<void(std::size_t)> choose);

template <class Tag>
struct PickerOption {
    std::string title;
    Tag tag;
};

template <class Tag>
View Picker(std::string label, Binding<Tag> selection, std::vector<PickerOption<Tag>> options) {
    std::vector<std::string> titles;
    std::optional<std::size_t> selected;
    Tag current = selection.get();
    for (std::size_t i = 0; i < options.size(); ++i) {
        titles.push_back(options[i].title);
        if (!selected && options[i].tag == current) selected = i;
    }
    return Picker(std::move(label), std::move(titles), selected,
                  [selection, options = std::move(options)](std::size_t i) { selection.set(options[i].tag); });
}

}  // namespace nvk::ui

#pragma once
// The design system's confirmation dialog: a small sheet with a title, a
// close button (Escape), a message view and a row of action buttons at the
// trailing edge; where the sheet cannot be as tall as the message asks,
// the message scrolls between the title and the buttons. It is shown while
// an item is present (the message and the actions are built from it) or
// while a flag is true, through the presentation layer, and closes itself through the dismiss action that
// the presentation installs. An action's trigger always runs before the
// dismissal its dismissOnSelection asks for.
//
// The flag form presents one item per presentation: made when the flag
// turns true and kept until it turns false, so successive reads are the
// same item.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "nvk/PresentationModifier.h"
#include "nvk/Reference.h"
#include "nvk/ui/State.h"
#include "nvk/ui/View.h"

namespace nvk {

struct StandardConfirmationDialogAction {
    enum class Style { primary, secondary, tertiary, cancel };
    std::string title;  // verbatim
    Style style = Style::primary;
    bool dismissOnSelection = true;
    std::function<void()> trigger;
};

struct StandardConfirmationDialog {
    std::string title;
    ui::View message;
    std::vector<StandardConfirmationDialogAction> actions;

    ui::View body(ui::ViewContext& ctx) const;
};

// The sheet the dialog is presented in: at least 250 by 200 points.
PresentationStyle standardConfirmationDialogStyle();

template <class Item>
ui::View standardConfirmationDialog(ui::View content, ui::Binding<std::optional<Item>> item, std::string title,
                                    std::function<ui::View(const Item&)> message,
                                    std::function<std::vector<StandardConfirmationDialogAction>(const Item&)> actions) {
    return std::move(content) |
           presentation(std::move(item), standardConfirmationDialogStyle(), nullptr,
                        [title = std::move(title), message = std::move(message), actions = std::move(actions)](const Item& i) {
                            return ui::View(StandardConfirmationDialog{title, message(i), actions(i)});
                        });
}

ui::View standardConfirmationDialog(ui::View content, ui::Binding<bool> isPresented, std::string title,
                                    std::function<ui::View()> message, std::vector<StandardConfirmationDialogAction> actions);
// The message shown verbatim (not formatted, not localized).
ui::View standardConfirmationDialog(ui::View content, ui::Binding<bool> isPresented, std::string title,
                                    std::string message, std::vector<StandardConfirmationDialogAction> actions);

// The design system's sheet background: the app background with gray
// behind the whole sheet, ignoring the safe area, before version 26; from
// 26 the system's own. Offered to callers; the dialog does not apply it.
ui::View standardSheetBackground(ui::View content);
inline auto standardSheetBackground() {
    return ui::decorator([](ui::View content) { return standardSheetBackground(std::move(content)); });
}

}  // namespace nvk

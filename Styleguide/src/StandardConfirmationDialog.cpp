/*
 * Presents a confirmation sheet with a title row, a scrollable message and a row of action
 * buttons. The flag-based entry points wrap their arguments in a small view that turns a boolean
 * binding into an optional-item binding, then hand over to the item-based presentation. The dialog
 * body builds the buttons from the action list, and each button runs its own trigger and then, if
 * asked to, dismisses the sheet.
 */
#include "nvk/StandardConfirmationDialog.h"

#include "nvk/ActionReferences.h"
#include "nvk/AssetTokens.h"
#include "nvk/DismissButton.h"
#include "nvk/FitOrScroll.h"
#include "nvk/Localized.h"
#include "nvk/NorvIKFont.h"
#include "nvk/NorvIKFontView.h"
#include "nvk/RoundedRectangleButtonStyle.h"
#include "nvk/SheetModifiers.h"
#include "nvk/ui/AccessibilityActions.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/GeometryReader.h"
#include "nvk/ui/Image.h"
#include "nvk/ui/Keyboard.h"
#include "nvk/ui/Label.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Presentation.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"

namespace nvk {

namespace {

using Action = StandardConfirmationDialogAction;

// The rounded-rectangle presets for primary, secondary and cancel; plain
// secondary text for tertiary.
ui::View styled(ui::View button, Action::Style style) {
    switch (style) {
    case Action::Style::primary:
        return std::move(button) | ui::buttonStyle(RoundedRectangleButtonStyle::primary());
    case Action::Style::secondary:
    case Action::Style::cancel:
        return std::move(button) | ui::buttonStyle(RoundedRectangleButtonStyle::secondary());
    case Action::Style::tertiary:
        break;
    }
    return std::move(button) | ui::buttonStyle(ui::PlainButtonStyle{}) | ui::foregroundStyle(ui::Color::secondary);
}

// The flag form: the one item of this presentation, kept while the flag is true.
struct FlagConfirmationDialog {
    ui::View content;
    ui::Binding<bool> isPresented;
    std::string title;
    std::function<ui::View()> message;
    std::vector<Action> actions;

    ui::View body(ui::ViewContext& ctx) const {
        // The kept item lives in a state object so that it survives rebuilds of this view. A plain
        // local would be created anew on each body call.
        auto kept = ctx.stateObject<std::optional<Reference<bool>>>([] { return std::make_shared<std::optional<Reference<bool>>>(); });
        auto flag = isPresented;
        ui::Binding<std::optional<Reference<bool>>> item(
            [flag, kept]() -> std::optional<Reference<bool>> {
                // Reading while the flag is false also forgets the kept item, so the next
                // presentation starts with a new one.
                if (!flag.get()) {
                    kept->reset();
                    return std::nullopt;
                }
                // Created on the first read after the flag turns true and reused by later reads,
                // so the presentation keeps seeing one item and not a new one on each read.
                if (!*kept) *kept = Reference<bool>(true);
                return *kept;
            },
            [flag](std::optional<Reference<bool>> v) { flag.set(v.has_value()); });
        auto m = message;
        auto a = actions;
        return standardConfirmationDialog<Reference<bool>>(
            content, item, title, [m](const Reference<bool>&) { return m(); }, [a](const Reference<bool>&) { return a; });
    }
};

}  // namespace

PresentationStyle standardConfirmationDialogStyle() {
    // It asks for a decision: an alert to a screen reader.
    return PresentationStyle::Sheet{SizeConstraints{SizeConstraints::Constraint{250, 200}, SizeConstraints::Constraint{}},
                                    ui::PresentationRole::alert};
}

ui::View StandardConfirmationDialog::body(ui::ViewContext& ctx) const {
    // Fetched while the body runs, because the button callbacks fire later, when this context is
    // no longer at hand.
    auto dismiss = dismissActionReference(ctx);
    // The cancel shortcut belongs to this close button, so it works even when the action list has
    // no cancel entry.
    ui::View close = ui::View(DismissButton{NavigationButton::Appearance::icon(), {}}) | nvk::font(NorvIKFont::title()) |
                     ui::keyboardShortcut(ui::KeyboardShortcut::cancelAction());
    ui::View titleRow = ui::HStack({.alignment = ui::VerticalAlignment::center},
                                   {ui::Text(title) | font(fontWithOverrides(NorvIKFont::title2(), std::nullopt, Font::Design::standard)),
                                    ui::Spacer(), close});
    std::vector<ui::View> buttons;
    for (const auto& action : actions) {
        std::optional<ui::ButtonRole> role;
        // Only the cancel style carries a role; the other styles leave it unset.
        if (action.style == Action::Style::cancel) role = ui::ButtonRole::cancel;
        // The callback outlives this loop, so it copies the trigger and the flag and does not
        // refer to the action.
        auto trigger = action.trigger;
        const bool dismisses = action.dismissOnSelection;
        buttons.push_back(styled(ui::Button(action.title,
                                            [trigger, dismisses, dismiss] {
                                                // The trigger runs before the dismissal and may be
                                                // empty, in which case the button only dismisses.
                                                // With dismissOnSelection false the sheet stays open
                                                // after the trigger.
                                                if (trigger) trigger();
                                                if (dismisses) (*dismiss)();
                                            },
                                            role),
                                 action.style));
    }
    ui::View row = ui::HStack({.alignment = ui::VerticalAlignment::center, .spacing = 10}, std::move(buttons)) |
                   ui::frame(ui::FlexibleFrame{.maxWidth = ui::kInfinity, .alignment = ui::Alignment::trailing});
    // The message scrolls when the sheet cannot be as tall as it asks (a
    // long text on a small screen), so the title row and the buttons stay
    // in view.
    ui::View body = scrollIfNeeded(message, ui::Axis::vertical);
    // The three paddings together add 20 on each of the four edges.
    return ui::VStack({.alignment = ui::HorizontalAlignment::leading, .spacing = 20}, {titleRow, body, row}) |
           ui::safeAreaPadding(ui::EdgeInsets{0, 20, 0, 20}) | ui::safeAreaPadding(ui::EdgeInsets{20, 0, 0, 0}) |
           ui::safeAreaPadding(ui::EdgeInsets{0, 0, 20, 0}) |
           // One element holding the dialog's own, modal: a screen reader
           // stays within it while it shows.
           ui::accessibilityElement(ui::AccessibilityChildBehavior::contain) |
           ui::accessibilityAddTraits(ui::AccessibilityTraits::modal()) | ui::presentationTitle(title);
}

ui::View standardConfirmationDialog(ui::View content, ui::Binding<bool> isPresented, std::string title,
                                    std::function<ui::View()> message, std::vector<Action> actions) {
    return FlagConfirmationDialog{std::move(content), std::move(isPresented), std::move(title), std::move(message),
                                  std::move(actions)};
}

// Convenience form for plain text: the string is moved into a builder that makes a fresh text view
// on each call, and the rest goes to the overload above.
ui::View standardConfirmationDialog(ui::View content, ui::Binding<bool> isPresented, std::string title,
                                    std::string message, std::vector<Action> actions) {
    return standardConfirmationDialog(std::move(content), std::move(isPresented), std::move(title),
                                      [message = std::move(message)] { return ui::View(ui::Text(message)); },
                                      std::move(actions));
}

ui::View standardSheetBackground(ui::View content) {
    return std::move(content) | sheetBackgroundBeforeGlass(Assets::Color::OneOff::appBackgroundWithGray());
}

}  // namespace nvk

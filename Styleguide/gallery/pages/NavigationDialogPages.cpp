// The gallery's page of navigation and dialogs: the adaptive navigation
// stack with a pushed screen, the copy button and the confirmation dialog,
// each live (links push, Back pops, the dialog opens and its choice shows).

#include "GalleryPages.h"

#include "nvk/AdaptiveNavigationStack.h"
#include "nvk/AssetTokens.h"
#include "nvk/CopyButton.h"
#include "nvk/StandardConfirmationDialog.h"
#include "nvk/SurfaceColors.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/Font.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Navigation.h"
#include "nvk/ui/State.h"
#include "nvk/ui/Text.h"

namespace nvk::gallery {

namespace navigation_dialog_pages {

using ui::View;

struct NavigationAndDialogsPage {
    // Three states drive the page: the navigation path, whether the dialog is open, and the text
    // of the last choice. The buttons and dialog actions only write to them, and the next run of
    // body shows the result.
    View body(ui::ViewContext& ctx) const {
        auto path = ctx.state(ui::NavigationPath{});
        auto confirming = ctx.state(false);
        auto outcome = ctx.state(std::string("Nothing deleted"));
        using Style = StandardConfirmationDialogAction::Style;
        // Built before the root because the root's destination closure takes a copy of it. The
        // unlimited frame makes the screen fill the stack with its text at the top left, and the
        // title belongs to this screen alone.
        View details = ui::VStack({.alignment = ui::HorizontalAlignment::leading, .spacing = 10},
                                  {ui::Text("Quarterly report"), ui::Text("Shared with two people")}) |
                       ui::padding(20) |
                       ui::frame(ui::FlexibleFrame{.maxWidth = ui::kInfinity, .maxHeight = ui::kInfinity,
                                                   .alignment = ui::Alignment::topLeading}) |
                       adaptiveNavigationTitle("Details");
        // The link carries a value and not a view; the destination is found by the value's type,
        // here std::string. It ignores which string it gets, so any string pushed would show the
        // same details. It has to be attached inside the stack, on the root, for the stack to find
        // it. The outcome is read here, so its text changes when a dialog action sets it.
        View root =
            ui::VStack({.alignment = ui::HorizontalAlignment::leading, .spacing = 12},
                       {ui::NavigationLink("Open details", "details"),
                        View(CopyButton{.title = "Copy link", .items = {CopyableItem::text("https://example.invalid/report")}}),
                        ui::Button("Delete…", [confirming] { confirming.set(true); }), ui::Text(*outcome)}) |
            ui::padding(20) |
            ui::frame(ui::FlexibleFrame{.maxWidth = ui::kInfinity, .maxHeight = ui::kInfinity,
                                        .alignment = ui::Alignment::topLeading}) |
            adaptiveNavigationTitle("Documents") |
            ui::navigationDestination<std::string>([details](const std::string&) { return details; });
        // The stack shares the path through a binding, so links push onto and Back pops from the
        // state made above. It starts empty, which shows the root.
        View stack = View(AdaptiveNavigationStack{path.binding(), AdaptiveNavigationMode::customNavigationBar, std::nullopt,
                                                  std::nullopt, std::move(root)});
        // The dialog wraps the whole stack, so it can appear over either screen. Neither action
        // sets confirming back to false: closing is left to the dialog, which holds the binding
        // for that. The background and text colour are applied outside it and so cover the stack
        // as well.
        return standardConfirmationDialog(
                   std::move(stack) | ui::frame(ui::FlexibleFrame{.maxWidth = kPageWidth, .maxHeight = kPageHeight}),
                   confirming.binding(), "Delete the report?", "It cannot be restored.",
                   {{"Cancel", Style::cancel, true, [outcome] { outcome.set("Nothing deleted"); }},
                    {"Delete", Style::primary, true, [outcome] { outcome.set("Deleted"); }}}) |
               ui::background(View(systemBackgroundColor())) | ui::foregroundStyle(Assets::Color::QuorREL::Text::primary());
    }
};

}  // namespace navigation_dialog_pages

// The struct is wrapped in a lambda because make takes a function that returns a view; each call
// builds a new page.
std::vector<GalleryPage> navigationDialogPages() {
    return {{"navigation-dialogs", "Navigation, copy and confirmation",
             [] { return View(navigation_dialog_pages::NavigationAndDialogsPage{}); }}};
}

}  // namespace nvk::gallery

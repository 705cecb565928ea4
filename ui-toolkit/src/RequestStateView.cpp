/*
 * Supplies the default loading and error views for a request.
 */
#include "nvk/RequestStateView.h"

#include "nvk/Localized.h"
#include "nvk/NVKProgressView.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/List.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"

namespace nvk {

ui::View RequestStateDefaultLoadingPart::body() const {
    // The unbounded maximum size makes the indicator's frame fill the space it is offered, with
    // the indicator in the middle.
    return ui::View(NVKProgressView()) |
           ui::frame(ui::FlexibleFrame{.maxWidth = ui::kInfinity, .maxHeight = ui::kInfinity, .alignment = ui::Alignment::center});
}

ui::View RequestStateDefaultErrorPart::body() const {
    // Texts from strings are shown verbatim, never looked up.
    ui::View label = ui::Text(description ? *description : Localized::Alert::error());
    std::optional<ui::View> detail;
    // The detail needs both the flag and an error; otherwise it is left out.
    if (showErrorDescription && error) detail = ui::Text(error->description());
    // Copied so that the button's closure owns the handler and does not depend on this part after
    // body returns. Without a handler a press does nothing.
    auto retry = retryHandler;
    return ui::ContentUnavailableView(std::move(label), std::move(detail), ui::Button(Localized::Button::retry(), [retry] {
                                          if (retry) retry();
                                      }));
}

}  // namespace nvk

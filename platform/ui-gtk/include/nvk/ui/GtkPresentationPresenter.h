#pragma once
// The GTK host's presentations: a sheet is a GtkHost window of its own,
// modal and transient for the presenting host's window (as the alert
// sheets are), with the request's title and background, as large as its
// content within the parent's screen and centred over the parent each time
// it shows or changes size (X11; kept on the screen). Closing it by the
// window manager (its close request) or by the content's DismissAction,
// and the program's close(), each report the end once. A presentation
// whose presenting host has gone still closes; nothing reports into the
// host. A popover is a GtkPopover pointing at its anchor in the presenting
// host's drawing area, its content drawn by a host of its own (whose
// window model leads to an NSPopover, see floatingPopover); a click
// outside or Escape closes it and reports once, and it follows its anchor
// (setAnchor). Escape that no view of a sheet took runs the sheet's
// escape action (an overlay sheet in it), else closes the sheet as the
// user's close. A sheet's detents are measured in the presenting window's
// height, again whenever that window resizes. When the presenting window
// closes, its sheets and popovers close with it, each reported once.
// Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "nvk/ui/Presentation.h"

typedef struct _GtkWidget GtkWidget;

namespace nvk::ui {

class GtkHost;

class GtkPresentationPresenter final : public PresentationPresenter,
                                       public std::enable_shared_from_this<GtkPresentationPresenter> {
public:
    explicit GtkPresentationPresenter(std::weak_ptr<GtkHost> parent) : parent_(std::move(parent)) {}
    ~GtkPresentationPresenter() override;

    class Sheet;
    class Popover;
    std::shared_ptr<PresentationHandle> present(PresentationRequest request, std::function<void()> didDismiss) override;
    // The open sheets' hosts, oldest first.
    std::vector<std::shared_ptr<GtkHost>> openHosts() const;
    // The open popovers (GtkPopover widgets) and their content's hosts.
    std::vector<GtkWidget*> openPopovers() const;
    std::vector<std::shared_ptr<GtkHost>> openPopoverHosts() const;
    // The presenting host is going: its popovers (children of its drawing
    // area) go first, reporting nothing into it.
    void hostWillClose();
    // The presenting window closed: its sheets and popovers close too,
    // each reported once.
    void hostDidClose();

private:
    std::shared_ptr<PresentationHandle> presentPopover(PresentationRequest request, std::function<void()> didDismiss);
    std::weak_ptr<GtkHost> parent_;
    std::vector<std::weak_ptr<Sheet>> open_;
    std::vector<std::weak_ptr<Popover>> popovers_;
};

}  // namespace nvk::ui

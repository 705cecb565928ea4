#pragma once
// The GTK host's presentations: a sheet is a GtkHost window of its own,
// modal and transient for the presenting host's window (as the alert
// sheets are), with the request's title and background. Closing it by the
// window manager (its close request) or by the content's DismissAction,
// and the program's close(), each report the end once. A presentation
// whose presenting host has gone still closes; nothing reports into the
// host. Popovers are shown as sheets for now. Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "nvk/ui/Presentation.h"

namespace nvk::ui {

class GtkHost;

class GtkPresentationPresenter final : public PresentationPresenter,
                                       public std::enable_shared_from_this<GtkPresentationPresenter> {
public:
    explicit GtkPresentationPresenter(std::weak_ptr<GtkHost> parent) : parent_(std::move(parent)) {}
    ~GtkPresentationPresenter() override;

    class Sheet;
    std::shared_ptr<PresentationHandle> present(PresentationRequest request, std::function<void()> didDismiss) override;
    // The open sheets' hosts, oldest first.
    std::vector<std::shared_ptr<GtkHost>> openHosts() const;

private:
    std::weak_ptr<GtkHost> parent_;
    std::vector<std::weak_ptr<Sheet>> open_;
};

}  // namespace nvk::ui

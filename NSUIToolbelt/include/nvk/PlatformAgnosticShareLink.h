#pragma once
// A button that shares one URL through the sharing-service picker, with an
// extra "Copy link" service that puts the URL's text on the general
// pasteboard. The picker shows from an invisible AppKit view in the
// button's background; a coordinator drives it from the button's state:
// the button sets the state true, the update shows the picker (once; a
// click while it shows does nothing more), the picker's report of a choice
// or of none sets the state false, and the update closes and forgets the
// picker. On this desktop the picker is a menu below the button (see
// NSSharingServicePicker.h). Main thread only.

#include "nvk/NSImage.h"
#include "nvk/NSView.h"
#include "nvk/URL.h"
#include "nvk/ui/NSSharingServicePicker.h"
#include "nvk/ui/NSViewRepresentable.h"
#include "nvk/ui/State.h"
#include "nvk/ui/View.h"

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nvk {

struct SharingServiceInvisiblePickerPresentationSourceView {
    // The picker's delegate. Made only by the source view; the view layer
    // keeps it in a shared allocation, which the picker refers to weakly.
    class Coordinator final : public NSSharingServicePickerDelegate, public std::enable_shared_from_this<Coordinator> {
    public:
        Coordinator(std::vector<std::any> pickerItems, std::vector<std::shared_ptr<NSSharingService>> extra,
                    ui::Binding<bool> presenting)
            : items(std::move(pickerItems)), extraSharingServices(std::move(extra)), isPresenting(std::move(presenting)) {}

        std::weak_ptr<NSView> sourceView;
        std::vector<std::any> items;
        std::vector<std::shared_ptr<NSSharingService>> extraSharingServices;
        ui::Binding<bool> isPresenting;
        std::weak_ptr<NSSharingServicePicker> sharingPicker;
        // Where the picker's menu shows.
        std::shared_ptr<ui::MenuPresenter> presenter;
        std::shared_ptr<const Rect> sourceFrame;

        void updatePresentation(bool presenting);

        std::vector<std::shared_ptr<NSSharingService>> sharingServicesForItems(
            NSSharingServicePicker&, const std::vector<std::any>&,
            std::vector<std::shared_ptr<NSSharingService>> proposed) override;
        void didChooseSharingService(NSSharingServicePicker&, const std::shared_ptr<NSSharingService>&) override;
    };

    ui::Binding<bool> isPresenting;
    std::vector<std::any> items;
    std::vector<std::shared_ptr<NSSharingService>> extraSharingServices;
    // The source view's frame in its window, kept up to date by the layout.
    std::shared_ptr<const Rect> sourceFrame;

    Coordinator makeCoordinator() const;
    std::shared_ptr<NSView> makePlatformView() const { return NSView::make(); }
    void updatePlatformView(NSView& view, Coordinator& coordinator, const ui::EnvironmentValues& environment) const;

    std::shared_ptr<NSView> makeNSView(
        ui::NSViewRepresentableContext<SharingServiceInvisiblePickerPresentationSourceView>&) const {
        return makePlatformView();
    }
    void updateNSView(NSView& view,
                      ui::NSViewRepresentableContext<SharingServiceInvisiblePickerPresentationSourceView>& context) const {
        updatePlatformView(view, context.coordinator, context.environment);
    }
};

class PlatformAgnosticShareLink {
public:
    // label is called once, here, with the copy icon.
    PlatformAgnosticShareLink(URL url, std::optional<std::string> previewTitle, std::shared_ptr<NSImage> copyIcon,
                              const std::function<ui::View(const std::shared_ptr<NSImage>&)>& label);

    ui::View body(ui::ViewContext& ctx) const;

    const URL& url() const { return url_; }
    const std::optional<std::string>& previewTitle() const { return previewTitle_; }

private:
    URL url_;
    // Kept; this desktop's picker shows no preview.
    std::optional<std::string> previewTitle_;
    std::shared_ptr<NSImage> copyIcon_;
    ui::View label_;
};

}  // namespace nvk

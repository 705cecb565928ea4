/*
 * A button that opens a sharing picker for a URL, with an added service that copies the link.
 * Pressing it sets a presented flag; the invisible view behind the button passes the flag to its
 * coordinator on each update, which shows or closes the picker to match. Choosing a service clears
 * the flag through the binding. The button's global frame travels in a shared Rect, written on
 * geometry changes and read when the picker opens.
 */
#include "nvk/PlatformAgnosticShareLink.h"

#include "nvk/Localized.h"
#include "nvk/NSPasteboard.h"
#include "nvk/PasteboardValues.h"
#include "nvk/ui/Alignment.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/GeometryProxy.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/Menu.h"
#include "nvk/ui/Modifiers.h"

namespace nvk {

using SourceView = SharingServiceInvisiblePickerPresentationSourceView;

SourceView::Coordinator SourceView::makeCoordinator() const { return Coordinator(items, extraSharingServices, isPresenting); }

void SourceView::updatePlatformView(NSView& view, Coordinator& coordinator, const ui::EnvironmentValues& environment) const {
    // Refreshed before updatePresentation, which reads these fields when it makes a picker.
    coordinator.sourceView = std::static_pointer_cast<NSView>(view.shared_from_this());
    coordinator.items = items;
    coordinator.extraSharingServices = extraSharingServices;
    coordinator.presenter = environment.get<ui::MenuPresenterKey>();
    coordinator.sourceFrame = sourceFrame;
    coordinator.updatePresentation(isPresenting.get());
}

void SourceView::Coordinator::updatePresentation(bool presenting) {
    if (!presenting) {
        if (auto picker = sharingPicker.lock()) picker->close();
        sharingPicker.reset();
        return;
    }
    // Updates can repeat while the flag stays true, so a living picker is left alone. The
    // reference is weak: once the picker has gone, an update with the flag still set makes a new
    // one.
    if (sharingPicker.lock()) return;
    auto view = sourceView.lock();
    if (!view) return;
    auto picker = NSSharingServicePicker::make(items);
    sharingPicker = picker;
    // Set before showing, because the extra services reach the picker through this delegate.
    picker->setDelegate(weak_from_this());
    picker->setPresentationContext(presenter, sourceFrame ? *sourceFrame : Rect{});
    picker->showRelativeToRect(view->bounds(), view, NSRectEdge::minY);
}

std::vector<std::shared_ptr<NSSharingService>> SourceView::Coordinator::sharingServicesForItems(
    NSSharingServicePicker&, const std::vector<std::any>&, std::vector<std::shared_ptr<NSSharingService>> proposed) {
    proposed.insert(proposed.end(), extraSharingServices.begin(), extraSharingServices.end());
    return proposed;
}

void SourceView::Coordinator::didChooseSharingService(NSSharingServicePicker&, const std::shared_ptr<NSSharingService>&) {
    isPresenting.set(false);
}

// The label is built once, from the member copyIcon_, as the parameter has been moved from by
// then. This needs copyIcon_ declared before label_, since members are initialised in declaration
// order.
PlatformAgnosticShareLink::PlatformAgnosticShareLink(URL url, std::optional<std::string> previewTitle,
                                                     std::shared_ptr<NSImage> copyIcon,
                                                     const std::function<ui::View(const std::shared_ptr<NSImage>&)>& label)
    : url_(std::move(url)), previewTitle_(std::move(previewTitle)), copyIcon_(std::move(copyIcon)), label_(label(copyIcon_)) {}

ui::View PlatformAgnosticShareLink::body(ui::ViewContext& ctx) const {
    auto presented = ctx.state(false);
    auto frame = ctx.stateObject<Rect>([] { return new Rect(); });
    // Made anew with every body, like the platform's service value.
    const std::string link = url_.absoluteString();
    auto copy = std::make_shared<NSSharingService>(Localized::Button::copyLink(), copyIcon_, nullptr, [link] {
        setString(*NSPasteboard::generalPasteboard(), link);
    });
    SourceView source{presented.binding(), {std::any(url_)}, {copy}, frame};
    return ui::Button(label_, [presented] { presented.set(true); }) |
           ui::background(ui::representable(std::move(source)), ui::Alignment::center) |
           ui::onGeometryChange([](const ui::GeometryProxy& proxy) { return proxy.frame(ui::CoordinateSpace::global); },
                                [frame](const Rect& f) { *frame = f; });
}

}  // namespace nvk

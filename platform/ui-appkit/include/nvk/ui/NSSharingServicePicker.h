#pragma once
// Sharing. This desktop has no sharing-service picker, so the picker is a
// menu shown at its source view (through the view layer's menu presenter):
// the services the desktop offers for the items, then whatever the
// delegate adds. For a web or mail address the desktop offers, through
// GIO, opening it with the default handler of its scheme ("Open with
// <application>") and, when a mail handler exists, an e-mail carrying the
// address ("Email Link"). Other items, and addresses of other schemes,
// get no desktop service.
//
// The picker shows a menu once per showRelativeToRect and reports the
// choice to its delegate: the chosen service (after performing it), or
// none when the menu closed without a choice. Where the toolkit reports
// the menu closing before the chosen item, the delegate hears none first
// and then the service. The menu it shows keeps the picker alive. Main
// thread only.

#include "nvk/NSImage.h"
#include "nvk/NSView.h"
#include "nvk/ui/Menu.h"

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nvk {

enum class NSRectEdge { minX = 0, minY = 1, maxX = 2, maxY = 3 };

class NSSharingService {
public:
    NSSharingService(std::string title, std::shared_ptr<NSImage> image, std::shared_ptr<NSImage> alternateImage,
                     std::function<void()> handler);

    const std::string& title() const { return title_; }
    const std::shared_ptr<NSImage>& image() const { return image_; }
    const std::shared_ptr<NSImage>& alternateImage() const { return alternateImage_; }
    void performWithItems(const std::vector<std::any>& items) const;

    // What the desktop offers for the items (see above), in menu order.
    static std::vector<std::shared_ptr<NSSharingService>> desktopServicesForItems(const std::vector<std::any>& items);

private:
    using Perform = std::function<void(const std::vector<std::any>&)>;
    NSSharingService(std::string title, Perform perform);
    std::string title_;
    std::shared_ptr<NSImage> image_;
    std::shared_ptr<NSImage> alternateImage_;
    Perform perform_;
};

class NSSharingServicePicker;

class NSSharingServicePickerDelegate {
public:
    virtual ~NSSharingServicePickerDelegate() = default;
    // The services to list; the desktop's by default.
    virtual std::vector<std::shared_ptr<NSSharingService>> sharingServicesForItems(
        NSSharingServicePicker&, const std::vector<std::any>&, std::vector<std::shared_ptr<NSSharingService>> proposed) {
        return proposed;
    }
    // The service chosen, or null when the picker closed without a choice.
    virtual void didChooseSharingService(NSSharingServicePicker&, const std::shared_ptr<NSSharingService>&) {}
};

class NSSharingServicePicker : public std::enable_shared_from_this<NSSharingServicePicker> {
public:
    static std::shared_ptr<NSSharingServicePicker> make(std::vector<std::any> items);

    const std::vector<std::any>& items() const { return items_; }
    void setDelegate(std::weak_ptr<NSSharingServicePickerDelegate> delegate) { delegate_ = std::move(delegate); }

    // Where the menu shows: the presenter of the source view's window and
    // the view's frame there (top-left window points). Without a presenter
    // nothing shows and the picker reports no choice.
    void setPresentationContext(std::shared_ptr<ui::MenuPresenter> presenter, Rect viewFrameInWindow);
    // rect: in the view's bounds (unflipped); the menu opens below it.
    void showRelativeToRect(Rect rect, const std::shared_ptr<NSView>& view, NSRectEdge preferredEdge);
    // Closes the menu if it shows; no choice is reported for it.
    void close();
    bool isShown() const { return shown_; }

private:
    explicit NSSharingServicePicker(std::vector<std::any> items) : items_(std::move(items)) {}
    void report(const std::shared_ptr<NSSharingService>& service);

    std::vector<std::any> items_;
    std::weak_ptr<NSSharingServicePickerDelegate> delegate_;
    // Weak: the menu it shows holds the picker.
    std::weak_ptr<ui::MenuPresenter> presenter_;
    Rect viewFrame_;
    bool shown_ = false;
};

}  // namespace nvk

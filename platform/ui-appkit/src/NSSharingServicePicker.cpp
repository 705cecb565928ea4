#include "nvk/ui/NSSharingServicePicker.h"

#include "nvk/MainExecutor.h"
#include "nvk/URL.h"
#include "nvk/ui/OpenURL.h"

#include <gio/gio.h>

#include <utility>

namespace nvk {

namespace {

struct AppInfoUnref {
    void operator()(GAppInfo* info) const { g_object_unref(info); }
};
using AppInfoPtr = std::unique_ptr<GAppInfo, AppInfoUnref>;

void launch(const std::string& uri) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) g_clear_error(&error);
}

std::string emailLinkURI(const std::string& link) {
    char* body = g_uri_escape_string(link.c_str(), nullptr, FALSE);
    std::string uri = std::string("mailto:?body=") + body;
    g_free(body);
    return uri;
}

}  // namespace

NSSharingService::NSSharingService(std::string title, std::shared_ptr<NSImage> image,
                                   std::shared_ptr<NSImage> alternateImage, std::function<void()> handler)
    : title_(std::move(title)), image_(std::move(image)), alternateImage_(std::move(alternateImage)) {
    perform_ = [handler = std::move(handler)](const std::vector<std::any>&) {
        if (handler) handler();
    };
}

NSSharingService::NSSharingService(std::string title, Perform perform)
    : title_(std::move(title)), perform_(std::move(perform)) {}

void NSSharingService::performWithItems(const std::vector<std::any>& items) const {
    if (perform_) perform_(items);
}

std::vector<std::shared_ptr<NSSharingService>> NSSharingService::desktopServicesForItems(const std::vector<std::any>& items) {
    std::vector<std::shared_ptr<NSSharingService>> services;
    if (items.size() != 1) return services;
    const auto* url = std::any_cast<URL>(&items.front());
    if (!url) return services;
    // Only what a click on a link may start: the address may come from
    // text the system did not write.
    const std::string link = url->absoluteString();
    if (!ui::isOpenableBySystem(link)) return services;
    if (AppInfoPtr handler{g_app_info_get_default_for_uri_scheme(url->scheme().c_str())}) {
        std::string title = std::string("Open with ") + g_app_info_get_display_name(handler.get());
        services.push_back(std::shared_ptr<NSSharingService>(
            new NSSharingService(std::move(title), [link](const std::vector<std::any>&) { launch(link); })));
    }
    if (url->scheme() != "mailto" && AppInfoPtr{g_app_info_get_default_for_uri_scheme("mailto")}) {
        services.push_back(std::shared_ptr<NSSharingService>(
            new NSSharingService("Email Link", [link](const std::vector<std::any>&) { launch(emailLinkURI(link)); })));
    }
    return services;
}

std::shared_ptr<NSSharingServicePicker> NSSharingServicePicker::make(std::vector<std::any> items) {
    return std::shared_ptr<NSSharingServicePicker>(new NSSharingServicePicker(std::move(items)));
}

void NSSharingServicePicker::setPresentationContext(std::shared_ptr<ui::MenuPresenter> presenter, Rect viewFrameInWindow) {
    presenter_ = std::move(presenter);
    viewFrame_ = viewFrameInWindow;
}

void NSSharingServicePicker::showRelativeToRect(Rect rect, const std::shared_ptr<NSView>& view, NSRectEdge) {
    if (shown_) return;
    auto self = shared_from_this();
    auto presenter = presenter_.lock();
    if (!presenter || !view) {
        // Nothing can show: the picker closes at once, without a choice.
        MainExecutor::shared().enqueue([self] { self->report(nullptr); });
        return;
    }
    std::vector<std::shared_ptr<NSSharingService>> services = NSSharingService::desktopServicesForItems(items_);
    if (auto delegate = delegate_.lock()) services = delegate->sharingServicesForItems(*this, items_, std::move(services));

    // The menu keeps the picker alive while it exists.
    std::vector<ui::MenuItem> entries;
    for (const auto& service : services) {
        if (!service) continue;
        // Performed even when the closing was reported first: the order of
        // the two is the toolkit's.
        entries.push_back(ui::MenuButton(service->title(), [self, service] {
            service->performWithItems(self->items_);
            self->report(service);
        }));
    }
    // The view's rectangle in window points: the view is unflipped, the
    // window top-left.
    const double height = view->bounds().height();
    const Rect anchor{viewFrame_.minX() + rect.minX(), viewFrame_.minY() + height - rect.maxY(), rect.width(),
                      rect.height()};
    shown_ = true;
    presenter->present(std::move(entries), anchor, [self] {
        // A chosen item may be activated after the menu reports closing;
        // the closing counts as "no choice" only if none arrived by then.
        MainExecutor::shared().enqueue([self] {
            if (self->shown_) self->report(nullptr);
        });
    });
}

void NSSharingServicePicker::close() {
    if (!shown_) return;
    shown_ = false;
    if (auto presenter = presenter_.lock()) presenter->close();
}

void NSSharingServicePicker::report(const std::shared_ptr<NSSharingService>& service) {
    shown_ = false;
    if (auto delegate = delegate_.lock()) delegate->didChooseSharingService(*this, service);
}

}  // namespace nvk

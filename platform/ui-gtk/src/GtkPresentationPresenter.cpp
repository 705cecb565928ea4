#include "nvk/ui/GtkPresentationPresenter.h"

#include <gtk/gtk.h>

#include <utility>

#include "nvk/ui/GtkHost.h"

namespace nvk::ui {

class GtkPresentationPresenter::Sheet final : public PresentationHandle, public std::enable_shared_from_this<Sheet> {
public:
    std::shared_ptr<GtkHost> host;
    std::function<void()> didDismiss;

    void setContent(View content) override {
        if (!host) return;
        host->graph().setRoot(withDismiss(std::move(content)));
        host->refresh();
    }
    void close() override { end(); }
    void end() {
        auto keepAlive = shared_from_this();
        auto closing = std::exchange(host, nullptr);
        if (!closing) return;
        closing->setCloseRequestHandler(nullptr);
        closing->close();
        if (auto report = std::exchange(didDismiss, nullptr)) report();
    }
    View withDismiss(View content) {
        std::weak_ptr<Sheet> weak = weak_from_this();
        return std::move(content) | environment<DismissActionKey>(DismissAction([weak] {
                   if (auto s = weak.lock()) s->end();
               }));
    }
    ~Sheet() override {
        if (host) host->close();
    }
};

GtkPresentationPresenter::~GtkPresentationPresenter() = default;

std::shared_ptr<PresentationHandle> GtkPresentationPresenter::present(PresentationRequest request,
                                                                     std::function<void()> didDismiss) {
    auto sheet = std::make_shared<Sheet>();
    sheet->didDismiss = std::move(didDismiss);
    GtkHost::Options options;
    options.title = request.title;
    options.background = request.background.value_or(Color::windowBackground);
    options.resizability = WindowResizability::contentSize;
    sheet->host = GtkHost::make(sheet->withDismiss(std::move(request.content)), options);
    std::weak_ptr<Sheet> weak = sheet;
    sheet->host->setCloseRequestHandler([weak] {
        if (auto s = weak.lock()) s->end();
    });
    if (auto parent = parent_.lock()) sheet->host->setSheetParent(parent.get());
    sheet->host->show(true);
    std::erase_if(open_, [](const auto& w) { return w.expired() || !w.lock()->host; });
    open_.push_back(sheet);
    return sheet;
}

std::vector<std::shared_ptr<GtkHost>> GtkPresentationPresenter::openHosts() const {
    std::vector<std::shared_ptr<GtkHost>> hosts;
    for (const auto& w : open_) {
        if (auto s = w.lock(); s && s->host) hosts.push_back(s->host);
    }
    return hosts;
}

}  // namespace nvk::ui

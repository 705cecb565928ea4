#include "nvk/ui/Presentation.h"

#include <algorithm>
#include <utility>

#include "nvk/ui/HeadlessHost.h"

namespace nvk::ui {

PresentationHandle::~PresentationHandle() = default;
PresentationPresenter::~PresentationPresenter() = default;

std::shared_ptr<PresentationHandle> HeadlessPresentationPresenter::present(PresentationRequest request,
                                                                          std::function<void()> didDismiss) {
    auto presented = std::shared_ptr<Presented>(new Presented());
    presented->request_ = std::move(request);
    presented->didDismiss_ = std::move(didDismiss);
    presented->presenter_ = weak_from_this();
    std::weak_ptr<Presented> weak = presented;
    HeadlessHost::Options options;
    options.sizeToFit = true;
    options.background = presented->request_.background.value_or(Color::windowBackground);
    presented->host_ = std::make_unique<HeadlessHost>(
        presented->request_.content | environment<DismissActionKey>(DismissAction([weak] {
            if (auto p = weak.lock()) p->close();
        })),
        options);
    open_.push_back(presented);
    ++presentedCount_;
    return presented;
}

void HeadlessPresentationPresenter::deliverWithheldReports() {
    auto reports = std::exchange(withheld_, {});
    for (auto& report : reports) report();
}

void HeadlessPresentationPresenter::Presented::dismissByUser() { end(false); }

void HeadlessPresentationPresenter::Presented::close() { end(true); }

void HeadlessPresentationPresenter::Presented::setContent(View content) {
    if (!open_) return;
    request_.content = content;
    std::weak_ptr<Presented> weak = weak_from_this();
    host_->graph().setRoot(std::move(content) | environment<DismissActionKey>(DismissAction([weak] {
                               if (auto p = weak.lock()) p->close();
                           })));
    host_->update();
}

void HeadlessPresentationPresenter::Presented::end(bool programmatic) {
    if (!open_) return;
    open_ = false;
    auto keepAlive = shared_from_this();
    auto didDismiss = std::exchange(didDismiss_, nullptr);
    auto presenter = presenter_.lock();
    if (presenter) std::erase(presenter->open_, keepAlive);
    if (!didDismiss) return;
    if (programmatic && presenter && !presenter->reportsProgrammaticClose) {
        presenter->withheld_.push_back(std::move(didDismiss));
        return;
    }
    didDismiss();
}

HeadlessPresentationPresenter::Presented::~Presented() = default;

}  // namespace nvk::ui

#include "nvk/ui/Presentation.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/State.h"

namespace nvk::ui {

std::optional<double> sheetRestingHeight(const SheetConfiguration& configuration, double available) {
    std::optional<double> lowest;
    for (const auto& detent : configuration.detents) {
        auto h = detent.resolvedHeight(available);
        if (!h || !std::isfinite(*h) || *h < 0) continue;
        if (!lowest || *h < *lowest) lowest = std::min(*h, available);
    }
    return lowest;
}

namespace {

struct SheetContainer {
    View content;
    double available;
    std::function<void(const SheetConfiguration&)> configured;
    View body(ViewContext& ctx) const {
        auto height = ctx.state(std::optional<double>());
        auto binding = height.binding();
        const auto h = binding.get();
        return content | frame(FlexibleFrame{.minHeight = h, .maxHeight = h, .alignment = Alignment::top}) |
               onPreferenceChange<SheetConfigurationKey>(
                   [binding, a = available, configured = configured](const SheetConfiguration& c) {
                       const auto resting = sheetRestingHeight(c, a);
                       if (resting != binding.get()) binding.set(resting);
                       if (configured) configured(c);
                   });
    }
};

}  // namespace

View sheetContainer(View content, double available, std::function<void(const SheetConfiguration&)> configured) {
    return View(SheetContainer{std::move(content), available, std::move(configured)});
}

PresentationHandle::~PresentationHandle() = default;
void PresentationHandle::setEnvironment(EnvironmentValues) {}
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
    options.inheritedEnvironment = presented->request_.environment;
    presented->host_ = std::make_unique<HeadlessHost>(presented->root(presented->request_.content), options);
    // The first layout (inside the host's making) told what the content asks.
    if (presented->configuration_.background) presented->host_->setBackground(*presented->configuration_.background);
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

void HeadlessPresentationPresenter::Presented::setEnvironment(EnvironmentValues environment) {
    if (!open_) return;
    host_->setInheritedEnvironment(std::move(environment));
}

void HeadlessPresentationPresenter::Presented::setContent(View content) {
    if (!open_) return;
    request_.content = content;
    host_->graph().setRoot(root(std::move(content)));
    host_->update();
}

View HeadlessPresentationPresenter::Presented::root(View content) {
    std::weak_ptr<Presented> weak = weak_from_this();
    auto presenter = presenter_.lock();
    View v = std::move(content) | environment<DismissActionKey>(DismissAction([weak] {
                 if (auto p = weak.lock()) p->close();
             }));
    if (request_.kind != PresentationKind::sheet) return v;
    return sheetContainer(std::move(v), presenter ? presenter->availableSheetHeight : 800, [weak](const SheetConfiguration& c) {
        auto p = weak.lock();
        if (!p) return;
        p->configuration_ = c;
        if (c.background && p->host_) p->host_->setBackground(*c.background);
    });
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

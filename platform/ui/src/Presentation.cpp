/*
 * Works out the height a sheet rests at, wraps sheet content so that it keeps to that height, and
 * presents content in headless hosts. The content publishes a SheetConfiguration as a preference;
 * the container stores it, resolves the resting detent from it and reports that detent when it
 * differs from the caller's selection. A headless presentation ends once, through the user or the
 * program, and its dismissal report either runs at once or waits for deliverWithheldReports().
 */
#include "nvk/ui/Presentation.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/ScrollView.h"
#include "nvk/ui/State.h"
#include "nvk/ui/ViewThatFits.h"

namespace nvk::ui {

namespace {
// Gives nothing when the detent resolves to no height, a negative one or one that is not finite.
// Taller detents are capped, so 900 with 700 available gives 700.
std::optional<double> usableHeight(const PresentationDetent& detent, double available) {
    auto h = detent.resolvedHeight(available);
    if (!h || !std::isfinite(*h) || *h < 0) return std::nullopt;
    return std::min(*h, available);
}
}  // namespace

// The caller's selection wins if it is among the offered detents and has a usable height;
// otherwise the lowest usable one is taken, or none. Offered 400 and 200 with 300 selected, the
// sheet rests at 200.
std::optional<PresentationDetent> sheetRestingDetent(const SheetConfiguration& configuration, double available) {
    const auto& detents = configuration.detents;
    if (const auto& s = configuration.selectedDetent;
        s && std::find(detents.begin(), detents.end(), *s) != detents.end() && usableHeight(*s, available)) {
        return s;
    }
    std::optional<PresentationDetent> lowest;
    std::optional<double> lowestHeight;
    for (const auto& detent : detents) {
        auto h = usableHeight(detent, available);
        if (!h) continue;
        // Strictly lower, so the first listed stays on a tie. Capping can cause one: 900 and 800
        // with 700 available both give 700.
        if (!lowestHeight || *h < *lowestHeight) {
            lowest = detent;
            lowestHeight = h;
        }
    }
    return lowest;
}

std::optional<double> sheetRestingHeight(const SheetConfiguration& configuration, double available) {
    auto detent = sheetRestingDetent(configuration, available);
    return detent ? usableHeight(*detent, available) : std::nullopt;
}

namespace {

// Inside a scroll view (no height proposed) the content is laid out at
// the least height it keeps to rather than its ideal one, so content with
// a minimum height spreads over it as it would in a sheet that tall (a
// bottom row stays at the bottom).
class LeastHeightLayout final : public Layout {
public:
    Size sizeThatFits(ProposedViewSize proposal, const LayoutSubviews& subviews, std::any&) const override {
        if (subviews.empty()) return {};
        return subviews.front().sizeThatFits(resolved(proposal, subviews.front()));
    }
    void placeSubviews(Rect bounds, ProposedViewSize, const LayoutSubviews& subviews, std::any&) const override {
        // Offers the content the whole bounds, so it is laid out at the height the measuring pass
        // arrived at.
        if (!subviews.empty()) subviews.front().place(bounds.origin, UnitPoint::topLeading(), ProposedViewSize(bounds.size));
    }
    bool equalTo(const Layout& other) const override { return dynamic_cast<const LeastHeightLayout*>(&other) != nullptr; }

private:
    static ProposedViewSize resolved(ProposedViewSize proposal, const LayoutSubview& content) {
        // A proposed height is passed on. Without one, the content is asked how tall it stays when
        // offered 0: if it answers 300, it is then measured with 300 proposed.
        if (proposal.height) return proposal;
        return {proposal.width, content.sizeThatFits({proposal.width, 0.0}).height};
    }
};

struct SheetContainer {
    View content;
    double available;
    std::function<void(const SheetConfiguration&)> configured;
    // The height follows the configuration and the available height (the
    // presenting window's, which the host passes anew when it resizes); the
    // detent the sheet rests at goes back to the caller's selection.
    View body(ViewContext& ctx) const {
        // Empty on the first body, since the configuration comes from the content this body wraps.
        // onPreferenceChange stores it, and a later body resolves the height from it.
        auto configuration = ctx.state(std::optional<SheetConfiguration>());
        const auto& c = configuration.get();
        const auto resting = c ? sheetRestingDetent(*c, available) : std::nullopt;
        const auto h = c ? sheetRestingHeight(*c, available) : std::nullopt;
        // Content that cannot keep to the sheet's height (a minimum taller
        // than the screen leaves room for) scrolls inside it, so no part of
        // it, the actions at its bottom included, is out of reach.
        View fitted = FirstThatKeepsToOffer(
            ScrollAxes::verticalOnly(),
            {content, ScrollView(ScrollAxes::verticalOnly(), AnyLayout(std::make_shared<LeastHeightLayout>(), {content}))});
        // Equal bounds fix the height at h. While there is no h, neither bound is set.
        return fitted | frame(FlexibleFrame{.minHeight = h, .maxHeight = h, .alignment = Alignment::top}) |
               onPreferenceChange<SheetConfigurationKey>([configuration, configured = configured](const SheetConfiguration& next) {
                   configuration.set(next);
                   if (configured) configured(next);
               }) |
               onChange<std::optional<PresentationDetent>>(
                   resting,
                   [configuration](const std::optional<PresentationDetent>&, const std::optional<PresentationDetent>& now) {
                       const auto& current = configuration.get();
                       // Reports only a detent that differs from the selection, such as the lowest
                       // one taken in place of a selection that is not offered. Once the caller
                       // adopts the reported detent, nothing more is sent.
                       if (!now || !current || !current->selectDetent || current->selectedDetent == now) return;
                       current->selectDetent(*now);
                   },
                   true);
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
    // A shared_ptr has to own the object before root() runs, because root() calls
    // weak_from_this().
    auto presented = std::shared_ptr<Presented>(new Presented());
    presented->request_ = std::move(request);
    presented->didDismiss_ = std::move(didDismiss);
    // Needs the presenter to be held by a shared_ptr as well; otherwise this stays empty and end()
    // cannot take the presentation off the open list.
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
    // Taken out before running, so a report that causes another to be withheld does not disturb
    // the loop; the new one waits for the next call.
    auto reports = std::exchange(withheld_, {});
    for (auto& report : reports) report();
}

void HeadlessPresentationPresenter::Presented::dismissByUser() { end(false); }

void HeadlessPresentationPresenter::Presented::close() { end(true); }

void HeadlessPresentationPresenter::Presented::setEnvironment(EnvironmentValues environment) {
    // A handle can outlive its presentation, so changes after the end are ignored here and in
    // setContent().
    if (!open_) return;
    host_->setInheritedEnvironment(std::move(environment));
}

void HeadlessPresentationPresenter::Presented::setContent(View content) {
    if (!open_) return;
    request_.content = content;
    // Goes through root() again, so the new content also gets the dismiss action and, for a sheet,
    // the container.
    host_->graph().setRoot(root(std::move(content)));
    host_->update();
}

View HeadlessPresentationPresenter::Presented::root(View content) {
    // Held weakly, because the content lives in host_, which this object owns; a strong pointer
    // would keep both alive in a cycle.
    std::weak_ptr<Presented> weak = weak_from_this();
    auto presenter = presenter_.lock();
    View v = std::move(content) | environment<DismissActionKey>(DismissAction([weak] {
                 if (auto p = weak.lock()) p->close();
             }));
    if (request_.kind != PresentationKind::sheet) return v;
    // The height is read when the root is built, so a change to availableSheetHeight shows after
    // the next setContent(). Without a presenter it is 800.
    return sheetContainer(std::move(v), presenter ? presenter->availableSheetHeight : 800, [weak](const SheetConfiguration& c) {
        auto p = weak.lock();
        if (!p) return;
        p->configuration_ = c;
        // While the host is still being constructed host_ is null, so only the configuration is
        // recorded, and present() applies the background afterwards.
        if (c.background && p->host_) p->host_->setBackground(*c.background);
    });
}

void HeadlessPresentationPresenter::Presented::end(bool programmatic) {
    if (!open_) return;
    // Cleared before any callback runs, so a didDismiss that closes again returns at once and the
    // end is reported no more than once.
    open_ = false;
    // The open list may hold the last reference, and erasing it would destroy this object in the
    // middle of the method.
    auto keepAlive = shared_from_this();
    auto didDismiss = std::exchange(didDismiss_, nullptr);
    auto presenter = presenter_.lock();
    if (presenter) std::erase(presenter->open_, keepAlive);
    if (!didDismiss) return;
    // Only a close by the program is withheld, and only while the presenter exists and does not
    // report such closes; any other end reports straight away.
    if (programmatic && presenter && !presenter->reportsProgrammaticClose) {
        presenter->withheld_.push_back(std::move(didDismiss));
        return;
    }
    didDismiss();
}

HeadlessPresentationPresenter::Presented::~Presented() = default;

}  // namespace nvk::ui

/*
 * Runs the main loop until a host has exactly one open presentation that also passes the caller's
 * readiness test.
 */
#include "nvk/test/PresentedHost.h"

#include "nvk/ui/GtkPresentationPresenter.h"

namespace nvk::test {

std::shared_ptr<ui::GtkHost> presentedHost(ui::GtkHost& presenter, const std::function<bool(ui::GtkHost&)>& ready,
                                           double seconds) {
    std::shared_ptr<ui::GtkHost> presented;
    const bool came = ui::runMainLoopUntil(
        [&] {
            auto open = presenter.presentations().openHosts();
            // Looked up anew at each poll; none or several open count as not there yet.
            presented = open.size() == 1 ? open.front() : nullptr;
            return presented && ready(*presented);
        },
        seconds);
    return came ? presented : nullptr;
}

}  // namespace nvk::test

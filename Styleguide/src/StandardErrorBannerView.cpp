/*
 * Turns an error into a banner with a title, a subtitle and a dismiss callback. Cancellations
 * yield no configuration, and the body then returns an empty view.
 */
#include "nvk/StandardErrorBannerView.h"

#include "nvk/BannerLayout.h"
#include "nvk/BannerView.h"
#include "nvk/ErrorClassification.h"

namespace nvk {

std::optional<BannerConfiguration> StandardErrorBannerView::configuration() const {
    const ErrorPtr& e = error.value();
    if (isCancellation(e)) return std::nullopt;
    BannerConfiguration c;
    // The id comes from the error holder, not from its text, so two errors with equal descriptions
    // can still be told apart.
    c.id = error.id().uuidString();
    c.title = title;
    // A given message wins even when it is empty. Without one the error's description is used, or
    // an empty string for a null error.
    c.subtitle = message ? *message : (e ? e->description() : std::string());
    c.bottomButtonStyle = BottomButtonStyle::textUnderline();
    c.horizontalAlignment = ui::HorizontalAlignment::leading;
    c.verticalAlignment = ui::VerticalAlignment::center;
    c.closeableStyle = closeableStyle.value_or(CloseableStyle::tapBanner);
    c.analyticsName = "standard_error_banner";
    return c;
}

ui::View StandardErrorBannerView::body() const {
    auto c = configuration();
    if (!c) return ui::View();
    return ui::View(BannerView{BannerStyle::error(std::move(*c)), [dismiss = dismiss](BannerView::DismissSource) {
                                   if (dismiss) dismiss();
                               }}) |
           standardBanner();
}

}  // namespace nvk

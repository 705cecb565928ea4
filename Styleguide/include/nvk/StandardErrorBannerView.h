#pragma once
// An error as a ready-made error banner in the standard banner layout: the
// message (else the error's description) under the title, closed by a tap
// unless told otherwise. A cancellation gives no banner at all.

#include <functional>
#include <optional>
#include <string>

#include "nvk/BannerConfiguration.h"
#include "nvk/Error.h"
#include "nvk/Reference.h"
#include "nvk/ui/View.h"

namespace nvk {

struct StandardErrorBannerView {
    std::string title;
    Reference<ErrorPtr> error;
    std::optional<CloseableStyle> closeableStyle;
    std::function<void()> dismiss;
    std::optional<std::string> message;

    // The configuration of a banner for the error; none for a cancellation.
    std::optional<BannerConfiguration> configuration() const;
    ui::View body() const;
};

}  // namespace nvk
